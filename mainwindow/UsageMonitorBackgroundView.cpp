/*
 * Paints a tinted strip with rounded top corners and turns left-button drags into window moves. A
 * press records where the pointer is inside the window frame, and each later move subtracts that
 * offset from the global position, so the window keeps its place under the cursor.
 */
#include "UsageMonitorBackgroundView.h"

#include "MaterialBackgroundView.h"
#include "ViewPalette.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>

UsageMonitorBackgroundView::UsageMonitorBackgroundView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void UsageMonitorBackgroundView::setTopCornerRadius(double radius)
{
    topCornerRadius_ = std::max(0.0, radius);
    update();
}

void UsageMonitorBackgroundView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // Two corners share the width, so each gets at most half of it: a strip 10 wide and 40 high
    // with radius 7 uses 5.
    const double radius = std::min({topCornerRadius_, r.width() / 2, r.height()});
    QPainterPath clip;
    clip.moveTo(r.left(), r.bottom());
    clip.lineTo(r.left(), r.top() + radius);
    // Angles run counterclockwise from three o'clock, so starting at 180 and sweeping -90 goes
    // clockwise from the left side to the top.
    clip.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
    clip.lineTo(r.right() - radius, r.top());
    clip.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    clip.lineTo(r.right(), r.bottom());
    clip.closeSubpath();
    p.setClipPath(clip);
    p.fillPath(clip, MaterialBackgroundView::materialTint(MaterialBackgroundView::HeaderView));
    // A one-point line centred on the bottom edge: its visible half lies along it.
    QColor line = ViewPalette::secondaryLabelColor();
    line.setAlphaF(0.3f);
    p.setPen(QPen(line, 1));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.drawLine(QPointF(0, height() - 1), QPointF(width(), height() - 1));
}

void UsageMonitorBackgroundView::mousePressEvent(QMouseEvent *event)
{
    if (mouseCanMoveWindow_ && window())
        initialLocation_ = event->globalPosition() - QPointF(window()->frameGeometry().topLeft());
    event->accept(); // not passed on, whether or not the window moves
}

QPoint UsageMonitorBackgroundView::windowOriginForDrag(const QPointF &globalPoint, const QRect &screen) const
{
    // With a press 20 right of and 10 below the frame's corner, a pointer at (300, 5) gives (280,
    // -5), which a screen top of 0 turns into (280, 0).
    QPointF origin = globalPoint - initialLocation_;
    // Screen coordinates grow downwards here: the top edge stays at or below the screen's top.
    if (origin.y() < screen.top())
        origin.setY(screen.top());
    return origin.toPoint();
}

void UsageMonitorBackgroundView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!mouseCanMoveWindow_ || !(event->buttons() & Qt::LeftButton) || !window())
        return;
    QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen the empty rectangle has its top at 0, so that is the limit.
    window()->move(windowOriginForDrag(event->globalPosition(), screen ? screen->geometry() : QRect()));
}
