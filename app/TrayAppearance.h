#pragma once

#include "TrayActivityIcon.h"

#include <QPalette>
#include <QPointer>

class AppearanceMonitor;

// The colours of the tray item's picture follow the panel around it, not the
// program's windows: light figures on a dark panel, dark ones on a light
// panel, by the desktop portal's colour scheme (followed by the
// AppearanceMonitor), else in the text colour of the palette the desktop's
// theme gave the application before the program chose a look of its own
// ("InterfaceMode"). "BlackAndWhiteMenuBarColors" draws every bar in that one
// colour. Main thread only.
class TrayAppearance
{
public:
    explicit TrayAppearance(AppearanceMonitor *monitor = nullptr);
    ~TrayAppearance();

    void setMonitor(AppearanceMonitor *monitor);
    // The colours to draw with now.
    TrayActivityIcon::Look look() const;

    // The foreground for a portal colour scheme (1 dark, 2 light; anything
    // else reads the desktop's palette).
    static QColor foregroundFor(int portalScheme);
    // Kept once, before the program sets a palette of its own.
    static void rememberDesktopPalette(const QPalette &palette);
    // The remembered palette, else the application's.
    static QPalette desktopPalette();

private:
    QPointer<AppearanceMonitor> monitor_;
};
