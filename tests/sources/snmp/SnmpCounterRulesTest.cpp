// Counter rules against a real agent: snmpd with an AgentX subagent serving
// an interface row whose counters the test sets (rates, wraps, jumps,
// restarts), polled by a whole SNMP target.
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "CounterAgent.h"
#include "LogCapture.h"
#include "MonotonicClock.h"
#include "RecordingTotals.h"
#include "SnmpIfMeter.h"
#include "SnmpTargetHarness.h"

#include <QThread>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {
constexpr double Rate = 2000000; // bytes per second, well below the row's 1 Gbit/s
// A sample compares two readings timed by the poller, each within a
// millisecond of the agent's own moment on a quiet machine (0.1 %) but up to
// tens of milliseconds on a loaded one; totals over several intervals are
// closer. Every fault these tests guard against is far outside both bounds.
constexpr double SampleTolerance = 0.05;
constexpr double TotalTolerance = 0.01;

class SnmpCounterRulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MonitoredTargetServices::setTotalsMaker(
            [](KTMetadataController *, const ConfigurationTargetRef &config, MonitoredTarget &) {
                return std::make_shared<RecordingTotals>(config);
            });
    }
    void TearDown() override { Configuration::set(Keys::SmoothingIntervals, QVariant()); }

    // A target of the agent's row, probed to health.
    std::shared_ptr<SnmpMonitoredTarget> makeTarget(int version, QVariantMap values = {})
    {
        values.insert(Keys::SnmpVersion, version);
        values.insert(Keys::InterfaceIndex, CounterAgent::Index);
        const auto target = SnmpTargetHarness::make(agent.host(), values);
        target->setClock([] { return MonotonicClock::nowNanoseconds(); });
        SnmpTargetHarness::probe(*target);
        return target;
    }
    static void pollTimes(MonitoredTarget &target, int count)
    {
        for (int i = 0; i < count; ++i) {
            QThread::msleep(800);
            SnmpTargetHarness::poll(target);
        }
    }
    // The rate samples, without the error sample a new target's first probe leaves.
    static std::vector<double> rates(const std::shared_ptr<GraphDataArray> &series)
    {
        std::vector<double> samples = SnmpTargetHarness::samples(series);
        while (!samples.empty() && samples.front() == -1.0)
            samples.erase(samples.begin());
        return samples;
    }
    static std::shared_ptr<RecordingTotals> totalsOf(const MonitoredTarget &target)
    {
        return std::dynamic_pointer_cast<RecordingTotals>(target.totals());
    }
    // What the totals counted in, and what the set rate gave over the
    // intervals they counted.
    static std::pair<double, double> countedIn(const MonitoredTarget &target, double rate)
    {
        double counted = 0, expected = 0;
        for (const CounterDeltas &d : totalsOf(target)->deltas())
            if (d.inBytes) {
                counted += double(*d.inBytes);
                expected += rate * double(d.elapsedNs) / 1e9;
            }
        return {counted, expected};
    }
    static qint64 historyIn(const MonitoredTarget &target)
    {
        qint64 sum = 0;
        for (const auto &added : SnmpTargetHarness::historyOf(target)->added)
            sum += added.in > 0 ? added.in : 0;
        return sum;
    }
    static int discontinuityLines(const LogCapture &log)
    {
        int lines = 0;
        for (const QString &line : log.systemLogLines())
            lines += line.contains(QStringLiteral(") Counter discontinuity")) ? 1 : 0;
        return lines;
    }

    SnmpTargetHarness harness;
    CounterAgent agent;
};
} // namespace

TEST_F(SnmpCounterRulesTest, A32BitFallNoWrapExplainsIsADiscontinuityNotFourGigabytes)
{
    ASSERT_TRUE(agent.start(1000000, 1000000, Rate, Rate));
    const auto target = makeTarget(0); // v1: the 32-bit ifTable counters
    ASSERT_FALSE(target->hasError()) << target->errorMessage().toStdString();
    LogCapture log;
    pollTimes(*target, 4);
    EXPECT_FALSE(target->snmpIfMeter()->supportsHighCapacityCounters());
    EXPECT_EQ(target->snmpIfMeter()->linkBitsPerSecond(), 1000000000u);
    // The agent's counters start again from nearly nothing: read as a wrap
    // that would be four gigabytes in a second on a 1 Gbit/s link.
    agent.setOctets(3000, 3000, Rate, Rate);
    pollTimes(*target, 4);
    SnmpTargetHarness::drain(*target);

    const std::vector<double> samples = rates(target->inDataArray());
    ASSERT_GE(samples.size(), 5u);
    for (double sample : samples)
        EXPECT_NEAR(sample, Rate, Rate * SampleTolerance);
    const auto [counted, expected] = countedIn(*target, Rate);
    EXPECT_NEAR(counted, expected, expected * TotalTolerance);
    EXPECT_LT(counted, 8 * Rate);
    EXPECT_EQ(historyIn(*target), qint64(counted)) << "the history gets what the totals get";
    EXPECT_EQ(discontinuityLines(log), 1) << log.lines().join('\n').toStdString();
}

TEST_F(SnmpCounterRulesTest, CountersWrapAt32And64BitsAndStayUnsignedAbove2To63)
{
    struct Case {
        const char *name;
        int version;
        quint64 start;
    } cases[] = {
        {"32-bit counters wrap at 2^32", 0, 0x100000000ull - quint64(2.5 * Rate)},
        {"64-bit counters wrap at 2^64", 1, 0ull - quint64(2.5 * Rate)},
        {"64-bit counters above 2^63", 1, (1ull << 63) + 12345},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(agent.start(c.start, c.start, Rate, Rate));
        const auto target = makeTarget(c.version);
        ASSERT_FALSE(target->hasError()) << target->errorMessage().toStdString();
        LogCapture log;
        pollTimes(*target, 8);
        EXPECT_EQ(target->snmpIfMeter()->supportsHighCapacityCounters(), c.version == 1);
        SnmpTargetHarness::drain(*target);
        const std::vector<double> samples = rates(target->outDataArray());
        ASSERT_GE(samples.size(), 6u) << "every interval after the priming ones gives a sample";
        for (double sample : samples)
            EXPECT_NEAR(sample, Rate, Rate * SampleTolerance);
        const auto [counted, expected] = countedIn(*target, Rate);
        EXPECT_NEAR(counted, expected, expected * TotalTolerance);
        EXPECT_GE(totalsOf(*target)->deltas().size(), 8);
        EXPECT_EQ(discontinuityLines(log), 0);
        agent.stop();
    }
}

TEST_F(SnmpCounterRulesTest, AnAgentRestartOrACounterDiscontinuityCountsNothing)
{
    struct Case {
        const char *name;
        int version;
        bool restart; // sysUpTime falls; otherwise ifCounterDiscontinuityTime moves
    } cases[] = {
        {"v1 agent restart", 0, true},
        {"v2c agent restart", 1, true},
        {"v2c counter discontinuity", 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(agent.start(500000000, 500000000, Rate, Rate));
        const auto target = makeTarget(c.version);
        ASSERT_FALSE(target->hasError()) << target->errorMessage().toStdString();
        LogCapture log;
        pollTimes(*target, 3);
        // Counters come back a little above where they were: within the
        // link's speed, so only the agent's own word tells the restart.
        if (c.restart)
            agent.set(QStringLiteral("sysUpTime"), {QStringLiteral("ticks"), 5, 100, 0, {}});
        else
            agent.set(QStringLiteral("ifCounterDiscontinuityTime"), {QStringLiteral("ticks"), 12345, 0, 0, {}});
        agent.setOctets(agent.valueNow(QStringLiteral("ifHCInOctets")) + 50000000,
                        agent.valueNow(QStringLiteral("ifHCOutOctets")) + 50000000, Rate, Rate);
        pollTimes(*target, 3);
        SnmpTargetHarness::drain(*target);
        const std::vector<double> samples = rates(target->inDataArray());
        ASSERT_GE(samples.size(), 3u);
        for (double sample : samples)
            EXPECT_NEAR(sample, Rate, Rate * SampleTolerance);
        const auto [counted, expected] = countedIn(*target, Rate);
        EXPECT_NEAR(counted, expected, expected * TotalTolerance);
        EXPECT_EQ(discontinuityLines(log), 1) << log.lines().join('\n').toStdString();
        agent.stop();
    }
}

TEST_F(SnmpCounterRulesTest, ZeroIsAReadingAndTheFirstSmoothedSamplesAreTheRate)
{
    // A fresh interface: both counters at 0, nothing sent at all.
    Configuration::set(Keys::SmoothingIntervals, QVariant()); // the default, 3
    // (An interface whose two counters both stand at 0 "appears inactive":
    // the probe takes the received bytes, grown by then, and 7 bytes sent.)
    ASSERT_TRUE(agent.start(0, 7, Rate, 0));
    const auto target = makeTarget(1);
    ASSERT_FALSE(target->hasError()) << target->errorMessage().toStdString();
    pollTimes(*target, 6);
    SnmpTargetHarness::drain(*target);

    const auto in = target->inDataArray();
    std::vector<double> smoothed = in->smoothedData();
    while (!smoothed.empty() && smoothed.front() == -1.0)
        smoothed.erase(smoothed.begin());
    ASSERT_GE(smoothed.size(), 4u);
    for (double sample : smoothed)
        EXPECT_NEAR(sample, Rate, Rate * SampleTolerance) << "smoothing averages the samples that exist";
    EXPECT_EQ(rates(target->outDataArray()), std::vector<double>(smoothed.size(), 0.0));

    // The first interval after start counts (the counter was 0, a reading).
    const QList<CounterDeltas> deltas = totalsOf(*target)->deltas();
    ASSERT_GE(deltas.size(), 2);
    EXPECT_TRUE(deltas.at(0).firstReading);
    ASSERT_TRUE(deltas.at(1).inBytes.has_value());
    EXPECT_NEAR(double(*deltas.at(1).inBytes), Rate * double(deltas.at(1).elapsedNs) / 1e9, Rate * SampleTolerance);
    EXPECT_EQ(deltas.at(1).outBytes, std::optional<quint64>(0)) << "equal readings count 0";
    const auto [counted, expected] = countedIn(*target, Rate);
    EXPECT_NEAR(counted, expected, expected * TotalTolerance);
    EXPECT_EQ(historyIn(*target), qint64(counted)) << "a direction that does not move does not stop the other";
}

TEST_F(SnmpCounterRulesTest, CountersThatStandAtZeroCountTheirFirstIntervalWhenTheyStart)
{
    // An idle interface: every counter at 0 for a few polls, then traffic.
    for (const int version : {0, 1}) {
        SCOPED_TRACE(version == 0 ? "v1" : "v2c");
        ASSERT_TRUE(agent.start(0, 0, 0, 0));
        const auto target = makeTarget(version);
        ASSERT_FALSE(target->hasError()) << target->errorMessage().toStdString();
        pollTimes(*target, 3);
        agent.setOctets(0, 0, Rate, Rate / 2);
        pollTimes(*target, 4);
        SnmpTargetHarness::drain(*target);
        // Everything the counter moved from its first reading (0) to its
        // last is counted: the first interval of traffic included.
        QList<CounterDeltas> deltas = totalsOf(*target)->deltas();
        deltas.removeIf([](const CounterDeltas &d) { return d.failed; });
        ASSERT_GE(deltas.size(), 6);
        quint64 counted = 0;
        for (const CounterDeltas &d : deltas)
            counted += d.inBytes.value_or(0);
        EXPECT_EQ(deltas.first().rawInBytes, 0u);
        EXPECT_GT(deltas.last().rawInBytes, quint64(Rate));
        EXPECT_EQ(counted, deltas.last().rawInBytes - deltas.first().rawInBytes);
        EXPECT_LT(target->status(), 3u) << "with traffic the interface no longer appears inactive";
        EXPECT_EQ(historyIn(*target), qint64(counted)) << "the history gets what the totals get";
        agent.stop();
    }
}

TEST_F(SnmpCounterRulesTest, AfterAnOutageEachRateDividesByTheTimeBetweenItsReadings)
{
    ASSERT_TRUE(agent.start(1000000000, 1000000000, Rate, Rate));
    // The default time-out: a request waits 2 s for each of its four tries.
    const auto target = makeTarget(1, {{Keys::SnmpTimeout, 2.0}});
    ASSERT_FALSE(target->hasError()) << target->errorMessage().toStdString();
    // The main window's ticks, once a second: a tick while the poll is still
    // waiting on the agent is skipped.
    const auto ticks = [&](int count, const std::function<void()> &midway = {}) {
        for (int i = 0; i < count; ++i) {
            target->update();
            QThread::msleep(500);
            if (midway && i == count - 1)
                midway();
            QThread::msleep(500);
        }
    };
    ticks(3);
    // 20 s without the agent; it comes back while a poll waits on its retries.
    ASSERT_TRUE(agent.setMasterPaused(true));
    ticks(20, [&] { ASSERT_TRUE(agent.setMasterPaused(false)); });
    ticks(5);
    SnmpTargetHarness::drain(*target);

    const std::vector<double> samples = SnmpTargetHarness::samples(target->inDataArray());
    const auto outage = std::find(samples.begin() + 1, samples.end(), -1.0);
    ASSERT_NE(outage, samples.end()) << "the outage shows";
    const auto back = std::find_if(outage, samples.end(), [](double s) { return s >= 0; });
    ASSERT_GE(samples.end() - back, 4) << "samples again after the agent came back";
    // A rate divided by the wrong time (the tick's, or the outage's) is off by
    // tens of percent; the agent's and the program's clocks part by a few
    // milliseconds a reading on a loaded machine.
    for (auto it = back; it != samples.end(); ++it)
        EXPECT_NEAR(*it, Rate, Rate * 0.01) << "sample " << (it - back) << " after the outage";
}
