#pragma once

#include "KTTotals.h"

#include <atomic>

// Totals that count the reset checks the ticks ask for.
class CountingTotals : public KTTotals
{
public:
    using KTTotals::KTTotals;
    std::atomic<int> totalsResetChecks{0};
    std::atomic<int> usageResetChecks{0};
    std::atomic<bool> usageMonitor{false};
    void checkForTotalsAutoReset() override { ++totalsResetChecks; }
    void checkForUsageAutoReset() override { ++usageResetChecks; }
    bool isUsageMonitorTarget() const override { return usageMonitor; }
};
