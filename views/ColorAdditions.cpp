/*
 * Converts between KTColor and QColor through ViewPalette and shifts brightness in HSV space.
 */
#include "ColorAdditions.h"

#include "ViewPalette.h"

#include <algorithm>

std::optional<QColor> ColorAdditions::bcCGColor(const KTColor &color)
{
    if (!color.hasRgbForm)
        return std::nullopt;
    return ViewPalette::toQColor(color);
}

std::optional<KTColor> ColorAdditions::bcColorWithCGColor(const std::optional<QColor> &color)
{
    if (!color || !color->isValid())
        return std::nullopt;
    return ViewPalette::fromQColor(*color);
}

KTColor ColorAdditions::colorByAdjustingBrightness(const KTColor &color, double amount)
{
    const QColor rgb = ViewPalette::toQColor(color);
    float h = 0, s = 0, v = 0, a = 0;
    rgb.getHsvF(&h, &s, &v, &a);
    // Clamped to the valid range: 0.9 plus 0.3 gives 1.0.
    const float brightness = std::clamp(float(v + amount), 0.0f, 1.0f);
    // Qt reports hue -1 for greys; 0 replaces it, which is harmless while saturation is 0.
    return ViewPalette::fromQColor(QColor::fromHsvF(h < 0 ? 0 : h, s, brightness, a));
}
