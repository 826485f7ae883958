#pragma once

#include "KTColor.h"

#include <QColor>

// The system colours the views draw with, following the light or dark theme
// (Configuration::isDarkMode()). The theme colours Configuration defines are
// taken from there; the others are those of the widget toolkit only.
class ViewPalette
{
public:
    ViewPalette() = delete;

    // The one conversion between the model's colours and the toolkit's.
    static QColor toQColor(const KTColor &color);
    static KTColor fromQColor(const QColor &color);

    static QColor labelColor();
    static QColor secondaryLabelColor();
    static QColor tertiaryLabelColor();
    static QColor quaternaryLabelColor();
    static QColor systemGrayColor();
    static QColor disabledControlTextColor();
    static QColor windowBackgroundColor();
    static QColor textBackgroundColor(); // the detail panel's background
    static QColor iconForegroundColor();
    static QColor iconForegroundDimmedColor();
    static QColor focusRingColor();

    // The WCAG contrast ratio of two opaque colours (1 to 21).
    static double contrastRatio(const QColor &a, const QColor &b);
    // The colour with its hue kept and its lightness moved (darker on a light
    // background, lighter on a dark one) until it reaches the minimum
    // contrast against the background: MinimumTextContrast for text,
    // MinimumGraphicContrast for a symbol. Opaque.
    static constexpr double MinimumTextContrast = 4.5;
    static constexpr double MinimumGraphicContrast = 3.0;
    static QColor legibleOn(const QColor &color, const QColor &background, double minimum = MinimumTextContrast);
};
