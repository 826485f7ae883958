#pragma once

#include "KTHistory.h"
#include "KTTotals.h"
#include "KTUsageTriggers.h"
#include "MonitoredTarget.h"

#include <QMutex>
#include <atomic>
#include <functional>

// Totals, history and triggers that count what the ticks ask of them.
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

class CountingHistory : public KTHistory
{
public:
    std::atomic<int> tips{0};
    std::function<void()> onTip;
    void performTip() override
    {
        ++tips;
        if (onTip)
            onTip();
    }
};

class CountingTriggers : public KTUsageTriggers
{
public:
    std::atomic<int> checks{0};
    void checkAllTriggers(MonitoredTarget &) override { ++checks; }
};

// A target whose poll and probe only count; its state is the test's.
class TickTarget : public MonitoredTarget
{
public:
    TickTarget() { createBandwidthSeries(false); }

    std::atomic<int> updates{0};
    std::atomic<int> probes{0};
    std::atomic<int> resets{0};
    std::atomic<bool> error{false};
    std::atomic<bool> initialising{false};
    QString name = QStringLiteral("Tick target");

    void update() override { ++updates; }
    void updateSysInfo() override { ++probes; }
    bool hasError() const override { return error; }
    bool isInitialising() const override { return initialising; }
    bool isUnreachable() const override { return false; }
    QString description() const override { return name; }
    QString errorMessage() const override { return error ? QStringLiteral("Failed") : QString(); }
    void resetSnmp() override { ++resets; }
};
