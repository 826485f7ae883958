#include "KTCollectionSummaryView.h"

#include "AttributedTextField.h"
#include "HoverButton.h"
#include "ImageAdditions.h"
#include "KTCollectionViewItem.h"
#include "KTFuelGauge.h"
#include "KTStatusLight.h"
#include "KTSummaryBackgroundView.h"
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
} // namespace

KTCollectionSummaryView::KTCollectionSummaryView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("summaryView"));
    setFixedHeight(StripHeight);
    summaryBackgroundView_ = new KTSummaryBackgroundView(this);

    ivDragGrip_ = imageView(this, "ivDragGrip");
    // The grip takes no clicks of its own: a press on it starts a drag of the strip.
    ivDragGrip_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    ivDragGrip_->setPixmap(symbol(QStringLiteral("grip"), ViewPalette::tertiaryLabelColor(), 14));
    ivDragGrip_->setCursor(Qt::OpenHandCursor);
    disclosureTriangle_ = new QToolButton(this);
    disclosureTriangle_->setObjectName(QStringLiteral("disclosureTriangle"));
    disclosureTriangle_->setAutoRaise(true);
    disclosureTriangle_->setFocusPolicy(Qt::NoFocus);
    disclosureTriangle_->setToolTip(tr("Show or hide the graph"));
    connect(disclosureTriangle_, &QToolButton::clicked, this, &KTCollectionSummaryView::toggleDetailedSummaryMode);
    statusLight_ = new KTStatusLight(this);
    statusLight_->setObjectName(QStringLiteral("statusLight"));
    // The lamp paints the strip under it: its pulse repaints only itself.
    statusLight_->setBackdropPainter([this](QPainter &painter) {
        painter.translate(summaryBackgroundView_->pos() - statusLight_->pos());
        summaryBackgroundView_->paintBackdrop(painter);
    });
    targetTypeIcon_ = imageView(this, "targetTypeIcon");
    tfDescription_ = textField(this, "tfDescription", Qt::AlignLeft);
    tfHostnameInterface_ = textField(this, "tfHostnameInterface", Qt::AlignLeft);

    details_ = new QWidget(this);
    details_->setObjectName(QStringLiteral("detailsView"));
    for (int i = 0; i < 3; ++i) {
        pages_[i] = new QWidget(details_);
        pages_[i]->setObjectName(QStringLiteral("detailsPage%1").arg(i));
        pages_[i]->setGeometry(0, 0, DetailsWidth, StripHeight);
    }
    QWidget *bandwidth = pages_[0];
    // Download on the left, upload on the right; the totals share the place of the rates.
    ivDownArrow_ = imageView(bandwidth, "ivDownArrow");
    ivDownArrow_->setGeometry(0, 14, 12, 16);
    tfDownRate_ = textField(bandwidth, "tfDownRate", Qt::AlignRight);
    tfDownRate_->setGeometry(12, 13, 82, 18);
    gaugeDownload_ = new KTFuelGauge(bandwidth);
    gaugeDownload_->setObjectName(QStringLiteral("gaugeDownload"));
    gaugeDownload_->setGeometry(14, 33, 80, 5);
    ivUpArrow_ = imageView(bandwidth, "ivUpArrow");
    ivUpArrow_->setGeometry(100, 14, 12, 16);
    tfUpRate_ = textField(bandwidth, "tfUpRate", Qt::AlignRight);
    tfUpRate_->setGeometry(112, 13, 82, 18);
    gaugeUpload_ = new KTFuelGauge(bandwidth);
    gaugeUpload_->setObjectName(QStringLiteral("gaugeUpload"));
    gaugeUpload_->setGeometry(114, 33, 80, 5);
    ivDownTotalArrow_ = imageView(bandwidth, "ivDownTotalArrow");
    ivDownTotalArrow_->setGeometry(0, 4, 12, 14);
    tfDownTotal_ = textField(bandwidth, "tfDownTotal", Qt::AlignRight);
    tfDownTotal_->setGeometry(12, 3, 82, 16);
    ivUpTotalArrow_ = imageView(bandwidth, "ivUpTotalArrow");
    ivUpTotalArrow_->setGeometry(100, 4, 12, 14);
    tfUpTotal_ = textField(bandwidth, "tfUpTotal", Qt::AlignRight);
    tfUpTotal_->setGeometry(112, 3, 82, 16);
    tfSumSymbols_ = textField(bandwidth, "tfSumSymbols", Qt::AlignRight);
    tfSumSymbols_->setGeometry(40, 22, 20, 18);
    tfSumTotals_ = textField(bandwidth, "tfSumTotals", Qt::AlignRight);
    tfSumTotals_->setGeometry(60, 22, 90, 18);
    tfSumParen_ = textField(bandwidth, "tfSumParen", Qt::AlignLeft);
    tfSumParen_->setGeometry(152, 22, 44, 18);
    QFont parenFont = tfSumParen_->font();
    parenFont.setPointSizeF(9);
    tfSumParen_->setRuns({{tr("(↓ + ↑)"), parenFont, ViewPalette::secondaryLabelColor()}});

    QWidget *latency = pages_[1];
    ivPingArrow_ = imageView(latency, "ivPingArrow");
    ivPingArrow_->setGeometry(96, 14, 16, 16);
    tfPing_ = textField(latency, "tfPing", Qt::AlignRight);
    tfPing_->setGeometry(112, 12, 82, 20);

    QWidget *status = pages_[2];
    tfError_ = textField(status, "tfError", Qt::AlignRight);
    tfError_->setGeometry(0, 12, DetailsWidth - 22, 20);
    piSpinner_ = new TileSpinner(status);
    piSpinner_->setObjectName(QStringLiteral("piSpinner"));
    piSpinner_->setGeometry(DetailsWidth - 18, 14, 16, 16);
    piSpinner_->hide();

    hoverSettings_ = new HoverButton(this);
    hoverSettings_->setObjectName(QStringLiteral("hoverSettings"));
    hoverSettings_->setImageNamed(QStringLiteral("ellipsis"));
    hoverSettings_->setToolTip(tr("Actions for this target"));
    setDetailsTabIndex(0);
    layoutControls();
}

QWidget *KTCollectionSummaryView::detailsPage(int index) const
{
    return index >= 0 && index < 3 ? pages_[index] : nullptr;
}

void KTCollectionSummaryView::setDetailsTabIndex(qint64 index)
{
    detailsTabIndex_ = index;
    for (int i = 0; i < 3; ++i)
        pages_[i]->setVisible(i == index);
}

void KTCollectionSummaryView::toggleDetailedSummaryMode()
{
    if (KTCollectionViewItem *item = collectionViewItem_)
        item->toggleDetailedSummaryMode();
}

void KTCollectionSummaryView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void KTCollectionSummaryView::layoutControls()
{
    const int w = width();
    const int h = height();
    summaryBackgroundView_->setGeometry(0, 0, w, h);
    summaryBackgroundView_->lower();
    ivDragGrip_->setGeometry(2, (h - 24) / 2, 12, 24);
    disclosureTriangle_->setGeometry(14, (h - 18) / 2, 18, 18);
    statusLight_->setGeometry(34, (h - 12) / 2, 12, 12);
    targetTypeIcon_->setGeometry(50, (h - 18) / 2, 18, 18);
    const int settingsX = w - 24;
    hoverSettings_->setGeometry(settingsX, (h - 20) / 2, 20, 20);
    const int detailsX = std::max(72, settingsX - 4 - DetailsWidth);
    details_->setGeometry(detailsX, 0, DetailsWidth, h);
    const int textWidth = std::max(0, detailsX - 4 - 72);
    tfDescription_->setGeometry(72, (h - 20) / 2, textWidth, 20);
    tfHostnameInterface_->setGeometry(72, (h - 20) / 2, textWidth, 20);
}

void KTCollectionSummaryView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        pressPoint_ = event->position().toPoint();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void KTCollectionSummaryView::mouseMoveEvent(QMouseEvent *event)
{
    if (pressed_ && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
        pressed_ = false;
        emit dragStarted();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void KTCollectionSummaryView::mouseReleaseEvent(QMouseEvent *event)
{
    pressed_ = false;
    QWidget::mouseReleaseEvent(event);
}
