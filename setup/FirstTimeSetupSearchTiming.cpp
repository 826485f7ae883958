/*
 * Reads the search's waits from the settings, keeping the default for a value that is zero,
 * negative or above 3,600,000 ms, which is one hour.
 */
#include "FirstTimeSetupSearchTiming.h"

#include "Configuration.h"

FirstTimeSetupSearchTiming FirstTimeSetupSearchTiming::fromSettings()
{
    FirstTimeSetupSearchTiming timing;
    const auto read = [](const QString &key, int &wait) {
        const qint64 ms = Configuration::getInteger(key);
        if (ms > 0 && ms <= 3'600'000)
            wait = int(ms);
    };
    read(TickIntervalKey, timing.tickMs);
    read(RefreshWaitKey, timing.refreshWaitMs);
    read(TimeoutKey, timing.timeoutMs);
    return timing;
}
