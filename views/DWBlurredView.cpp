/*
 * Paints a panel in one fill colour inside a rounded mask. The setters store a value and request a
 * repaint, but painting reads only the fill, so blur radius and saturation do not change the
 * picture.
 */
#include "DWBlurredView.h"

#include "PathAdditions.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariant>

DWBlurredView::DWBlurredView(QWidget *parent) : QWidget(parent) { setUp(); }

void DWBlurredView::setUp()
{
    setAttribute(Qt::WA_TranslucentBackground);
    setBlurRadius(20.0f);
    setSaturationFactor(2.0f);
    setTintColor(QColor::fromRgbF(1, 1, 1, 0.3f));
}

void DWBlurredView::setTintColor(const std::optional<QColor> &color)
{
    tintColor_ = color ? *color : QColor();
    // An empty or invalid colour clears tintColor_ but leaves shownFill_, so tintColor() can
    // differ from what is painted.
    if (color && color->isValid())
        shownFill_ = *color;
    update();
}

void DWBlurredView::setBlurRadius(float value)
{
    blurRadius_ = value;
    resetFilters();
}

void DWBlurredView::setSaturationFactor(float value)
{
    saturationFactor_ = value;
    resetFilters();
}

// QVariant::toFloat gives 0 for a value it cannot convert, which then becomes the radius.
void DWBlurredView::setBlurRadiusNumber(const QVariant &number) { setBlurRadius(number.toFloat()); }
void DWBlurredView::setSaturationFactorNumber(const QVariant &number) { setSaturationFactor(number.toFloat()); }

void DWBlurredView::resetFilters() { update(); }

QPainterPath DWBlurredView::maskPath() const { return PathAdditions::roundedRect(QRectF(rect()), 0, 0, 7, 7); }

void DWBlurredView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(maskPath(), shownFill_);
}
