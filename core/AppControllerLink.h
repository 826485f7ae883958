#pragma once

// What the model needs of the running application controller before (and
// without) the application shell: its cached dark-theme flag. The
// application controller sets it from Configuration::queryDarkMode() when
// monitoring starts and whenever the system appearance changes; the theme
// colours read it through Configuration::isDarkMode().
class AppControllerLink
{
public:
    AppControllerLink() = delete;

    static bool uiIsDarkMode();
    static void setUiIsDarkMode(bool dark);
};
