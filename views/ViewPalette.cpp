/*
 * Supplies theme-dependent colours and adjusts a colour until it can be read on a given
 * background. Colours are worked out at each call and nothing is cached here, so callers should
 * ask again when they draw. legibleOn() relies on contrastRatio(), which in turn compares the
 * relative luminance of the two colours.
 */
#include "ViewPalette.h"

#include "Configuration.h"

#include <algorithm>
#include <cmath>

namespace {
bool isDarkMode() { return Configuration::isDarkMode(); }

// Takes the colour by value, so the caller's own colour keeps its alpha.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}
} // namespace

QColor ViewPalette::toQColor(const KTColor &color)
{
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha));
}

KTColor ViewPalette::fromQColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return KTColor::rgb(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

QColor ViewPalette::labelColor() { return toQColor(Configuration::labelColor()); }
QColor ViewPalette::secondaryLabelColor() { return toQColor(Configuration::secondaryLabelColor()); }
QColor ViewPalette::tertiaryLabelColor() { return isDarkMode() ? withAlpha(Qt::white, 0.25) : withAlpha(Qt::black, 0.26); }
QColor ViewPalette::quaternaryLabelColor() { return toQColor(Configuration::quaternaryLabelColor()); }
QColor ViewPalette::systemGrayColor() { return isDarkMode() ? QColor(152, 152, 157) : QColor(142, 142, 147); }
QColor ViewPalette::disabledControlTextColor() { return toQColor(Configuration::disabledControlTextColor()); }
QColor ViewPalette::windowBackgroundColor() { return isDarkMode() ? QColor(40, 40, 42) : QColor(236, 236, 236); }
QColor ViewPalette::textBackgroundColor() { return isDarkMode() ? QColor(30, 30, 30) : QColor(Qt::white); }
QColor ViewPalette::iconForegroundColor() { return toQColor(Configuration::iconForegroundColor()); }
QColor ViewPalette::iconForegroundDimmedColor() { return toQColor(Configuration::iconForegroundDimmedColor()); }
QColor ViewPalette::focusRingColor() { return withAlpha(toQColor(Configuration::controlAccentColor()), 0.5); }

namespace {
// Undoes the sRGB transfer curve for each channel, then weights the linear values; black gives 0
// and white gives 1. Alpha is ignored.
double relativeLuminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}
} // namespace

double ViewPalette::contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. White and
    // black give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ViewPalette::legibleOn(const QColor &color, const QColor &background, double minimum)
{
    QColor c = color.toHsl();
    // Contrast is computed without alpha, so the colour is made opaque before it is measured.
    c.setAlpha(255);
    if (contrastRatio(c, background) >= minimum)
        return c.toRgb();
    // At a luminance of 0.18 both directions still work: white reaches 1.05 / 0.23 ≈ 4.57 and
    // black 0.23 / 0.05 = 4.6.
    const bool darkBackground = relativeLuminance(background) < 0.18;
    // Steps of lightness towards white or black; black and white always reach 4.5:1 on one side.
    for (int step = 0; step < 100; ++step) {
        // Grey 128 on white starts near 3.95:1 and passes 4.5:1 at lightness 116, after three
        // steps. The full range takes at most 64 steps, so the limit of 100 is not reached.
        const int lightness = std::clamp(c.lightness() + (darkBackground ? 4 : -4), 0, 255);
        c.setHsl(c.hslHue(), c.hslSaturation(), lightness);
        // Reaching black or white also ends the search, so a minimum that is out of reach returns
        // that extreme.
        if (contrastRatio(c, background) >= minimum || lightness == 0 || lightness == 255)
            break;
    }
    return c.toRgb();
}
