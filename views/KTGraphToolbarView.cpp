/*
 * Lays out six small buttons on a tab and fades it in or out with the mouse. The graph and its
 * label strip report the mouse through mouseIsOverToolbar, which stores the state and leaves the
 * choice of fade to setToolbarVisibility. Zoom, lock and clock-time clicks go to the graph, while
 * history and share leave as signals. awakeFromNib needs the parent to be set, because the slide
 * is made against it.
 */
#include "KTGraphToolbarView.h"

#include "ConfigurationKeys.h"
#include "HoverButton.h"
#include "KTGraphView.h"
#include "PathAdditions.h"
#include "ViewAdditions.h"
#include "ViewAnimator.h"
#include "ViewPalette.h"

#include <QHBoxLayout>
#include <QPainter>

KTGraphToolbarView::KTGraphToolbarView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 1, 6, 3);
    layout->setSpacing(2);
    auto make = [&](const QString &image, const QString &tip) {
        auto *button = new HoverButton(this);
        button->setImageNamed(image);
        button->setToolTip(tip);
        button->setFixedSize(22, 20);
        layout->addWidget(button);
        return button;
    };
    buttonZoomIn_ = make(QStringLiteral("plus.magnifyingglass"), tr("Zoom in"));
    buttonZoomOut_ = make(QStringLiteral("minus.magnifyingglass"), tr("Zoom out"));
    buttonLockScaleToView_ = make(QStringLiteral("lock.open"), tr("Lock the scale to the view"));
    buttonShowAbsoluteTimes_ = make(QStringLiteral("timer"), tr("Show clock times"));
    buttonShowHistory_ = make(QStringLiteral("chart.bar"), tr("Show history"));
    buttonShare_ = make(QStringLiteral("square.and.arrow.up"), tr("Share"));
    resize(sizeHint());
}

// Can run more than once: the unique connection keeps one press from emitting shareRequested
// twice.
void KTGraphToolbarView::awakeFromNib()
{
    // The share menu opens at once, on the mouse-down.
    connect(buttonShare_, &QToolButton::pressed, this, &KTGraphToolbarView::shareRequested, Qt::UniqueConnection);
    setToolbarVisibility();
    ViewAdditions::slideUp(this, parentWidget());
}

void KTGraphToolbarView::fadeIn() { ViewAnimator::fadeTo(this, 1.0); }
void KTGraphToolbarView::fadeOut() { ViewAnimator::fadeTo(this, 0.0); }

void KTGraphToolbarView::mouseIsOverToolbar(bool over)
{
    mouseIsInGraphView_ = over;
    setToolbarVisibility();
}

void KTGraphToolbarView::setToolbarVisibility()
{
    if (isShownByMouse())
        fadeIn();
    else
        fadeOut();
}

void KTGraphToolbarView::setupHoverButtons()
{
    // Without a configuration both settings count as off, which gives the open lock and the timer
    // image.
    const ConfigurationTargetRef configuration = configuration_.lock();
    const bool locked = configuration && configuration->boolValue(Keys::GraphLockYScaleToView);
    const bool clock = configuration && configuration->boolValue(Keys::GraphShowAbsoluteTimes);
    buttonLockScaleToView_->setImageNamed(locked ? QStringLiteral("lock") : QStringLiteral("lock.open"));
    buttonShowAbsoluteTimes_->setImageNamed(clock ? QStringLiteral("clock") : QStringLiteral("timer"));
}

// Call it once for a graph: the lambdas cannot be recognised as duplicates, so a second call would
// make one click toggle a setting twice, back to where it was. The graph is the context object of
// its connections, so they end when it is destroyed.
void KTGraphToolbarView::routeButtonsToGraph(KTGraphView *graph)
{
    if (!graph)
        return;
    QPointer<KTGraphView> g = graph;
    connect(buttonZoomIn_, &QToolButton::clicked, graph, [g] { g->increaseZoomLevel(); });
    connect(buttonZoomOut_, &QToolButton::clicked, graph, [g] { g->decreaseZoomLevel(); });
    connect(buttonLockScaleToView_, &QToolButton::clicked, graph, [this, g] {
        // Toggle first: setupHoverButtons reads the stored setting that the graph has just
        // written.
        g->toggleLockYScaleToView();
        setupHoverButtons();
    });
    connect(buttonShowAbsoluteTimes_, &QToolButton::clicked, graph, [this, g] {
        g->toggleShowAbsoluteTimes();
        setupHoverButtons();
    });
    connect(buttonShowHistory_, &QToolButton::clicked, this, [this] {
        buttonShowHistory_->forceMouseExit();
        fadeOut();
        emit showHistoryRequested();
    });
}

void KTGraphToolbarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(PathAdditions::roundedRect(QRectF(rect()), 0, 0, 7, 7), ViewPalette::windowBackgroundColor());
}
