/*
 * Paints a tinted panel, optionally with rounded corners and a top line, and moves its window when
 * dragged. The radius and material setters only store values; layout() turns them into the applied
 * material and the mask path, which are what paintEvent() reads. Shapes are built with y upward
 * and the painter is flipped to match. For dragging, a press records the grab offset that later
 * moves rely on.
 */
#include "MaterialBackgroundView.h"

#include "Configuration.h"
#include "DraggableBackgroundView.h"
#include "ViewPalette.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace {
// A tangent arc from the current point's edge into the edge towards `next`
// through `corner` (both edges at a right angle), as the path API's
// arc-from-point-to-point does: a line to the first tangent point, then the arc.
void addArcToPoint(QPainterPath &path, const QPointF &corner, const QPointF &next, double radius)
{
    const QPointF current = path.currentPosition();
    const auto unit = [](QPointF v) {
        const double length = std::hypot(v.x(), v.y());
        return length > 0 ? v / length : QPointF();
    };
    // Both unit vectors point away from the corner. With the corner at (0,0), the current point at
    // (0,50), next at (100,0) and radius 10, the tangent points are (0,10) and (10,0).
    const QPointF u1 = unit(current - corner);
    const QPointF u2 = unit(next - corner);
    // A null vector means a point coincides with the corner, leaving no direction for an arc; the
    // plain line keeps the outline connected.
    if (radius <= 0 || u1.isNull() || u2.isNull()) {
        path.lineTo(corner);
        return;
    }
    const QPointF t1 = corner + u1 * radius;
    const QPointF t2 = corner + u2 * radius;
    // A quarter circle as one cubic segment.
    constexpr double kappa = 0.5522847498;
    path.lineTo(t1);
    path.cubicTo(t1 + (corner - t1) * kappa, t2 + (corner - t2) * kappa, t2);
}
} // namespace

MaterialBackgroundView::MaterialBackgroundView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void MaterialBackgroundView::setTopDividerBar(bool value)
{
    topDividerBar_ = value;
    update();
}

QPainterPath MaterialBackgroundView::cornerPath(const QRectF &r, double topLeft, double topRight, double bottomLeft,
                                                double bottomRight)
{
    QPainterPath path;
    if (r.isEmpty())
        return path;
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    // Starting in the middle of an edge gives the first arc a straight run to arrive on. Each arc
    // then ends on the edge where the next begins, so the order of the four calls matters.
    path.moveTo(x + w / 2, y + h);
    addArcToPoint(path, QPointF(x, y + h), QPointF(x, y), std::max(0.0, topLeft));
    addArcToPoint(path, QPointF(x, y), QPointF(x + w, y), std::max(0.0, bottomLeft));
    addArcToPoint(path, QPointF(x + w, y), QPointF(x + w, y + h), std::max(0.0, bottomRight));
    addArcToPoint(path, QPointF(x + w, y + h), QPointF(x, y + h), std::max(0.0, topRight));
    path.closeSubpath();
    return path;
}

QColor MaterialBackgroundView::materialTint(int material)
{
    const bool dark = Configuration::isDarkMode();
    const auto grey = [](double white, double alpha) { return QColor::fromRgbF(float(white), float(white), float(white), float(alpha)); };
    switch (material) {
    case Titlebar:
    case HeaderView:
        return dark ? grey(0.22, 0.85) : grey(0.92, 0.85);
    case Menu:
    case Popover:
    case HudWindow:
    case ToolTip:
        return dark ? grey(0.18, 0.9) : grey(0.97, 0.9);
    case Sidebar:
    case Selection:
        return dark ? grey(0.2, 0.75) : grey(0.9, 0.75);
    case ContentBackground:
        return dark ? grey(0.12, 0.95) : grey(1.0, 0.95);
    // Materials without a case of their own, the initial UnderWindowBackground among them, and
    // unknown numbers take the palette's window colour.
    default: {
        QColor tint = ViewPalette::windowBackgroundColor();
        tint.setAlphaF(0.85f);
        return tint;
    }
    }
}

void MaterialBackgroundView::layout()
{
    appliedMaterial_ = backgroundMaterial_;
    const double radii[] = {topLeft_, topRight_, bottomLeft_, bottomRight_};
    // One positive radius is enough to need a mask; otherwise the path stays empty and
    // paintEvent() fills the plain rectangle.
    if (std::any_of(std::begin(radii), std::end(radii), [](double r) { return r > 0; }))
        maskPath_ = cornerPath(QRectF(0, 0, width(), height()), topLeft_, topRight_, bottomLeft_, bottomRight_);
    else
        maskPath_ = QPainterPath();
    update();
}

void MaterialBackgroundView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The mask is built for one size, so a resize must rebuild it.
    layout();
}

void MaterialBackgroundView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps model y to height minus y: at height 40, model y 40 lands on widget row 0. Scaling
    // before translating would put everything above the widget.
    painter.translate(0, height());
    painter.scale(1, -1);
    const QColor tint = materialTint(appliedMaterial_);
    if (maskPath_.isEmpty())
        painter.fillRect(QRectF(0, 0, width(), height()), tint);
    else
        painter.fillPath(maskPath_, tint);
    if (topDividerBar_)
        drawTopDividerBar(painter);
}

void MaterialBackgroundView::drawTopDividerBar(QPainter &painter)
{
    QColor color = ViewPalette::toQColor(Configuration::quaternaryLabelColor());
    color.setAlphaF(0.2f);
    painter.setPen(QPen(color, 1.0, Qt::SolidLine, Qt::FlatCap));
    // Model y equal to the height is the top edge after the flip; half of the line's width falls
    // outside the widget.
    painter.drawLine(QPointF(0, height()), QPointF(width(), height()));
}

void MaterialBackgroundView::mousePressEvent(QMouseEvent *event)
{
    // Accepted even when dragging is off, so the press does not pass on to the parent widget.
    event->accept();
    if (!mouseCanMoveWindow_ || !window())
        return;
    // The cursor's offset within the window frame: a press at (300,200) on a frame at (250,180)
    // stores (50,20).
    initialLocation_ = event->globalPosition() - QPointF(window()->frameGeometry().topLeft());
}

void MaterialBackgroundView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    // Move events carry held buttons in buttons(); button() is always NoButton for them.
    if (!mouseCanMoveWindow_ || !window() || !(event->buttons() & Qt::LeftButton))
        return;
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint origin = DraggableBackgroundView::constrainedOrigin(
        event->globalPosition().toPoint(), initialLocation_.toPoint(), window()->frameGeometry().height(), height(),
        screen->geometry());
    // For a window, move() places the frame's corner, matching the frame-based offset taken at the
    // press.
    window()->move(origin);
}

void MaterialBackgroundView::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }
