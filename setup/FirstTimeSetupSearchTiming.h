#pragma once

#include <QString>

// The router search's waits, in milliseconds (tests shorten them).
struct FirstTimeSetupSearchTiming {
    int tickMs = 1000;
    int refreshWaitMs = 5000; // between the first throughput pass and the second
    int timeoutMs = 15000;    // until the header reads "Search complete"

    // Settings that replace a wait when they hold a positive number of milliseconds.
    static inline const QString TickIntervalKey = QStringLiteral("FirstTimeSetupSearchTickInterval");
    static inline const QString RefreshWaitKey = QStringLiteral("FirstTimeSetupSearchRefreshWait");
    static inline const QString TimeoutKey = QStringLiteral("FirstTimeSetupSearchTimeout");
    // The waits as the settings store has them, the defaults otherwise.
    static FirstTimeSetupSearchTiming fromSettings();
};
