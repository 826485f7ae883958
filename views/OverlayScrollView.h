#pragma once

#include <QPointer>
#include <QRectF>
#include <QScrollArea>

// The horizontal scroll view that holds a real-time graph. It knows the
// graph's toolbar as its overlay view (kept on top of the content) and has
// one of two scroller styles: legacy (a scroller always shown below the
// content) or overlay (no scroller takes room; the wheel and the graph's
// back-to-now button scroll).
class OverlayScrollView : public QScrollArea
{
    Q_OBJECT
public:
    enum ScrollerStyle { LegacyScroller, OverlayScroller };

    explicit OverlayScrollView(QWidget *parent = nullptr);

    QWidget *overlayView() const { return overlayView_; }
    // Makes the view a child of the scroll view, above the content.
    void setOverlayView(QWidget *view);
    // Moves the overlay view to the scroll view's origin, keeping its size.
    void repositionOverlayView();

    ScrollerStyle scrollerStyle() const { return style_; }
    void setScrollerStyle(ScrollerStyle style);
    // The height of a legacy scroller; 0 for overlay scrollers.
    double horizontalScrollerHeight() const;

    // The part of the document in view, in document coordinates (y from the top).
    QRectF documentVisibleRect() const;
    double contentWidth() const;
    // Scrolls so the document's x shows at the left edge.
    void scrollToX(double x);
    // Keeps the scroller range in step with a document whose size just changed.
    void documentSizeChanged();

signals:
    void boundsDidChange();
    void viewportResized();
    void scrollerStyleDidChange();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QPointer<QWidget> overlayView_;
    ScrollerStyle style_ = LegacyScroller;
    QSize lastViewportSize_;
};
