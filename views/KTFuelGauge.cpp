/*
 * Paints a horizontal bar whose visible width follows a fraction of the widget's width. Setters
 * store a value and ask for a repaint; paintEvent() turns the y axis upwards and drawGauge() clips
 * and fills. The background colour is only mixed into the gradient, and the rest of the widget is
 * left unpainted.
 */
#include "KTFuelGauge.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "ViewPalette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

KTFuelGauge::KTFuelGauge(QWidget *parent)
    : QWidget(parent), color_(QColor::fromRgbF(0, 0.587f, 1.0f, 1.0f)), backgroundColor_(ViewPalette::windowBackgroundColor())
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void KTFuelGauge::setColor(const QColor &color)
{
    if (color_ == color)
        return;
    color_ = color;
    update();
}

void KTFuelGauge::setBackgroundColor(const QColor &color)
{
    backgroundColor_ = color;
    update();
}

void KTFuelGauge::setPercentage(double percentage)
{
    if (percentage_ == percentage)
        return;
    percentage_ = percentage;
    update();
}

// Here f is the background's share: at 0.6, a channel of 1 over a background of 0 becomes 0.4. A
// negative alpha keeps the mixed alpha.
QGradientStops KTFuelGauge::fillGradient(const QColor &color, const QColor &background)
{
    const QColor c = color.toRgb(), b = background.toRgb();
    const auto blend = [&](double f, double alpha) {
        const auto mix = [f](double x, double y) { return float(x * (1 - f) + y * f); };
        QColor result = QColor::fromRgbF(mix(c.redF(), b.redF()), mix(c.greenF(), b.greenF()), mix(c.blueF(), b.blueF()),
                                         mix(c.alphaF(), b.alphaF()));
        if (alpha >= 0)
            result.setAlphaF(float(alpha));
        return result;
    };
    // Past the last stop the gradient holds its colour, so the leftmost fifth is uniform.
    return {{0.0, blend(0.6, -1)}, {0.4, blend(0.7, -1)}, {0.6, blend(0.8, 0.8)}, {0.8, blend(0.9, 0.3)}};
}

void KTFuelGauge::drawGauge(QPainter &painter)
{
    if (!Configuration::getBool(Keys::BandwidthMeterGuages))
        return;
    painter.save();
    if (percentage_ > 0) {
        const QRectF bounds(0, 0, width(), height());
        QPainterPath clip;
        // The percentage is a fraction: 0.25 of a 200-pixel widget shows 50 pixels. Clipping
        // leaves the gradient spread over the full width, so a growing value uncovers more of it
        // instead of stretching it.
        clip.addRoundedRect(QRectF(bounds.x(), bounds.y(), bounds.width() * percentage_, bounds.height()), cornerRadius_,
                            cornerRadius_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(clip, Qt::IntersectClip);
        // 180°: location 0 at the right edge, 1 at the left edge.
        QLinearGradient gradient(QPointF(bounds.right(), 0), QPointF(bounds.left(), 0));
        gradient.setStops(fillGradient(color_, backgroundColor_));
        QPainterPath whole;
        whole.addRoundedRect(bounds, cornerRadius_, cornerRadius_);
        painter.fillPath(whole, QBrush(gradient));
    }
    painter.restore();
}

void KTFuelGauge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Maps y to height minus y, putting the origin at the bottom left; the shift has to come
    // before the flip.
    painter.translate(0, height());
    painter.scale(1, -1);
    drawGauge(painter);
}
