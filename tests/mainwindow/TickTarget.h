/*
 * A target for controller tests that replaces polling, probing and resetting with counters and
 * takes its error and starting state from plain flags, which are atomic so that one thread may
 * change them while another reads them.
 */
#pragma once

#include "CountingHistory.h"
#include "CountingTotals.h"
#include "CountingTriggers.h"
#include "MonitoredTarget.h"

#include <atomic>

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
    // The text follows the error flag, so clearing the flag also empties the message.
    QString errorMessage() const override { return error ? QStringLiteral("Failed") : QString(); }
    void resetSnmp() override { ++resets; }
};
