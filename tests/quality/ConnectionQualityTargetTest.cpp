/*
 * Feeds made-up ping results into the monitors of connection-quality targets and sets their clock
 * by hand, so that samples, gaps and detected minimums come out exact. A result goes to a
 * ConnectionQuality monitor, which passes it to the targets listening to it; these turn it into a
 * microsecond sample in their data array and, somewhat later, into a history entry. The clock has
 * to be set before each result, as it dates the sample. Creation order matters too, because a
 * later target may share the monitor of an earlier one. One test uses real loopback echoes and the
 * normal clock instead.
 */
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "ConnectionQuality.h"
#include "ConnectionQualityDescriptionTransformer.h"
#include "ConnectionQualityMonitoredTarget.h"
#include "GraphDataArray.h"
#include "IcmpPingSummary.h"
#include "KTReachability.h"
#include "LogCapture.h"
#include "QualityKeys.h"
#include "QualityTestApp.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

using Target = ConnectionQualityMonitoredTarget;
using Mode = ConnectionQualityMonitoredTarget::MonitorMode;

namespace {
const QString Loopback = QStringLiteral("127.0.0.1");

// Calls the monitor's reply callback directly, with the monitor's own pinger as sender, so no
// packet or event loop is needed and the data array can be checked right after the call.
void answer(ConnectionQuality &monitor, double milliseconds)
{
    IcmpPingSummary summary;
    summary.status = IcmpPingSummary::Status::Success;
    // The summary counts in seconds: 5.0 ms becomes 0.005, which the target later stores as 5000
    // µs.
    summary.rtt = milliseconds / 1000.0;
    monitor.pingDidReceiveReply(monitor.pinger().get(), summary);
}

// Counterpart of answer() for a ping without reply. No round-trip time is set; the target records
// -1 for it.
void lose(ConnectionQuality &monitor)
{
    IcmpPingSummary summary;
    summary.status = IcmpPingSummary::Status::Timeout;
    monitor.pingDidTimeout(monitor.pinger().get(), summary);
}

// Returns by value, so a result kept in a variable does not grow with later samples.
std::vector<double> values(const Target &target) { return target.connectionQualityDataArray()->data(); }

// An invalid QVariant leaves the address key out of the map altogether, which is how router and
// provider hops are configured; a valid but empty string would still be stored.
QVariantMap single(const QVariant &what, const QVariant &hop, const QVariant &address)
{
    QVariantMap m{{QualityKeys::ConnectionQualityMonitorMode, 0}, {QualityKeys::ConnectionQualityMonitorWhat, what},
                  {QualityKeys::ConnectionQualityNthHop, hop}};
    if (address.isValid())
        m.insert(QualityKeys::ConnectionQualityMonitorAddress, address);
    return m;
}

// Starts from single() and overwrites its mode, since insert() replaces the value of an existing
// key.
QVariantMap dual(const QVariant &what, const QVariant &hop, const QVariant &address, const QVariant &what2,
                 const QVariant &hop2, const QVariant &address2)
{
    QVariantMap m = single(what, hop, address);
    m.insert(QualityKeys::ConnectionQualityMonitorMode, 1);
    m.insert(QualityKeys::ConnectionQualityMonitorWhat2, what2);
    m.insert(QualityKeys::ConnectionQualityNthHop2, hop2);
    if (address2.isValid())
        m.insert(QualityKeys::ConnectionQualityMonitorAddress2, address2);
    return m;
}
} // namespace

// Every test gets the kind registered, a metadata store, latency history
// stores, hop probes towards loopback only and a clock of its own.
class CqTarget : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Configuration::set(QualityKeys::ConnectionQualityTracerouteAddress, Loopback);
        Configuration::set(Keys::RefreshInterval, qint64(1000));
        Target::setMonitorTimeouts(0.2, 0.3);
        // Fixes the address shown for this computer, which would otherwise differ between machines
        // and break the comparison of descriptions.
        ConnectionQualityDescriptionTransformer::setLocalAddressProvider([] { return QStringLiteral("192.0.2.7"); });
    }
    void TearDown() override
    {
        // The provider is static state and would outlive the fixture, so it is taken back here.
        ConnectionQualityDescriptionTransformer::setLocalAddressProvider({});
        TestSupport::spin(20); // queued main-queue steps of the targets
    }

    // Adds the target to the app's list, where later targets can find its monitors. The clock is
    // replaced after that, so whatever the target does while being added still runs on its default
    // clock.
    std::shared_ptr<Target> make(QVariantMap values)
    {
        auto target = app->add(std::move(values));
        // The lambda keeps its own shared pointer to the clock, so a target that outlives the
        // fixture's member still reads valid memory.
        if (target)
            target->setClock([c = clock] { return c->load(); });
        return target;
    }
    // Milliseconds in, nanoseconds stored: at(2990) sets 2990000000.
    void at(quint64 milliseconds) { clock->store(milliseconds * 1000000ull); }

    std::unique_ptr<QualityTestApp> app = std::make_unique<QualityTestApp>();
    // Atomic, so a target may read the time on another thread while the test changes it. It starts
    // at one second.
    std::shared_ptr<std::atomic<quint64>> clock = std::make_shared<std::atomic<quint64>>(1000000000ull);
};

TEST(CqTargetMode, OnlyAValueReadingAsOneIsDual)
{
    // The two forms of 2 show that the mode is not a truth test: a non-zero value is not enough,
    // and unreadable text or a missing value falls back to single.
    const struct { QVariant value; Mode mode; } cases[] = {
        {QVariant(), Mode::Single},
        {0, Mode::Single},
        {2, Mode::Single},
        {QStringLiteral("dual"), Mode::Single},
        {QStringLiteral("2"), Mode::Single},
        {1, Mode::Dual},
        {qint64(1), Mode::Dual},
        {1.0, Mode::Dual},
        {QStringLiteral("1"), Mode::Dual},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Target::monitorModeFromValue(c.value), c.mode) << c.value.toString().toStdString();
}

TEST_F(CqTarget, BuildsOneOrTwoMonitorsFromTheStoredConfiguration)
{
    auto target = make(single(2, 2, Loopback));
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->connectionQuality());
    EXPECT_FALSE(target->connectionQuality2());
    EXPECT_EQ(target->monitorMode(), Mode::Single);
    EXPECT_EQ(target->connectionQuality()->monitorAddress(), Loopback);
    EXPECT_TRUE(target->isReady());
    EXPECT_EQ(target->targetNetworkAddress(), Loopback);
    // Reachability is set up some time after the target itself, so it has to be awaited, unlike
    // the monitor above.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return target->reachability() != nullptr; }, 2000));
    EXPECT_EQ(target->reachability()->targetHostname(), Loopback);
    EXPECT_EQ(target->dataArray(Keys::DataArrayConnectionQuality)->dataType(), quint64(GraphDataArray::Latency));
    // Automatic trimming is off in the array, yet its length stays bounded;
    // LatencySeriesStayWithinTheirWindow checks that.
    EXPECT_FALSE(target->dataArray(Keys::DataArrayConnectionQuality)->autoTrim());
    // The second array exists in single mode too, so callers need not check the mode before asking
    // for it.
    EXPECT_TRUE(target->dataArray(Keys::DataArrayConnectionQuality2));

    // Dual: the router (found by the hop probe, here loopback) and a given address.
    auto both = make(dual(0, 2, QVariant(), 2, 2, Loopback));
    ASSERT_TRUE(both->connectionQuality());
    ASSERT_TRUE(both->connectionQuality2());
    EXPECT_EQ(both->monitorMode(), Mode::Dual);
    EXPECT_EQ(both->connectionQuality()->monitorAddress(), Loopback);
    EXPECT_TRUE(both->isReady());

    // Back to single mode: the second slot is emptied.
    auto config = both->configuration();
    config->setValue(QualityKeys::ConnectionQualityMonitorMode, 0);
    // Monitors are dropped before the new configuration is applied, so the empty second slot below
    // comes from the rebuild in single mode.
    both->destroy();
    both->setConfiguration(config);
    // Applying a configuration continues on the update queue. Running an empty block there waits
    // for the work queued before it; without that the checks would race with it.
    both->updateQueue().sync([] {});
    EXPECT_TRUE(both->connectionQuality());
    EXPECT_FALSE(both->connectionQuality2());

    // Disabled: no monitors at all.
    config->setValue(TargetKeys::TargetEnabled, false);
    both->setConfiguration(config);
    both->updateQueue().sync([] {});
    EXPECT_FALSE(both->connectionQuality());
    EXPECT_FALSE(both->isReady());
}

TEST_F(CqTarget, SharesEqualMonitorsOfEarlierEnabledTargetsAndListensToThem)
{
    auto disabled = make(single(2, 2, Loopback));
    // Disabled after creation, so it does hold an equal monitor and stands first in the list. The
    // search must pass over it because of the flag, not for lack of a monitor.
    disabled->configuration()->setValue(TargetKeys::TargetEnabled, false);
    auto first = make(single(2, 2, Loopback));
    // A target of another kind in the same list: the search for monitors has to step over entries
    // that have none.
    auto other = MonitoredTarget::adopt(std::make_unique<MonitoredTarget>());
    other->setConfiguration(ConfigurationTarget::create({{TargetKeys::TargetType, TargetKeys::TypeSnmp},
                                                         {TargetKeys::TargetEnabled, true}}));
    app->targets.append(other);
    auto pair = make(dual(1, 2, QVariant(), 2, 2, QStringLiteral("127.0.0.2")));
    auto second = make(single(2, 2, Loopback));
    // Hop 9 against hop 2 does not prevent sharing, because the hop number plays no part in
    // comparing monitors of a given address.
    auto near = make(dual(2, 9, Loopback, 2, 9, QStringLiteral("127.0.0.2")));
    // Both resolve to loopback, so the inequality checked below shows that the configured values
    // are compared and not the addresses found.
    auto routerHop3 = make(single(0, 3, QVariant()));
    auto routerHop2 = make(single(0, 2, QVariant()));

    // The first enabled target with an equal monitor wins, disabled ones never do.
    EXPECT_EQ(second->connectionQuality(), first->connectionQuality());
    EXPECT_NE(first->connectionQuality(), disabled->connectionQuality());
    // The target that created the monitor is not counted as an observer, only those that joined
    // it.
    EXPECT_EQ(first->connectionQuality()->observerCount(), 2u); // "second" and "near"
    // A target's first monitor is preferred to its second; the second is shared too.
    EXPECT_EQ(near->connectionQuality(), first->connectionQuality());
    EXPECT_EQ(near->connectionQuality2(), pair->connectionQuality2());
    // The router with different hop numbers: two monitors.
    EXPECT_NE(routerHop3->connectionQuality(), routerHop2->connectionQuality());

    // A target without a list of earlier targets (the assistant's preview) never shares.
    auto preview = MonitoredTarget::adopt(std::make_unique<Target>());
    preview->setConfiguration(ConfigurationTarget::create(
        [] { QVariantMap m = single(2, 2, QStringLiteral("127.0.0.1")); m.insert(TargetKeys::TargetType, TargetKeys::TypeConnectionQuality); m.insert(TargetKeys::TargetEnabled, true); return m; }()));
    preview->updateQueue().sync([] {});
    auto previewTarget = std::static_pointer_cast<Target>(preview);
    EXPECT_NE(previewTarget->connectionQuality(), first->connectionQuality());
    // The configuration equals one in use, but without a list of earlier targets there is nothing
    // to search.
    EXPECT_EQ(previewTarget->findExisting(first->connectionQuality()->config()), nullptr);
    // Nor does a target find its own monitors.
    EXPECT_EQ(first->findExisting(first->connectionQuality()->config()), nullptr);

    // Answers of the shared monitor fill every series that uses it.
    for (quint64 t = 1; t <= 3; ++t) {
        at(t * 1000);
        answer(*first->connectionQuality(), 5.0);
    }
    EXPECT_EQ(values(*first).size(), 2u);
    EXPECT_EQ(values(*second).size(), 2u);

    // Dropping a shared monitor stops its answers reaching the target.
    second->destroy();
    EXPECT_EQ(first->connectionQuality()->observerCount(), 1u);
    answer(*first->connectionQuality(), 5.0);
    EXPECT_EQ(values(*second).size(), 2u);
    preview->destroy();
}

TEST_F(CqTarget, EchoesThroughLoopbackFillTheSeries)
{
    auto target = make(single(2, 2, Loopback));
    // An empty function removes the test clock. Real echoes need time that advances, or their
    // samples would all carry the same moment.
    target->setClock({});
    Configuration::set(Keys::RefreshInterval, qint64(100));
    auto sharing = make(single(2, 2, Loopback));
    sharing->setClock({});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return target->isReady(); }, 2000));
    // Just this target is polled. The other one fills its series purely by listening to the shared
    // monitor.
    target->update();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return values(*target).size() >= 3 && values(*sharing).size() >= 3; }, 5000));
    for (double v : values(*target)) {
        // Strictly positive, so a single lost echo, stored as -1, fails the test. The upper bound
        // is 200 ms.
        EXPECT_GT(v, 0);
        EXPECT_LT(v, 200000);
    }
    // History is written after the data array, so three samples in the array do not mean three
    // entries here yet.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QualityTestApp::historyOf(*target)->snapshot().size() >= 3; }, 2000));
    EXPECT_EQ(QualityTestApp::historyOf(*target)->snapshot().first().first, qint64(values(*target).front()));
    target->destroy();
    sharing->destroy();
}

TEST_F(CqTarget, SingleAnswersBecomeMicrosecondSamples)
{
    auto target = make(single(2, 2, Loopback));
    auto monitor = target->connectionQuality();
    at(1000);
    // The first answer has no predecessor to measure an interval from, so it stores its time and
    // adds neither a sample nor a history entry.
    answer(*monitor, 7.0); // primes only
    EXPECT_TRUE(values(*target).empty());
    EXPECT_EQ(target->previousSampleAbsoluteTimeNano(), 1000000000ull);

    // The seconds column is the whole seconds since the previous sample, fractions dropped: 2000
    // to 2990 ms gives 0, 2990 to 4000 gives 1, 4000 to 7500 gives 3. Values are cut to whole
    // microseconds, so 2.0005 ms becomes 2000. A loss gives -1 and still counts as a sample for
    // the next interval.
    const struct { double ms; bool lost; quint64 at; qint64 sample; qint64 seconds; } cases[] = {
        {0.4, false, 2000, 400, 1},
        {2.0005, false, 2990, 2000, 0},
        {0, true, 4000, -1, 1},
        {12.9, false, 7500, 12900, 3},
    };
    std::vector<double> expected;
    QList<std::pair<qint64, qint64>> history;
    for (const auto &c : cases) {
        at(c.at);
        if (c.lost)
            lose(*monitor);
        else
            answer(*monitor, c.ms);
        expected.push_back(double(c.sample));
        history.append({c.sample, c.seconds});
    }
    EXPECT_EQ(values(*target), expected);
    // Timestamps are nanoseconds, hence the factor of a million on 7500 ms.
    EXPECT_EQ(target->connectionQualityDataArray()->timestamps().back(), 7500.0 * 1e6);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QualityTestApp::historyOf(*target)->snapshot().size() == 4; }, 2000));
    EXPECT_EQ(QualityTestApp::historyOf(*target)->snapshot(), history);
}

TEST_F(CqTarget, DualSamplesAreFarMinusNear)
{
    auto target = make(dual(2, 2, Loopback, 2, 2, QStringLiteral("127.0.0.2")));
    auto nearMonitor = target->connectionQuality();
    auto farMonitor = target->connectionQuality2();
    at(1000);
    // Priming takes an answer of the far monitor, the one whose results produce samples in dual
    // mode.
    answer(*farMonitor, 1.0); // primes
    // The far result makes the sample from the latest near one: 30.5 - 12.0 ms is 18500 µs. 30.0 -
    // 40.0 would be negative and becomes 0. A lost near ping counts as zero, leaving the full
    // 30500. A lost far ping gives -1 whatever the near value was.
    const struct { std::optional<double> near; std::optional<double> far; qint64 sample; } cases[] = {
        {12.0, 30.5, 18500},
        {40.0, 30.0, 0},
        {std::nullopt, 30.5, 30500},
        {10.0, std::nullopt, -1},
    };
    quint64 t = 1000;
    std::vector<double> expected;
    for (const auto &c : cases) {
        t += 1000;
        at(t);
        // The near result comes first in each round, since the far one that follows is compared
        // with it.
        if (c.near)
            answer(*nearMonitor, *c.near);
        else
            lose(*nearMonitor);
        EXPECT_EQ(values(*target).size(), expected.size()) << "a near answer never adds a sample";
        if (c.far)
            answer(*farMonitor, *c.far);
        else
            lose(*farMonitor);
        expected.push_back(double(c.sample));
    }
    EXPECT_EQ(values(*target), expected);

    // Both monitors at one address: every answer counts as near.
    auto same = make(dual(2, 2, QStringLiteral("127.0.0.9"), 2, 3, QStringLiteral("127.0.0.9")));
    // Three answers would leave two samples if they counted as far, so an empty series proves the
    // point.
    for (int i = 0; i < 3; ++i) {
        at(t += 1000);
        answer(*same->connectionQuality2(), 3.0);
    }
    EXPECT_TRUE(values(*same).empty());
}

TEST_F(CqTarget, GapsLongerThanThirtyIntervalsAreFilledWithErrorSamples)
{
    LogCapture log;
    auto target = make(single(2, 2, Loopback));
    // The description is the prefix of the log line checked below, so it must be set before the
    // gap occurs.
    target->configuration()->setValue(Keys::TargetDescription, QStringLiteral("Gap"));
    auto monitor = target->connectionQuality();
    at(1000);
    answer(*monitor, 5.0);
    at(2000);
    answer(*monitor, 5.0);
    // 32000 - 2000 is 30000 ms, and the limit of 30 times the 1000 ms interval has to be exceeded,
    // not just reached. So one ordinary sample is added and no filler.
    at(32000); // exactly thirty intervals
    answer(*monitor, 5.0);
    EXPECT_EQ(values(*target), (std::vector<double>{5000, 5000}));
    // 62001 - 32000 is 30001 ms, which is over the limit: 30 fillers of -1 go in first and the
    // real answer after them, making 2 + 30 + 1 values.
    at(62001); // one millisecond more
    answer(*monitor, 6.0);
    const std::vector<double> v = values(*target);
    ASSERT_EQ(v.size(), 2u + 30u + 1u);
    EXPECT_EQ(std::count(v.begin(), v.end(), -1.0), 30);
    EXPECT_EQ(v.back(), 6000);
    EXPECT_TRUE(log.contains(QStringLiteral("Gap Anomolous delay (30001 ms) between previous poll and this one - filling error values")));

    // In dual mode a near answer after a long gap fills the gap but adds no sample.
    auto pair = make(dual(2, 2, QStringLiteral("127.0.0.3"), 2, 2, QStringLiteral("127.0.0.2")));
    at(70000);
    answer(*pair->connectionQuality2(), 5.0);
    at(71000);
    // The near monitor has not answered yet, so this far answer is stored in full as 5000.
    answer(*pair->connectionQuality2(), 5.0);
    // 49000 ms after the last sample. The near value of 2.0 ms must not appear in the series; the
    // number of fillers is left open and they are just required to be -1.
    at(120000);
    answer(*pair->connectionQuality(), 2.0);
    const std::vector<double> d = values(*pair);
    ASSERT_GT(d.size(), 1u);
    EXPECT_EQ(d.front(), 5000);
    EXPECT_TRUE(std::all_of(d.begin() + 1, d.end(), [](double x) { return x == -1; }));
}

TEST_F(CqTarget, LatencySeriesStayWithinTheirWindow)
{
    // The map is built by a lambda called on the spot. The history length is itself a map of label
    // and value, here one minute.
    auto windowed = make([] {
        QVariantMap m = single(2, 2, QStringLiteral("127.0.0.4"));
        m.insert(Keys::GraphHistoryLength, QVariantMap{{QStringLiteral("label"), QStringLiteral("1 minute")}, {QStringLiteral("value"), 1}});
        return m;
    }());
    auto counted = make(single(2, 2, QStringLiteral("127.0.0.5")));
    // One answer per second; the first primes, so 999 samples reach each series before trimming.
    for (quint64 s = 1; s <= 1000; ++s) {
        at(s * 1000);
        answer(*windowed->connectionQuality(), 3.0);
        answer(*counted->connectionQuality(), 3.0);
    }
    const auto w = windowed->connectionQualityDataArray();
    EXPECT_LE(w->data().size(), 70u);
    EXPECT_GE(w->data().size(), 60u);
    // The span is in nanoseconds, 64 s at most. At one sample per second this is tighter than the
    // count limit of 70 above.
    EXPECT_LE(w->timestamps().back() - w->timestamps().front(), 61e9 + 3e9);
    // Without a history length the series is limited by count. The exact figure is pinned, so a
    // change to when or how much is trimmed shows up here.
    EXPECT_EQ(counted->connectionQualityDataArray()->data().size(), 382u);
}

TEST_F(CqTarget, DetectedMinimumOnlyFallsAndSurvivesInTheStore)
{
    auto target = make(single(2, 2, Loopback));
    const auto config = target->configuration();
    // With the reset-on-start option on, applying a configuration forgets the detected minimum.
    auto resetting = make([] {
        QVariantMap m = single(2, 2, QStringLiteral("127.0.0.6"));
        m.insert(TargetKeys::MinimumLatencyResetOnStartup, true);
        m.insert(Keys::ConnectionQualityMinimumLatency, 0);
        return m;
    }());
    // -1 means that no minimum has been detected yet. The reset writes it as a 64-bit integer and
    // flags the write as immediate.
    EXPECT_EQ(app->metadata.get(QualityKeys::MD_DetectedMinimumLatency, resetting->configuration()), QVariant(qint64(-1)));
    EXPECT_TRUE(app->metadata.lastImmediate);
    EXPECT_EQ(resetting->autoMinimumLatencyMicrosecond(), -1.0);

    // Nothing stored under the key: nothing changes.
    target->updateAutoMinimumLatencyMicroseconds(5000);
    EXPECT_FALSE(app->metadata.get(QualityKeys::MD_DetectedMinimumLatency, config).isValid());
    EXPECT_FALSE(target->autoMinimumLatencyMicrosecond());

    // A stored -1 or 0 counts as "none yet", so the first average above 100 µs replaces it even
    // though it is larger: 0 becomes 7000. A real minimum is replaced by a lower average alone:
    // 5000 stays against 6000 and gives way to 4500.
    const struct { qint64 stored; qint64 average; qint64 storedAfter; double property; } cases[] = {
        {-1, 100, -1, -1},    // 100 µs or less never counts
        {-1, 101, 101, 101},
        {5000, 6000, 5000, 5000},
        {5000, 4500, 4500, 4500},
        {0, 7000, 7000, 7000},
    };
    for (const auto &c : cases) {
        app->metadata.set(QualityKeys::MD_DetectedMinimumLatency, c.stored, config, true);
        // Put back to -1 each time, so that 5000 in the third case proves the stored value is
        // loaded into the property even when the average is not lower.
        target->setAutoMinimumLatencyMicrosecond(-1.0);
        target->updateAutoMinimumLatencyMicroseconds(c.average);
        EXPECT_EQ(app->metadata.get(QualityKeys::MD_DetectedMinimumLatency, config).toLongLong(), c.storedAfter) << c.average;
        EXPECT_EQ(target->autoMinimumLatencyMicrosecond(), c.property) << c.average;
    }
    // The last case did write 7000, and unlike the reset above that write is not flagged as
    // immediate.
    EXPECT_FALSE(app->metadata.lastImmediate);

    // Driven by answers: ten samples only load the stored value, the eleventh averages.
    app->metadata.set(QualityKeys::MD_DetectedMinimumLatency, qint64(-1), resetting->configuration(), true);
    auto monitor = resetting->connectionQuality();
    // Eleven answers, the first of which primes, leave ten samples. That is one short of the
    // number from which an average is taken, so the property still shows the stored -1.
    for (quint64 i = 0; i <= 10; ++i) {
        at(1000 + i * 1000);
        answer(*monitor, 20.0);
    }
    // The history must hold the ten entries before the next answer is sent, because it fills
    // asynchronously.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QualityTestApp::historyOf(*resetting)->snapshot().size() == 10; }, 2000));
    EXPECT_EQ(resetting->autoMinimumLatencyMicrosecond(), -1.0);
    // Nine seconds after the previous answer, within the limit of thirty intervals, so no fillers
    // get into the average.
    at(20000);
    answer(*monitor, 20.0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return resetting->autoMinimumLatencyMicrosecond() == 20000.0; }, 2000));
    EXPECT_EQ(app->metadata.get(QualityKeys::MD_DetectedMinimumLatency, resetting->configuration()).toLongLong(), 20000);
    // The configured minimum is 0, which makes the detected value the one in effect.
    EXPECT_EQ(resetting->minimumLatencyMicroseconds(), 20000);

    // A reset writes -1 at once; the automatic minimum is the 4 ms floor until the next average.
    resetting->resetMinimumLatency();
    EXPECT_EQ(resetting->minimumLatencyMicroseconds(), 4000);
}

TEST_F(CqTarget, StatusAndMessagesFollowTheMonitorThatCounts)
{
    const QString noRoute = QStringLiteral("The operation couldn\u2019t be completed. No route to host");
    // For both monitors, no value means not answered yet, an empty string means the last ping
    // succeeded and text is an error. In single mode "near" is the sole monitor.
    struct Case {
        const char *name;
        bool dualMode;
        std::optional<QString> near;
        std::optional<QString> far;
        quint64 status;
        QString message;
        bool error;
    };
    // In dual mode the far monitor decides: a near error alone leaves status 1 and "OK". A far
    // error alone is marked "(Far)", and when both fail the two texts are joined, near first. A
    // monitor that has not answered yet is "(unknown)" but no error.
    const Case cases[] = {
        {"single, not yet answered", false, std::nullopt, std::nullopt, 1, QStringLiteral("(unknown)"), false},
        {"single, answering", false, QString(), std::nullopt, 1, QStringLiteral("OK"), false},
        {"single, timeout", false, QStringLiteral("Timeout"), std::nullopt, 5, QStringLiteral("Timeout"), true},
        {"dual, not yet answered", true, QString(), std::nullopt, 1, QStringLiteral("(unknown)"), false},
        {"dual, near error only", true, QStringLiteral("Timeout"), QString(), 1, QStringLiteral("OK"), false},
        {"dual, far error only", true, QString(), QStringLiteral("Timeout"), 5, QStringLiteral("Timeout (Far)"), true},
        {"dual, both errors", true, noRoute, QStringLiteral("Timeout"), 5, noRoute + QStringLiteral(" and Timeout"), true},
    };
    for (const Case &c : cases) {
        auto target = make(c.dualMode ? dual(2, 2, Loopback, 2, 2, QStringLiteral("127.0.0.2")) : single(2, 2, Loopback));
        target->connectionQuality()->setErrorString(c.near);
        if (c.dualMode)
            target->connectionQuality2()->setErrorString(c.far);
        EXPECT_EQ(target->status(), c.status) << c.name;
        EXPECT_EQ(target->errorMessage(), c.message) << c.name;
        EXPECT_EQ(target->hasError(), c.error) << c.name;
        // Ready means that the monitors have an address to ping, so it holds during errors and
        // before the first answer.
        EXPECT_TRUE(target->isReady()) << c.name;
        EXPECT_FALSE(target->isInitialising()) << c.name;
        // Removes the monitors but leaves the configuration enabled, so the target goes back to
        // its starting state and the earlier error text must not linger.
        target->destroy();
        // Missing monitors: starting, not ready, never in error.
        EXPECT_EQ(target->status(), 1u) << c.name;
        EXPECT_EQ(target->errorMessage(), QStringLiteral("Starting...")) << c.name;
        EXPECT_FALSE(target->hasError()) << c.name;
        EXPECT_FALSE(target->isReady()) << c.name;
        EXPECT_TRUE(target->isInitialising()) << c.name;
        EXPECT_FALSE(target->isUnreachable()) << c.name;
    }

    // Disabled, whatever the monitors.
    auto off = make(single(2, 2, Loopback));
    off->connectionQuality()->setErrorString(QStringLiteral("Timeout"));
    // Changed in the configuration without applying it again: status, message and visibility read
    // the flag on each call, and it outranks the timeout set just before.
    off->configuration()->setValue(TargetKeys::TargetEnabled, false);
    EXPECT_EQ(off->status(), 7u);
    EXPECT_EQ(off->errorMessage(), QStringLiteral("Disabled"));
    EXPECT_FALSE(off->isVisible());

    // An address that cannot be pinged: not ready, so not visible, and the poll only says so.
    LogCapture log;
    auto unready = make([] { QVariantMap m = single(2, 2, QString()); m.insert(Keys::TargetDescription, QStringLiteral("Nowhere")); return m; }());
    EXPECT_FALSE(unready->isReady());
    EXPECT_TRUE(unready->isInitialising());
    EXPECT_FALSE(unready->isVisible());
    unready->update();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.contains(QStringLiteral("Nowhere isn't ready yet.")); }, 2000));
}

TEST_F(CqTarget, HiddenWhileUnreachableOnlyWhenAskedTo)
{
    const QString noRoute = QStringLiteral("The operation couldn\u2019t be completed. No route to host");
    // Being unreachable is reported with either setting; the option decides merely whether that
    // hides the target.
    for (const bool hide : {true, false}) {
        auto target = make([hide] { QVariantMap m = single(2, 2, Loopback); m.insert(TargetKeys::HideIfUnreachable, hide); return m; }());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return target->reachability() != nullptr; }, 2000));
        EXPECT_FALSE(target->isUnreachable());
        EXPECT_TRUE(target->isVisible());
        // The monitor's error text alone makes the target unreachable here, although loopback
        // itself still has a route. Clearing the text brings the target back without any further
        // step.
        target->connectionQuality()->setErrorString(noRoute);
        EXPECT_TRUE(target->isUnreachable());
        EXPECT_EQ(target->isVisible(), !hide);
        target->connectionQuality()->setErrorString(QString());
        EXPECT_TRUE(target->isVisible());
        // The error has just been cleared, so this option hides the target on its own, independent
        // of reachability.
        target->configuration()->setValue(TargetKeys::HideAlways, true);
        EXPECT_FALSE(target->isVisible());
    }
}

TEST_F(CqTarget, NamesAndDescriptionsOfThePath)
{
    struct Case { QVariantMap config; QString prefix; QString detailed; };
    // A single router target is described from this computer to the router, while other single
    // targets name just their destination. In dual mode the text runs from near to far, except
    // that a router as the far end is left out. Hop numbers are the configured ones, even though
    // the fixture makes each hop resolve to loopback. With the mode stored as text the prefix is
    // empty, but the detailed text is still the dual one.
    const Case cases[] = {
        {single(0, 2, QVariant()), QStringLiteral("This computer"), QStringLiteral("This computer (192.0.2.7) to Router (127.0.0.1)")},
        {single(1, 3, QVariant()), QStringLiteral("ISP"), QStringLiteral("ISP Hop #3 (127.0.0.1)")},
        {single(2, 2, Loopback), QStringLiteral("Specific address"), QStringLiteral("Internet (127.0.0.1)")},
        {dual(0, 2, QVariant(), 1, 4, QVariant()), QStringLiteral("Router"), QStringLiteral("Router (127.0.0.1) to ISP Hop #4 (127.0.0.1)")},
        {dual(1, 2, QVariant(), 2, 2, QStringLiteral("127.0.0.2")), QStringLiteral("ISP"), QStringLiteral("ISP Hop #2 (127.0.0.1) to Internet (127.0.0.2)")},
        {dual(2, 2, Loopback, 0, 2, QVariant()), QStringLiteral("Specific address"), QStringLiteral("Internet (127.0.0.1)")},
        {[] { QVariantMap m = dual(0, 2, QVariant(), 1, 2, QVariant()); m.insert(QualityKeys::ConnectionQualityMonitorMode, QStringLiteral("1")); return m; }(),
         QString(), QStringLiteral("Router (127.0.0.1) to ISP Hop #2 (127.0.0.1)")},
    };
    for (const Case &c : cases) {
        auto target = make(c.config);
        EXPECT_EQ(target->detailedDescriptionPrefix(), c.prefix) << c.detailed.toStdString();
        EXPECT_EQ(target->detailedDescription(), c.detailed) << c.detailed.toStdString();
        EXPECT_EQ(target->description(), c.detailed) << "no TargetDescription: the detailed text";
        target->configuration()->setValue(Keys::TargetDescription, QString(QLatin1String("")));
        EXPECT_EQ(target->description(), QString(QLatin1String(""))) << "an empty description stays empty";
    }
    // Mode stored as text reading 1 runs dual.
    EXPECT_EQ(app->targets.constLast()->configuration()->value(QualityKeys::ConnectionQualityMonitorMode), QVariant(QStringLiteral("1")));
    EXPECT_EQ(std::static_pointer_cast<Target>(app->targets.constLast())->monitorMode(), Mode::Dual);

    // Addresses still unknown, and a disabled target.
    auto unknown = make(single(2, 2, QVariant()));
    // Without monitors there is no address to show. An enabled target is then described as
    // resolving, a disabled one as not available.
    unknown->destroy();
    EXPECT_EQ(unknown->detailedDescription(), QStringLiteral("Internet (resolving...)"));
    unknown->configuration()->setValue(TargetKeys::TargetEnabled, false);
    EXPECT_EQ(unknown->detailedDescription(), QStringLiteral("Internet (n/a)"));
    // An identifier that matches no target gives an empty text, not an error.
    EXPECT_EQ(ConnectionQualityDescriptionTransformer::transformedValue(QStringLiteral("no-such-target")), QString(QLatin1String("")));
}

TEST_F(CqTarget, PathChangesRestartOnlyDiscoveredHops)
{
    LogCapture log;
    auto given = make(single(2, 2, Loopback));
    given->configuration()->setValue(Keys::TargetDescription, QStringLiteral("Given"));
    auto router = make(single(0, 2, QVariant()));
    router->configuration()->setValue(Keys::TargetDescription, QStringLiteral("Router"));
    ASSERT_TRUE(router->isReady());
    // The router is looked up at hop 1 although hop 2 is configured; the configured number matters
    // for provider hops.
    const QString routerLookup = QStringLiteral("Router: Sending traceroute request for hop number 1");
    // Creating the router target has already logged a lookup, so the test waits for the count to
    // rise instead of for the line to appear.
    const int routerLookups = log.count(routerLookup);
    // The list may contain null entries, and the given address and the router are passed together
    // to show that they are treated differently.
    Target::processNetworkPathChanges({given->connectionQuality(), router->connectionQuality(), nullptr});
    EXPECT_FALSE(log.contains(QStringLiteral("Given: reinitting")));
    EXPECT_TRUE(log.contains(QStringLiteral("Router: reinitting")));
    EXPECT_TRUE(given->isReady());
    // The discovered hop is looked up again (at once here: the ping time-out
    // is under a second), and the router is ready with it afterwards.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.count(routerLookup) > routerLookups; }, 3000))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    // A restart drops the discovered address, so readiness has to be awaited again before the
    // address can be compared.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return router->isReady(); }, 3000));
    EXPECT_EQ(router->connectionQuality()->monitorAddress(), Loopback);
}
