#pragma once

#include <QPointF>
#include <QWidget>

// A plain background for a usage-monitor strip: rounded top corners, a thin
// line along the bottom edge, and (when allowed) dragging it moves its
// window, whose top edge never passes the top of the primary screen.
class UsageMonitorBackgroundView : public QWidget
{
    Q_OBJECT
public:
    explicit UsageMonitorBackgroundView(QWidget *parent = nullptr);

    bool mouseCanMoveWindow() const { return mouseCanMoveWindow_; }
    void setMouseCanMoveWindow(bool canMove) { mouseCanMoveWindow_ = canMove; }
    QPointF initialLocation() const { return initialLocation_; }
    // Where a drag to the global point moves the window (top edge held below the screen's top).
    QPoint windowOriginForDrag(const QPointF &globalPoint, const QRect &screenGeometry) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    bool mouseCanMoveWindow_ = false;
    QPointF initialLocation_;
};
