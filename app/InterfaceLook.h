#pragma once

#include <QPalette>
#include <QString>

// The program's light and dark looks, one style and palette for every
// widget, as "InterfaceMode" asks for them (Configuration::queryDarkMode()).
class InterfaceLook
{
public:
    InterfaceLook() = delete;

    // The desktop's own style and palette, as the program found them.
    struct Desktop
    {
        QPalette palette;
        QString styleName;
    };
    static Desktop current();

    // A dark look (the desktop's scheme or the in-app choice) and the in-app
    // light look set Fusion and the program's palette; following a light
    // desktop gives back the desktop's own style and palette.
    static void apply(const Desktop &desktop);

    static QPalette darkPalette();
    // The style's own light palette with a selection white text reads on.
    static QPalette lightPalette();
};
