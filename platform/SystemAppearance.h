#pragma once

#include <functional>

// What the desktop says about its appearance. The GUI installs a provider
// (from the style's palette or the desktop's colour-scheme setting) once it
// runs; without one the desktop counts as light.
class SystemAppearance
{
public:
    using DarkModeProvider = std::function<bool()>;

    // True when the desktop uses a dark theme. Asks the provider on every call.
    static bool isDark();
    // An empty function removes the provider.
    static void setDarkModeProvider(DarkModeProvider provider);
};
