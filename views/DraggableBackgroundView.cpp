/*
 * Moves the enclosing window as the mouse drags this view. The press records the cursor's offset
 * within the window frame, and each move subtracts that offset from the cursor's global position,
 * so the same spot stays under the cursor.
 */
#include "DraggableBackgroundView.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

DraggableBackgroundView::DraggableBackgroundView(QWidget *parent) : QWidget(parent) {}

QPoint DraggableBackgroundView::constrainedOrigin(const QPoint &globalMouse, const QPoint &initialOffset,
                                                  int windowFrameHeight, int viewHeight, const QRect &screenGeometry)
{
    QPoint origin = globalMouse - initialOffset;
    // Screen y grows downward: the window's bottom edge may rise no closer
    // to the screen's top than the view's height.
    const int lowestTop = screenGeometry.top() + viewHeight - windowFrameHeight;
    // With the screen's top at 0, a view height of 30 and a frame height of 400, the limit is
    // -370, which puts the window's bottom at 30.
    if (origin.y() < lowestTop)
        origin.setY(lowestTop);
    return origin;
}

void DraggableBackgroundView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (!mouseCanMoveWindow_)
        return;
    // Measured from the frame, title bar included, because QWidget::move also positions the frame;
    // using the client area would make the window jump.
    initialLocation_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void DraggableBackgroundView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!mouseCanMoveWindow_ || !(event->buttons() & Qt::LeftButton))
        return;
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect screenGeometry = screen ? screen->geometry() : QRect();
    const QPoint origin = constrainedOrigin(event->globalPosition().toPoint(), initialLocation_,
                                            window()->frameGeometry().height(), height(), screenGeometry);
    window()->move(origin);
}

void DraggableBackgroundView::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }
