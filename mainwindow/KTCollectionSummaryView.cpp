/*
 * Builds and runs a tile's summary strip: a row of controls with three interchangeable detail
 * pages. setUpSummaryInterface() creates the widgets and names them; the constructor loads that
 * interface, connectOutlets() then finds the widgets by type and name, and only after that can a
 * page be chosen and the row be laid out. Those names tie the two halves together, so a rename on
 * one side alone leaves a null outlet. Resizing repeats the layout, and a press that moves far
 * enough becomes a dragStarted signal.
 */
#include "KTCollectionSummaryView.h"

#include "AttributedTextField.h"
#include "HoverButton.h"
#include "ImageAdditions.h"
#include "KTCollectionViewItem.h"
#include "KTFuelGauge.h"
#include "KTStatusLight.h"
#include "KTSummaryBackgroundView.h"
#include "LoadableNib.h"
#include "LookFollower.h"
#include "TileSpinner.h"
#include "ViewPalette.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace {
AttributedTextField *textField(QWidget *parent, const char *name, Qt::Alignment alignment)
{
    auto *field = new AttributedTextField(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setTextAlignment(alignment);
    return field;
}

// Pictures let the mouse through to whatever lies beneath them, so pressing an icon acts like
// pressing the strip itself.
QLabel *imageView(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QPixmap symbol(const QString &name, const QColor &color, int size)
{
    return QPixmap::fromImage(ImageAdditions::templateImage(name, color, QSize(size, size)));
}

// The strip's interface: its controls, where they sit and what they show
// before the tile writes into them. The tile's outlets are found by name.
void setUpSummaryInterface(QWidget *content)
{
    constexpr int StripHeight = KTCollectionSummaryView::StripHeight;
    constexpr int DetailsWidth = KTCollectionSummaryView::DetailsWidth;
    // Created first, so it starts out below its later siblings; layoutControls() lowers it again.
    new KTSummaryBackgroundView(content);

    auto *ivDragGrip_ = imageView(content, "ivDragGrip");
    // The grip takes no clicks of its own: a press on it starts a drag of the strip.
    ivDragGrip_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    LookFollower::follow(ivDragGrip_, [grip = ivDragGrip_] {
        grip->setPixmap(symbol(QStringLiteral("grip"), ViewPalette::secondaryLabelColor(), 14));
    });
    ivDragGrip_->setCursor(Qt::OpenHandCursor);
    auto *disclosureTriangle_ = new QToolButton(content);
    disclosureTriangle_->setObjectName(QStringLiteral("disclosureTriangle"));
    disclosureTriangle_->setAutoRaise(true);
    // Keeps a click on the triangle, or tabbing through the window, from moving the keyboard focus
    // here.
    disclosureTriangle_->setFocusPolicy(Qt::NoFocus);
    disclosureTriangle_->setToolTip(KTCollectionSummaryView::tr("Show or hide the graph"));
    auto *statusLight_ = new KTStatusLight(content);
    statusLight_->setObjectName(QStringLiteral("statusLight"));
    imageView(content, "targetTypeIcon");
    textField(content, "tfDescription", Qt::AlignLeft);
    textField(content, "tfHostnameInterface", Qt::AlignLeft);

    // The pages lie on top of one another in the same rectangle, and setDetailsTabIndex() shows
    // one at a time. Their order is the meaning of that index: 0 bandwidth, 1 latency, 2 status.
    auto *details_ = new QWidget(content);
    details_->setObjectName(QStringLiteral("detailsView"));
    QWidget *pages_[3];
    for (int i = 0; i < 3; ++i) {
        pages_[i] = new QWidget(details_);
        pages_[i]->setObjectName(QStringLiteral("detailsPage%1").arg(i));
        pages_[i]->setGeometry(0, 0, DetailsWidth, StripHeight);
    }
    QWidget *bandwidth = pages_[0];
    // Download on the left, upload on the right; the totals share the place of the rates.
    auto *ivDownArrow_ = imageView(bandwidth, "ivDownArrow");
    // The upload half repeats the download half 100 px further right: arrow at 0 and 100, text
    // ending at 94 and 194, gauge ending at the same edges. Move both halves together.
    ivDownArrow_->setGeometry(0, 14, 12, 16);
    auto *tfDownRate_ = textField(bandwidth, "tfDownRate", Qt::AlignRight);
    tfDownRate_->setGeometry(12, 13, 82, 18);
    auto *gaugeDownload_ = new KTFuelGauge(bandwidth);
    gaugeDownload_->setObjectName(QStringLiteral("gaugeDownload"));
    gaugeDownload_->setGeometry(14, 33, 80, 5);
    auto *ivUpArrow_ = imageView(bandwidth, "ivUpArrow");
    ivUpArrow_->setGeometry(100, 14, 12, 16);
    auto *tfUpRate_ = textField(bandwidth, "tfUpRate", Qt::AlignRight);
    tfUpRate_->setGeometry(112, 13, 82, 18);
    auto *gaugeUpload_ = new KTFuelGauge(bandwidth);
    gaugeUpload_->setObjectName(QStringLiteral("gaugeUpload"));
    gaugeUpload_->setGeometry(114, 33, 80, 5);
    auto *ivDownTotalArrow_ = imageView(bandwidth, "ivDownTotalArrow");
    // The totals cover y 3 to 19 and the rates y 13 to 31, so they overlap and the two sets are
    // not meant to be visible together.
    ivDownTotalArrow_->setGeometry(0, 4, 12, 14);
    auto *tfDownTotal_ = textField(bandwidth, "tfDownTotal", Qt::AlignRight);
    tfDownTotal_->setGeometry(12, 3, 82, 16);
    auto *ivUpTotalArrow_ = imageView(bandwidth, "ivUpTotalArrow");
    ivUpTotalArrow_->setGeometry(100, 4, 12, 14);
    auto *tfUpTotal_ = textField(bandwidth, "tfUpTotal", Qt::AlignRight);
    tfUpTotal_->setGeometry(112, 3, 82, 16);
    auto *tfSumSymbols_ = textField(bandwidth, "tfSumSymbols", Qt::AlignRight);
    // The three sum fields form one row from left to right, x 40 to 60, 60 to 150 and 152 to 196.
    // The row crosses the height of the gauges at y 33 to 38.
    tfSumSymbols_->setGeometry(40, 22, 20, 18);
    auto *tfSumTotals_ = textField(bandwidth, "tfSumTotals", Qt::AlignRight);
    tfSumTotals_->setGeometry(60, 22, 90, 18);
    auto *tfSumParen_ = textField(bandwidth, "tfSumParen", Qt::AlignLeft);
    tfSumParen_->setGeometry(152, 22, 44, 18);
    QFont parenFont = tfSumParen_->font();
    parenFont.setPointSizeF(9);
    tfSumParen_->setRuns({{KTCollectionSummaryView::tr("(↓ + ↑)"), parenFont, ViewPalette::secondaryLabelColor()}});

    QWidget *latency = pages_[1];
    auto *ivPingArrow_ = imageView(latency, "ivPingArrow");
    ivPingArrow_->setGeometry(96, 14, 16, 16);
    auto *tfPing_ = textField(latency, "tfPing", Qt::AlignRight);
    tfPing_->setGeometry(112, 12, 82, 20);

    QWidget *status = pages_[2];
    auto *tfError_ = textField(status, "tfError", Qt::AlignRight);
    // Ends 4 px before the spinner, which itself leaves 2 px to the page's right edge.
    tfError_->setGeometry(0, 12, DetailsWidth - 22, 20);
    auto *piSpinner_ = new TileSpinner(status);
    piSpinner_->setObjectName(QStringLiteral("piSpinner"));
    piSpinner_->setGeometry(DetailsWidth - 18, 14, 16, 16);
    // An explicit hide() lasts: showing the status page later does not bring the spinner up with
    // it.
    piSpinner_->hide();

    auto *hoverSettings_ = new HoverButton(content);
    hoverSettings_->setObjectName(QStringLiteral("hoverSettings"));
    hoverSettings_->setImageNamed(QStringLiteral("ellipsis"));
    hoverSettings_->setToolTip(KTCollectionSummaryView::tr("Actions for this target"));
}
} // namespace

// The order matters. Outlets can be found only once the interface has been loaded, and both
// choosing a page and placing the controls work through the outlets.
KTCollectionSummaryView::KTCollectionSummaryView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("summaryView"));
    // With the height fixed, later resizes change just the width, which is what layoutControls()
    // spreads among the controls.
    setFixedHeight(StripHeight);
    // Without a registered interface the strip stays empty but usable.
    contentView_ = LoadableNib::loadViewFromNib(this);
    connectOutlets();
    setDetailsTabIndex(0);
    layoutControls();
}

// Only hands over the builder function. The static at the end of the file calls this during static
// initialization, when widgets cannot be created yet because they need a QApplication.
void KTCollectionSummaryView::registerInterface()
{
    LoadableNib::registerInterface(QStringLiteral("KTCollectionSummaryView"), setUpSummaryInterface);
}

void KTCollectionSummaryView::connectOutlets()
{
    // T comes from the member's own pointer type, so a widget with the right name but another
    // class is not found and the member becomes null. Code that uses an outlet has to allow for
    // that.
    const auto outlet = [this]<typename T>(T *&field, const char *name) {
        field = findChild<T *>(QString::fromLatin1(name));
    };
    outlet(summaryBackgroundView_, "summaryBackgroundView");
    outlet(ivDragGrip_, "ivDragGrip");
    outlet(disclosureTriangle_, "disclosureTriangle");
    outlet(statusLight_, "statusLight");
    outlet(targetTypeIcon_, "targetTypeIcon");
    outlet(tfDescription_, "tfDescription");
    outlet(tfHostnameInterface_, "tfHostnameInterface");
    outlet(tfError_, "tfError");
    outlet(piSpinner_, "piSpinner");
    outlet(tfUpRate_, "tfUpRate");
    outlet(tfUpTotal_, "tfUpTotal");
    outlet(ivUpArrow_, "ivUpArrow");
    outlet(ivUpTotalArrow_, "ivUpTotalArrow");
    outlet(tfDownRate_, "tfDownRate");
    outlet(tfDownTotal_, "tfDownTotal");
    outlet(ivDownArrow_, "ivDownArrow");
    outlet(ivDownTotalArrow_, "ivDownTotalArrow");
    outlet(tfSumSymbols_, "tfSumSymbols");
    outlet(tfSumParen_, "tfSumParen");
    outlet(tfSumTotals_, "tfSumTotals");
    outlet(gaugeUpload_, "gaugeUpload");
    outlet(gaugeDownload_, "gaugeDownload");
    outlet(tfPing_, "tfPing");
    outlet(ivPingArrow_, "ivPingArrow");
    outlet(hoverSettings_, "hoverSettings");
    outlet(details_, "detailsView");
    // Depends on details_ having been looked up just before; without that container the three
    // pages are null.
    for (int i = 0; i < 3; ++i)
        pages_[i] = details_ ? details_->findChild<QWidget *>(QStringLiteral("detailsPage%1").arg(i)) : nullptr;

    if (disclosureTriangle_)
        connect(disclosureTriangle_, &QToolButton::clicked, this, &KTCollectionSummaryView::toggleDetailedSummaryMode);
    if (statusLight_ && summaryBackgroundView_) {
        // The lamp paints the strip under it: its pulse repaints only itself.
        statusLight_->setBackdropPainter([this](QPainter &painter) {
            // Shifts from the lamp's coordinates to the background's. With the background at (0,
            // 0) and the lamp at (34, 10) the shift is (-34, -10), so the lamp's corner shows the
            // background's point (34, 10). The positions are read at each paint, so a new layout
            // needs no update here; the two widgets must share a parent for the difference to
            // hold.
            painter.translate(summaryBackgroundView_->pos() - statusLight_->pos());
            summaryBackgroundView_->paintBackdrop(painter);
        });
    }
}

// Null for an index outside 0 to 2 and for a page the interface did not provide.
QWidget *KTCollectionSummaryView::detailsPage(int index) const
{
    return index >= 0 && index < 3 ? pages_[index] : nullptr;
}

void KTCollectionSummaryView::setDetailsTabIndex(qint64 index)
{
    // Stored as given. An index outside 0 to 2 matches no page and so hides all three.
    detailsTabIndex_ = index;
    for (int i = 0; i < 3; ++i) {
        if (pages_[i])
            pages_[i]->setVisible(i == index);
    }
}

void KTCollectionSummaryView::toggleDetailedSummaryMode()
{
    // The mode belongs to the tile, not to the strip; a strip without a tile ignores the click.
    if (KTCollectionViewItem *item = collectionViewItem_)
        item->toggleDetailedSummaryMode();
}

void KTCollectionSummaryView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

// Works inwards from both ends: fixed places on the left, the settings button and details measured
// from the right edge, and the description gets what remains. The constructor calls it once,
// resizeEvent() at every new size.
void KTCollectionSummaryView::layoutControls()
{
    // An outlet the interface left unconnected is simply not placed.
    const auto place = [](QWidget *control, int x, int y, int width, int height) {
        if (control)
            control->setGeometry(x, y, width, height);
    };
    const int w = width();
    const int h = height();
    place(summaryBackgroundView_, 0, 0, w, h);
    // The background fills the whole strip and would cover the other controls if it were not at
    // the bottom of the stack.
    if (summaryBackgroundView_)
        summaryBackgroundView_->lower();
    place(ivDragGrip_, 2, (h - 24) / 2, 12, 24);
    place(disclosureTriangle_, 14, (h - 18) / 2, 18, 18);
    place(statusLight_, 34, (h - 12) / 2, 12, 12);
    place(targetTypeIcon_, 50, (h - 18) / 2, 18, 18);
    const int settingsX = w - 24;
    place(hoverSettings_, settingsX, (h - 20) / 2, 20, 20);
    // At width 400 the button starts at 376 and the details end at 372. In a narrow strip the
    // details stop at x 72, where the text begins, rather than sliding over the icons.
    const int detailsX = std::max(72, settingsX - 4 - DetailsWidth);
    place(details_, detailsX, 0, DetailsWidth, h);
    // Leaves a 4 px gap before the details. With the details held at 72 the sum is -4, which
    // becomes 0, so the text is the first thing to give way.
    const int textWidth = std::max(0, detailsX - 4 - 72);
    // Both fields get the same rectangle and have transparent backgrounds, so they would draw over
    // each other if both were visible with text.
    place(tfDescription_, 72, (h - 20) / 2, textWidth, 20);
    place(tfHostnameInterface_, 72, (h - 20) / 2, textWidth, 20);
}

void KTCollectionSummaryView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // A press only arms a possible drag and remembers where it began. Accepting the event
        // keeps it from travelling on to the parent; other buttons take the default route.
        pressed_ = true;
        pressPoint_ = event->position().toPoint();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void KTCollectionSummaryView::mouseMoveEvent(QMouseEvent *event)
{
    // The distance is horizontal plus vertical: from (100, 10) to (106, 14) is 6+4 = 10, enough
    // for a drag distance of 10. Checking the held buttons as well guards against a release that
    // never arrived here.
    if (pressed_ && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the signal, so one press starts at most one drag even if a receiver runs
        // an event loop of its own while dragging.
        pressed_ = false;
        emit dragStarted();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void KTCollectionSummaryView::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that ends before the drag distance is reached leaves nothing armed, and later moves
    // cannot start a drag.
    pressed_ = false;
    QWidget::mouseReleaseEvent(event);
}

// Every strip of the program fills itself from its interface.
[[maybe_unused]] static const bool summaryInterfaceRegistered = (KTCollectionSummaryView::registerInterface(), true);
