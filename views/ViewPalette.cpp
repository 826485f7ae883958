#include "ViewPalette.h"

#include "Configuration.h"

namespace {
bool isDarkMode() { return Configuration::isDarkMode(); }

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
