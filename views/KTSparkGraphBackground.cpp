/*
 * Fills a rounded rectangle with a vertical grey gradient and outlines it. Each paint asks
 * lookFor() for the colours again, so nothing is cached and a change of appearance needs only a
 * repaint.
 */
#include "KTSparkGraphBackground.h"

#include "Configuration.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {
QColor grey(double white, double alpha) { return QColor::fromRgbF(float(white), float(white), float(white), float(alpha)); }
} // namespace

KTSparkGraphBackground::KTSparkGraphBackground(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

KTSparkGraphBackground::Look KTSparkGraphBackground::lookFor(bool dark)
{
    Look look;
    look.gradient = {{0.0, dark ? grey(0.6, 0.4) : grey(0.9, 0.4)},
                     {0.5, dark ? grey(0.4, 0.2) : grey(0.7, 0.2)},
                     {1.0, QColor(0, 0, 0, 0)}};
    look.border = grey(2.0 / 3.0, 0.2);
    return look;
}

void KTSparkGraphBackground::paintEvent(QPaintEvent *)
{
    const Look look = lookFor(Configuration::isDarkMode());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // Widget y grows downward, so starting at bottom() puts stop 0 at the lower edge.
    QLinearGradient gradient(QPointF(0, bounds.bottom()), QPointF(0, bounds.top()));
    gradient.setStops(look.gradient);
    QPainterPath shape;
    shape.addRoundedRect(bounds, Constants::CornerRadius, Constants::CornerRadius);
    painter.fillPath(shape, QBrush(gradient));
    // The border lies inside the bounds, as a layer border does.
    QPainterPath border;
    // A pen of width 1 covers half a unit on each side of its path. The inset of 0.5 keeps it
    // inside, and the radius of 4.5 makes its outer edge follow the fill's corner of 5.
    border.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), Constants::CornerRadius - 0.5, Constants::CornerRadius - 0.5);
    painter.setPen(QPen(look.border, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);
}
