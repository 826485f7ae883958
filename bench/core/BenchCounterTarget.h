#pragma once

#include "MonitoredTarget.h"

#include <atomic>

// A target kind whose counters grow by a fixed amount per read, like a
// steadily busy link.
class BenchCounterTarget : public MonitoredTarget
{
public:
    explicit BenchCounterTarget(qint64 step) : step(step) { createBandwidthSeries(false); }

    bool isReady() const override { return true; }
    bool isInitialising() const override { return false; }
    bool hasError() const override { return false; }
    bool isUnreachable() const override { return false; }
    QString description() const override { return QStringLiteral("Bench target"); }

protected:
    bool readCounters(CounterReading &reading) override
    {
        const qint64 n = ++reads;
        reading = CounterReading{1000 + n * step, 1000 + n * step / 4, n * 10, n * 3};
        return true;
    }

private:
    const qint64 step;
    std::atomic<qint64> reads{0};
};
