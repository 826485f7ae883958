#pragma once

#include <QPointF>
#include <QWidget>

// The usage-monitor strip's background: the header tint inside a shape with
// rounded top corners (7 points unless set otherwise) and square bottom
// corners, a thin line along the bottom edge, and, when allowed, dragging
// it moves its window, whose top edge never passes the top of the primary
// screen. Clicks on it go no further, whether or not it moves the window.
class UsageMonitorBackgroundView : public QWidget
{
public:
    explicit UsageMonitorBackgroundView(QWidget *parent = nullptr);

    bool mouseCanMoveWindow() const { return mouseCanMoveWindow_; }
    void setMouseCanMoveWindow(bool canMove) { mouseCanMoveWindow_ = canMove; }
    double topCornerRadius() const { return topCornerRadius_; }
    void setTopCornerRadius(double radius);
    QPointF initialLocation() const { return initialLocation_; }
    // Where a drag to the global point moves the window (top edge held below the screen's top).
    QPoint windowOriginForDrag(const QPointF &globalPoint, const QRect &screenGeometry) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    bool mouseCanMoveWindow_ = false;
    double topCornerRadius_ = 7.0;
    QPointF initialLocation_;
};
