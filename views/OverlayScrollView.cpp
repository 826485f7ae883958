/*
 * Scrolls a wide document horizontally while an overlay widget stays fixed above it. The document
 * keeps its own size, so documentSizeChanged must bring the scroll bar's range up to date after a
 * width change; scrollToX does this itself. Signals tell listeners about scrolling, viewport size
 * and scroller style.
 */
#include "OverlayScrollView.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

OverlayScrollView::OverlayScrollView(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { emit boundsDidChange(); });
}

void OverlayScrollView::setOverlayView(QWidget *view)
{
    overlayView_ = view;
    if (view && view->parentWidget() != this)
        view->setParent(this);
    if (view) {
        // setParent hides a widget, so it has to be shown again. A null view only clears the
        // pointer; the former overlay stays a child.
        view->show();
        view->raise();
    }
}

void OverlayScrollView::repositionOverlayView()
{
    if (!overlayView_)
        return;
    overlayView_->setGeometry(QRect(QPoint(0, 0), overlayView_->size()));
    overlayView_->raise();
}

void OverlayScrollView::setScrollerStyle(ScrollerStyle style)
{
    if (style == style_)
        return;
    style_ = style;
    setHorizontalScrollBarPolicy(style == LegacyScroller ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    emit scrollerStyleDidChange();
}

double OverlayScrollView::horizontalScrollerHeight() const
{
    if (style_ != LegacyScroller)
        return 0;
    // The size hint is used because it does not depend on the bar having been laid out.
    return horizontalScrollBar()->sizeHint().height();
}

QRectF OverlayScrollView::documentVisibleRect() const
{
    const QWidget *document = widget();
    const QSize port = viewport()->size();
    if (!document)
        return QRectF(0, 0, port.width(), port.height());
    const double x = horizontalScrollBar()->value();
    // A document narrower than the viewport limits the width: 200 in a viewport of 300 gives 200.
    const double w = std::min<double>(port.width(), std::max(0, document->width()));
    return QRectF(x, 0, w, std::min(port.height(), document->height()));
}

double OverlayScrollView::contentWidth() const { return viewport()->width(); }

void OverlayScrollView::scrollToX(double x)
{
    documentSizeChanged();
    // The bar clamps to its range, so the range is refreshed first. With a document 1000 wide and
    // a viewport of 300, asking for 900 stops at 700.
    horizontalScrollBar()->setValue(int(std::lround(std::max(0.0, x))));
}

void OverlayScrollView::documentSizeChanged()
{
    const QWidget *document = widget();
    if (!document)
        return;
    QScrollBar *bar = horizontalScrollBar();
    bar->setPageStep(viewport()->width());
    bar->setSingleStep(20);
    bar->setRange(0, std::max(0, document->width() - viewport()->width()));
}

void OverlayScrollView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    if (viewport()->size() != lastViewportSize_) {
        // Stored before the signal, so a resize caused by a listener is compared with the new
        // size.
        lastViewportSize_ = viewport()->size();
        emit viewportResized();
    }
    if (overlayView_)
        overlayView_->raise();
}

void OverlayScrollView::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
}
