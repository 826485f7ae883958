#include "ColorAdditions.h"

#include <algorithm>

std::optional<QColor> ColorAdditions::bcCGColor(const KTColor &color)
{
    if (!color.hasRgbForm)
        return std::nullopt;
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha));
}

std::optional<KTColor> ColorAdditions::bcColorWithCGColor(const std::optional<QColor> &color)
{
    if (!color || !color->isValid())
        return std::nullopt;
    const QColor rgb = color->toRgb();
    return KTColor::rgb(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

KTColor ColorAdditions::colorByAdjustingBrightness(const KTColor &color, double amount)
{
    const QColor rgb = QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha));
    float h = 0, s = 0, v = 0, a = 0;
    rgb.getHsvF(&h, &s, &v, &a);
    const float brightness = std::clamp(float(v + amount), 0.0f, 1.0f);
    const QColor adjusted = QColor::fromHsvF(h < 0 ? 0 : h, s, brightness, a).toRgb();
    return KTColor::rgb(adjusted.redF(), adjusted.greenF(), adjusted.blueF(), adjusted.alphaF());
}
