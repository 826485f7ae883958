#pragma once

#include "KTColor.h"

#include <QColor>
#include <optional>

// Colour conversions and adjustments shared by the views.
class ColorAdditions
{
public:
    ColorAdditions() = delete;

    // The colour as a device colour made from its RGB components and alpha;
    // nothing for a colour without an RGB form (a pattern).
    static std::optional<QColor> bcCGColor(const KTColor &color);
    // The model colour of a device colour; nothing for nothing.
    static std::optional<KTColor> bcColorWithCGColor(const std::optional<QColor> &color);
    // Adds the amount to the colour's HSB brightness, keeping hue, saturation and alpha.
    static KTColor colorByAdjustingBrightness(const KTColor &color, double amount);
};
