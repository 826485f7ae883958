/*
 * Picks the tray picture's foreground at each call of look(), so that a changed portal scheme or
 * setting counts at the next redraw. A scheme of 1 or 2 gives a fixed grey, and other values lead
 * to the desktop palette kept earlier.
 */
#include "TrayAppearance.h"

#include "AppearanceMonitor.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"

#include <QGuiApplication>
#include <optional>

namespace {
std::optional<QPalette> &rememberedPalette()
{
    static std::optional<QPalette> palette;
    return palette;
}
} // namespace

TrayAppearance::TrayAppearance(AppearanceMonitor *monitor) : monitor_(monitor) {}

TrayAppearance::~TrayAppearance() = default;

void TrayAppearance::setMonitor(AppearanceMonitor *monitor) { monitor_ = monitor; }

void TrayAppearance::rememberDesktopPalette(const QPalette &palette)
{
    // The first palette wins; later calls change nothing.
    if (!rememberedPalette())
        rememberedPalette() = palette;
}

QPalette TrayAppearance::desktopPalette() { return rememberedPalette().value_or(QGuiApplication::palette()); }

QColor TrayAppearance::foregroundFor(int portalScheme)
{
    if (portalScheme == 1)
        return QColor(0xf0, 0xf0, 0xf0);
    if (portalScheme == 2)
        return QColor(0x24, 0x24, 0x24);
    return desktopPalette().color(QPalette::Active, QPalette::WindowText);
}

TrayActivityIcon::Look TrayAppearance::look() const
{
    // Without a monitor, or after it was destroyed (the QPointer is then null), -1 selects the
    // palette branch.
    const int scheme = monitor_ ? monitor_->colorScheme() : -1;
    return {foregroundFor(scheme), Configuration::getBool(Keys::BlackAndWhiteMenuBarColors)};
}
