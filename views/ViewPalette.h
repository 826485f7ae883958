#pragma once

#include "KTColor.h"

#include <QColor>

// The system colours the views draw with, taken from the application's
// palette (so they follow the light or dark theme), and the default target
// colours.
class ViewPalette
{
public:
    ViewPalette() = delete;

    static bool isDarkMode();
    // For tests and for the "InterfaceMode" choice.
    static void setDarkModeOverride(int mode); // -1 follow the palette, 0 light, 1 dark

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

    static KTColor defaultDownColor() { return KTColor::rgb(0, 0.518, 0); }
    static KTColor defaultUpColor() { return KTColor::rgb(0, 0.329, 0.671); }
};
