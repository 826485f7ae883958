/*
 * Stands in for a real target so that tests decide what each poll reads. A test queues readings
 * with the script functions, and a poll takes them out through readCounters(), with a mutex
 * guarding the queue so the two may run on different threads. The state flags are atomics the test
 * can flip at any time, and the call counters let it check which hooks were reached.
 */
#pragma once

#include "MonitoredTarget.h"

#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <deque>
#include <optional>

// A target kind whose counter source the test scripts: each read takes the
// next scripted reading (nullopt = a failed read); with the script empty the
// last reading repeats.
class FakeCounterTarget : public MonitoredTarget
{
public:
    FakeCounterTarget()
    {
        createBandwidthSeries(false);
        setLastReachabilityStatus(-1);
    }

    void script(std::optional<CounterReading> reading)
    {
        QMutexLocker locker(&mutex);
        readings.push_back(reading);
    }
    // The last two figures are derived by integer division, so 2050 bytes give 20.
    void scriptBytes(qint64 in, qint64 out) { script(CounterReading{in, out, in / 100, out / 100}); }
    void scriptFailure() { script(std::nullopt); }

    std::atomic<bool> ready{true};
    std::atomic<bool> initialising{false};
    std::atomic<bool> unreachable{false};
    std::atomic<int> reads{0};
    std::atomic<int> configureCalls{0};
    std::atomic<int> destroyCalls{0};
    std::atomic<int> resetSnmpCalls{0};
    std::atomic<int> resetMinimumLatencyCalls{0};
    std::optional<QString> address; // a kind's own answer; unset = the base's
    QString name = QStringLiteral("Fake target");
    MonitoredTarget::TargetList earlier;
    // Tells a call with an empty list from no call at all.
    bool earlierWasSet = false;

    bool isReady() const override { return ready; }
    bool isInitialising() const override { return initialising; }
    bool hasError() const override { return false; }
    bool isUnreachable() const override { return unreachable; }
    QString description() const override { return name; }
    std::optional<QString> targetNetworkAddress() const override
    {
        return address ? address : MonitoredTarget::targetNetworkAddress();
    }
    void setMonitoredTargets(const TargetList &targets) override
    {
        earlier = targets;
        earlierWasSet = true;
    }
    // This and the two resets below only count; the base class versions are not run.
    void destroy() override { ++destroyCalls; }
    void resetSnmp() override { ++resetSnmpCalls; }
    void resetMinimumLatency() override { ++resetMinimumLatencyCalls; }

protected:
    // A scripted failure also becomes the last reading, so an emptied script goes on failing until
    // a new reading is queued. Before anything is scripted the read fails too. On failure the
    // caller's reading is left untouched, yet the attempt is counted in reads.
    bool readCounters(CounterReading &reading) override
    {
        ++reads;
        QMutexLocker locker(&mutex);
        if (readings.size() > 1) {
            last = readings.front();
            readings.pop_front();
        } else if (readings.size() == 1) {
            last = readings.front();
            readings.pop_front();
        }
        if (!last)
            return false;
        reading = *last;
        return true;
    }
    void configureSources(bool) override { ++configureCalls; }

private:
    QMutex mutex;
    std::deque<std::optional<CounterReading>> readings;
    std::optional<CounterReading> last;
};
