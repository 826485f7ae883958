#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

// A background that drags its window when mouseCanMoveWindow is set. It
// takes every click and drag whatever the flag says.
class DraggableBackgroundView : public QWidget
{
    Q_OBJECT
public:
    explicit DraggableBackgroundView(QWidget *parent = nullptr);

    bool mouseCanMoveWindow() const { return mouseCanMoveWindow_; }
    void setMouseCanMoveWindow(bool value) { mouseCanMoveWindow_ = value; }

    // The window's new top-left for a drag to the global mouse position: the
    // mouse minus the offset taken at mouse-down, kept low enough that the
    // window's bottom stays at least the view's height below the screen's top.
    static QPoint constrainedOrigin(const QPoint &globalMouse, const QPoint &initialOffset, int windowFrameHeight,
                                    int viewHeight, const QRect &screenGeometry);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool mouseCanMoveWindow_ = false;
    QPoint initialLocation_;
};
