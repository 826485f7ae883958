#include "ViewPalette.h"

#include <QGuiApplication>
#include <QPalette>
#include <atomic>

namespace {
std::atomic<int> darkOverride{-1};

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}
} // namespace

void ViewPalette::setDarkModeOverride(int mode) { darkOverride = mode; }

bool ViewPalette::isDarkMode()
{
    const int mode = darkOverride;
    if (mode >= 0)
        return mode == 1;
    return QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

QColor ViewPalette::toQColor(const KTColor &color)
{
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha));
}

KTColor ViewPalette::fromQColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return KTColor::rgb(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

QColor ViewPalette::labelColor() { return isDarkMode() ? withAlpha(Qt::white, 0.85) : withAlpha(Qt::black, 0.85); }
QColor ViewPalette::secondaryLabelColor() { return isDarkMode() ? withAlpha(Qt::white, 0.55) : withAlpha(Qt::black, 0.5); }
QColor ViewPalette::tertiaryLabelColor() { return isDarkMode() ? withAlpha(Qt::white, 0.25) : withAlpha(Qt::black, 0.26); }
QColor ViewPalette::quaternaryLabelColor() { return isDarkMode() ? withAlpha(Qt::white, 0.1) : withAlpha(Qt::black, 0.1); }
QColor ViewPalette::systemGrayColor() { return isDarkMode() ? QColor(152, 152, 157) : QColor(142, 142, 147); }
QColor ViewPalette::disabledControlTextColor() { return isDarkMode() ? withAlpha(Qt::white, 0.25) : withAlpha(Qt::black, 0.25); }
QColor ViewPalette::windowBackgroundColor() { return isDarkMode() ? QColor(40, 40, 42) : QColor(236, 236, 236); }
QColor ViewPalette::textBackgroundColor() { return isDarkMode() ? QColor(30, 30, 30) : QColor(Qt::white); }
QColor ViewPalette::iconForegroundColor() { return isDarkMode() ? QColor(Qt::white) : QColor::fromRgbF(0.05f, 0.05f, 0.05f); }
QColor ViewPalette::iconForegroundDimmedColor()
{
    return isDarkMode() ? QColor::fromRgbF(0.75f, 0.75f, 0.75f) : QColor::fromRgbF(0.4f, 0.4f, 0.4f);
}
QColor ViewPalette::focusRingColor() { return withAlpha(QColor::fromRgbF(0.0f, 0.478f, 1.0f), 0.5); }
