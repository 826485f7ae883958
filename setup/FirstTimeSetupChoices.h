#pragma once

// What the user chose in the first-time setup; the window keeps one set
// across openings, so a reopened setup starts from the previous choices.
struct FirstTimeSetupChoices {
    bool addRouterMonitor = false;
    bool enableUsageMonitor = true;
    bool enableInternetDashboard = true;
    bool enablePeriodicNetworkQuality = true;
    // Offered to the pages; nothing reads them.
    bool addOtherQuality = false;
    int otherQualityOption = 0;
    bool launchAtStartup = true;
};
