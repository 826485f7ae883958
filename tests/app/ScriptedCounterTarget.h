#pragma once

#include "ConfigurationKeys.h"
#include "MonitoredTarget.h"
#include "SystemLog.h"

#include <atomic>

// A local-interface kind whose counters grow by a fixed step per read; a
// configuration with "ScriptedFails" set stays in error, one with
// "ScriptedUnreachable" set counts as unreachable. Every read and
// every probe is logged, so a test reading the log can count them.
class ScriptedCounterTarget : public MonitoredTarget
{
public:
    ScriptedCounterTarget() { createBandwidthSeries(false); }

    bool isReady() const override { return true; }
    bool isInitialising() const override { return false; }
    bool hasError() const override { return fails(); }
    bool isUnreachable() const override { return configurationValue(QStringLiteral("ScriptedUnreachable")).toBool(); }
    QString description() const override { return configurationValue(Keys::TargetDescription).toString(); }
    QString errorMessage() const override { return fails() ? QStringLiteral("Scripted failure") : QString(); }
    void updateSysInfo() override { SystemLog::log(QStringLiteral("Scripted: probe %1").arg(description())); }

protected:
    bool readCounters(CounterReading &reading) override
    {
        SystemLog::log(QStringLiteral("Scripted: poll %1").arg(description()));
        const qint64 step = ++reads_;
        reading = CounterReading{step * 125000, step * 25000, step * 100, step * 20};
        return true;
    }

private:
    bool fails() const { return configurationValue(QStringLiteral("ScriptedFails")).toBool(); }
    std::atomic<qint64> reads_{0};
};
