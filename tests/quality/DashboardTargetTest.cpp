/*
 * Drives a DashboardTarget over one or more monitored targets and checks the latency, jitter,
 * colour, glyph and texts it derives from them. Samples go straight into the members' series and
 * update() then pulls the newest ones into the hop, while errors and the enabled flag are set on
 * the members and show in the hop without an update. A hop with one member reads that member's
 * series; a hop with several keeps its own, timed by a clock the test can replace. Settings go
 * through the static Configuration, so the fixture sets those it relies on before each test.
 */
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "ConnectionQuality.h"
#include "DashboardIconGlyphs.h"
#include "DashboardTarget.h"
#include "GraphDataArray.h"
#include "LogCapture.h"
#include "QualityKeys.h"
#include "QualityTestApp.h"

#include <atomic>
#include <gtest/gtest.h>

using Target = ConnectionQualityMonitoredTarget;

// Hop members are real connection-quality targets on loopback addresses; their
// series are filled directly so the newest values are the test's.
class Hop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A refresh interval of one second matches the step between samples in fill() and the
        // clock steps in the tests, so one step is one interval. With smoothing at 0, the latest
        // latency is the newest sample itself.
        Configuration::set(Keys::RefreshInterval, qint64(1000));
        Configuration::set(Keys::SmoothingIntervals, qint64(0));
    }
    void TearDown() override { Configuration::set(Keys::SmoothingIntervals, QVariant()); }

    std::shared_ptr<Target> member(const QString &address, QVariantMap extra = {})
    {
        // The limits are in milliseconds, but the hop does not hand them back as a plain
        // conversion: later tests expect 4000 microseconds for the minimum of 2 and 80000 for the
        // slight limit of 76.
        QVariantMap m{{QualityKeys::ConnectionQualityMonitorMode, 0},
                      {QualityKeys::ConnectionQualityMonitorWhat, 2},
                      {QualityKeys::ConnectionQualityMonitorAddress, address},
                      {Keys::ConnectionQualityMinimumLatency, 2},
                      {Keys::ConnectionQualitySlightCongestionLatency, 76.0},
                      {Keys::ConnectionQualityHeavyCongestionLatency, 125.0}};
        // insert() replaces the value of an existing key, so a test can override a default as well
        // as add a setting.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            m.insert(it.key(), it.value());
        return app.add(m);
    }
    static void fill(const Target &target, std::initializer_list<qint64> values)
    {
        const auto series = target.connectionQualityDataArray();
        // Times continue from the last sample of the series, so a second fill() stays in order. In
        // an empty series the first sample is at one second.
        quint64 t = series->timestamps().empty() ? 0 : quint64(series->timestamps().back());
        for (qint64 v : values) {
            t += 1000000000ull;
            series->add(v, false, &t, &t, 1.0);
        }
    }
    // Puts the member in the state of one whose pings are answered, without waiting for a reply.
    static void answering(const Target &target) { target.connectionQuality()->setErrorString(QString()); }

    QualityTestApp app;
};

TEST_F(Hop, OneMemberHopReadsTheMembersSeries)
{
    auto t = member(QStringLiteral("127.0.0.1"), {{Keys::TargetDescription, QStringLiteral("ISP to Example Latency")}});
    DashboardTarget hop({t});
    EXPECT_FALSE(hop.multiTarget());
    // The very same series object, not a copy: samples filled into the member are at once the
    // hop's data.
    EXPECT_EQ(hop.dataArray(), t->connectionQualityDataArray());
    // The name is cut out of the "ISP to ... Latency" pattern; a description without it, such as
    // "Plain" below, is used whole.
    EXPECT_EQ(hop.shortName(), QStringLiteral("Example"));
    fill(*t, {10000, 12000, 14000});
    hop.update();
    EXPECT_EQ(hop.latestLatencyMicroseconds(), 14000);
    EXPECT_EQ(hop.latestJitterMicroseconds(), 2000);
    // Stays 0 after an update, because a hop with one member records no series of its own and
    // needs no time of the last record.
    EXPECT_EQ(hop.previousUpdateAbsoluteTimeNano(), 0u);
    EXPECT_EQ(hop.firstMonitorAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(hop.secondMonitorAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(hop.detailedDescription(), QStringLiteral("Internet (127.0.0.1)"));

    auto plain = member(QStringLiteral("127.0.0.2"), {{Keys::TargetDescription, QStringLiteral("Plain")}});
    hop.setMonitoredTargets({plain});
    EXPECT_EQ(hop.latestLatencyMicroseconds(), 0) << "replacing the members resets";
    EXPECT_EQ(hop.latestJitterMicroseconds(), 2000) << "the jitter is kept";
    EXPECT_EQ(hop.shortName(), QStringLiteral("Plain"));
}

TEST_F(Hop, SeveralMembersAverageAndRecordTheirOwnSeries)
{
    auto a = member(QStringLiteral("127.0.0.1"));
    auto b = member(QStringLiteral("127.0.0.2"));
    auto c = member(QStringLiteral("127.0.0.3"));
    DashboardTarget hop({a, b, c});
    ASSERT_TRUE(hop.multiTarget());
    ASSERT_NE(hop.dataArray(), c->connectionQualityDataArray());
    EXPECT_EQ(hop.dataArray()->maxCount(), 48u);
    // The closure holds its own reference to the clock value, so the hop can still read it
    // whatever happens to the test's variable.
    auto clock = std::make_shared<std::atomic<quint64>>(5000000000ull);
    hop.setClock([clock] { return clock->load(); });

    // The third member has no sample at all. Only 20000 is averaged, so the divisor is 1, not 3.
    fill(*a, {20000});
    fill(*b, {-1});
    hop.update();
    EXPECT_EQ(hop.latestLatencyMicroseconds(), 20000) << "lost and missing values do not count";
    EXPECT_TRUE(hop.dataArray()->isEmpty()) << "the first update only records the time";
    fill(*b, {-1});
    fill(*a, {-1});
    clock->store(6000000000ull);
    hop.update();
    // With no answer from any member the latency is 0, and the hop records that 0, not -1.
    EXPECT_EQ(hop.latestLatencyMicroseconds(), 0);
    EXPECT_EQ(hop.dataArray()->data(), std::vector<double>({0}));

    // After exactly thirty intervals no error samples; after thirty-one, error samples first.
    fill(*a, {9000});
    // 36 s is thirty intervals after the record at 6 s, so just one sample joins the 0.
    clock->store(36000000000ull);
    hop.update();
    EXPECT_EQ(hop.dataArray()->data().size(), 2u);
    // 67 s is thirty-one intervals after 36 s. The gap is filled with 31 - 1 = 30 samples of -1,
    // and the current 9000 follows as the last one.
    clock->store(67000000000ull);
    hop.update();
    const std::vector<double> v = hop.dataArray()->data();
    EXPECT_EQ(std::count(v.begin(), v.end(), -1.0), 30);
    EXPECT_EQ(v.back(), 9000);
    // The series holds 33 samples by now; a hundred more would make 133, so the oldest must make
    // room to stay within 48.
    for (int i = 0; i < 100; ++i) {
        clock->store(clock->load() + 1000000000ull);
        hop.update();
    }
    EXPECT_LE(hop.dataArray()->data().size(), 48u);
}

TEST_F(Hop, JitterDecidesStability)
{
    // The limit is 30000 microseconds inclusive, whatever the latency: 29999 is stable even at a
    // latency of 10000, where the jitter is almost three times as large.
    const struct { qint64 jitter; qint64 latency; bool unstable; } cases[] = {
        {30000, 10000, true},
        {29999, 10000, false},
        {29999, 1000000, false},
        {40000, 100000, true},  // the absolute rule alone
        {45000, 90000, true},
        {0, 0, false},
    };
    auto t = member(QStringLiteral("127.0.0.1"));
    DashboardTarget hop({t});
    for (const auto &c : cases) {
        hop.setLatestJitterMicroseconds(c.jitter);
        hop.setLatestLatencyMicroseconds(c.latency);
        EXPECT_EQ(hop.isUnstable(), c.unstable) << c.jitter << " / " << c.latency;
    }
    // The jitter of two members averages theirs.
    auto u = member(QStringLiteral("127.0.0.2"));
    // The expected 30000 is the mean of the newest steps, 31000 and 29000. Averaging both steps of
    // each series would give 15500 and 14500, so 15000, and the pair would count as stable.
    fill(*t, {10000, 10000, 41000});
    fill(*u, {10000, 10000, 39000});
    DashboardTarget pair({t, u});
    pair.update();
    EXPECT_EQ(pair.latestJitterMicroseconds(), 30000);
    EXPECT_TRUE(pair.isUnstable());
}

TEST_F(Hop, StatusTextColourAndGlyphFollowTheMembers)
{
    auto a = member(QStringLiteral("127.0.0.1"));
    auto b = member(QStringLiteral("127.0.0.2"));
    auto c = member(QStringLiteral("127.0.0.3"));
    for (const auto &t : {a, b, c})
        answering(*t);
    DashboardTarget hop({a, b, c});
    fill(*a, {12345});
    hop.update();
    EXPECT_EQ(hop.status(), QString());
    // The expected text comes from the formatter itself, so this checks which number is shown and
    // not how it is written.
    EXPECT_EQ(hop.latencyText(), GraphDataArray::numberAsFormattedString(12345, 1));
    EXPECT_EQ(hop.statusGlyph(), DashboardIconGlyphs::okStatus);
    EXPECT_EQ(hop.color(), a->colorForValue(12345, hop.maximumLatencyMicroseconds(), -1));
    EXPECT_EQ(hop.minimumLatencyMicroseconds(), 4000);
    EXPECT_EQ(hop.slightCongestionLatencyMicroseconds(), 80000);

    // Glyph at and just above the slight threshold.
    hop.setLatestLatencyMicroseconds(80000);
    EXPECT_EQ(hop.statusGlyph(), DashboardIconGlyphs::okStatus);
    hop.setLatestLatencyMicroseconds(80001);
    EXPECT_EQ(hop.statusGlyph(), DashboardIconGlyphs::warningStatus);

    // One member in error: a warning, the colour goes grey; all in error: "Error" with the message.
    a->connectionQuality()->setErrorString(QStringLiteral("Timeout"));
    EXPECT_EQ(hop.statusGlyph(), DashboardIconGlyphs::warningStatus);
    EXPECT_EQ(hop.color(), Configuration::secondaryLabelColor());
    // No update() is called: the status follows the members' current error strings. "Error" needs
    // an error in each member.
    b->connectionQuality()->setErrorString(QStringLiteral("Timeout"));
    c->connectionQuality()->setErrorString(QStringLiteral("Timeout"));
    EXPECT_EQ(hop.status(), QStringLiteral("Error"));
    EXPECT_EQ(hop.latencyText(), QStringLiteral("Timeout"));
    EXPECT_EQ(hop.statusGlyph(), DashboardIconGlyphs::errorStatus);
    for (const auto &t : {a, b, c})
        answering(*t);

    // One of three disabled: "Disabled", the placeholder and grey.
    b->configuration()->setValue(TargetKeys::TargetEnabled, false);
    EXPECT_EQ(hop.status(), QStringLiteral("Disabled"));
    EXPECT_EQ(hop.latencyText(), DashboardTarget::placeholderText());
    EXPECT_EQ(hop.color(), Configuration::secondaryLabelColor());
    EXPECT_EQ(hop.statusGlyph(), DashboardIconGlyphs::errorStatus);
    b->configuration()->setValue(TargetKeys::TargetEnabled, true);

    // Unreachable everywhere (no route to any destination).
    const QString noRoute = QStringLiteral("The operation couldn\u2019t be completed. No route to host");
    // Reachability arrives some time after a member is created, so wait for it before asking for
    // the unreachable state.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return a->reachability() && b->reachability() && c->reachability(); }, 2000));
    for (const auto &t : {a, b, c})
        t->connectionQuality()->setErrorString(noRoute);
    EXPECT_TRUE(hop.isAllUnreachable());
    EXPECT_EQ(hop.status(), QStringLiteral("Unreachable"));
    EXPECT_EQ(hop.latencyText(), DashboardTarget::placeholderText());
    EXPECT_EQ(hop.statusGlyph(), DashboardIconGlyphs::errorStatus);
    // Initialising wins the glyph.
    a->destroy();
    EXPECT_EQ(hop.statusGlyph(), DashboardIconGlyphs::startingStatus);
    EXPECT_EQ(hop.errorString(), QStringLiteral("Starting..."));
}

TEST_F(Hop, AbsentMembersAreSkippedOrNeutral)
{
    auto t = member(QStringLiteral("127.0.0.1"));
    answering(*t);
    t->connectionQuality()->setErrorString(QStringLiteral("Timeout"));
    // A null entry still counts as a member, so the hop takes the path for several members and
    // keeps its own series.
    DashboardTarget hop({t, nullptr});
    EXPECT_TRUE(hop.multiTarget());
    EXPECT_EQ(hop.dataArray()->maxCount(), 48u);
    EXPECT_FALSE(hop.monitoredTarget());
    // The absent member has no error, so "all" fails while "any" holds.
    EXPECT_FALSE(hop.allHaveError());
    EXPECT_TRUE(hop.hasError());
    EXPECT_EQ(hop.getCongestionLatencies(4000), std::make_pair(qint64(0), qint64(0)));
    KTColor colour;
    // A false result still writes the colour: the caller gets the neutral one, not its old value.
    EXPECT_FALSE(hop.colorForValue(colour, 1000, 1000, -1));
    EXPECT_EQ(colour, Configuration::disabledControlTextColor());
    const CongestionColorSet set = hop.getColorsAndLatencies(1000, -1);
    EXPECT_FALSE(set.normalColor);
    EXPECT_EQ(set.gradientScaleFactor, 0);
    EXPECT_EQ(hop.secondMonitorAddress(), QString());
    EXPECT_EQ(hop.shimmerSpeed(), 250) << "no latency yet";
    hop.setLatestLatencyMicroseconds(100000);
    EXPECT_EQ(hop.shimmerSpeed(), 250) << "a slight threshold below 1 ms";

    DashboardTarget empty({});
    // With no members, a condition on all of them holds trivially, so an empty hop reports both
    // unreachable and in error.
    EXPECT_TRUE(empty.isAllUnreachable());
    EXPECT_TRUE(empty.allHaveError());
    EXPECT_EQ(empty.minimumLatencyMicroseconds(), 0);
    EXPECT_EQ(empty.maximumLatencyMicroseconds(), 0);
}

TEST_F(Hop, ShimmerSlowsWithLatency)
{
    auto t = member(QStringLiteral("127.0.0.1"), {{Keys::ConnectionQualitySlightCongestionLatency, 76.0}});
    DashboardTarget hop({t});
    ASSERT_EQ(hop.slightCongestionLatencyMicroseconds(), 80000);
    // Each whole millisecond takes 2 off 250: 30000 gives 250 - 60 = 190, and 30999 still counts
    // as 30 ms. 74000 gives 102; 100000 would give 50 and is held at 100.
    const struct { qint64 latency; double speed; } cases[] = {{0, 250}, {30000, 190}, {30999, 190}, {74000, 102}, {100000, 100}};
    for (const auto &c : cases) {
        hop.setLatestLatencyMicroseconds(c.latency);
        EXPECT_DOUBLE_EQ(hop.shimmerSpeed(), c.speed) << c.latency;
    }
}
