/*
 * Tests how a connection quality target turns latencies into colours. A minimum latency is worked
 * out first, the slight and heavy thresholds are placed above it, and these three points become
 * the stops of a gradient from which values and graphs take their colours. The targets are made
 * disabled from plain settings, so the results depend on the settings and samples each test
 * supplies. Latencies are in microseconds, while the settings for them are in milliseconds. The
 * last test covers the maximum latency, taken from a linked graph or from recent samples.
 */
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "CongestionColors.h"
#include "ConnectionQualityMonitoredTarget.h"
#include "GraphDataArray.h"
#include "GraphViewLink.h"
#include "QualityTestApp.h"

#include <gtest/gtest.h>

using Target = ConnectionQualityMonitoredTarget;

namespace {
// These are initialised before main(), so the default colours must be available without a running
// application.
const KTColor Normal = Configuration::defaultNormalCongestionColor();
const KTColor Slight = Configuration::defaultSlightCongestionColor();
const KTColor Heavy = Configuration::defaultHeavyCongestionColor();

// Mixes all four channels in a straight line, so t = 0 gives a, t = 1 gives b and t = 0.5 the
// middle. It works out the expected colours independently of the tested code.
KTColor blend(const KTColor &a, const KTColor &b, double t)
{
    return KTColor::rgb(a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t, a.blue + (b.blue - a.blue) * t,
                        a.alpha + (b.alpha - a.alpha) * t);
}

::testing::AssertionResult sameColor(const KTColor &a, const KTColor &b)
{
    const double d = std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue)
                     + std::abs(a.alpha - b.alpha);
    // Blending leaves small rounding errors, so colours count as equal when the differences of the
    // four channels add up to less than this.
    if (d < 1e-9)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.red << ", " << a.green << ", " << a.blue << ", " << a.alpha
                                         << ") vs (" << b.red << ", " << b.green << ", " << b.blue << ", " << b.alpha << ")";
}

// Lets a test choose the graph's scale; an empty top is a graph that has no scale yet.
class GraphWithScale : public GraphViewLink
{
public:
    std::optional<qint64> yMax() const override { return top; }
    std::optional<qint64> top;
};
} // namespace

// Targets made from configurations only (disabled, so no monitors run).
class CqColours : public ::testing::Test
{
protected:
    std::shared_ptr<Target> make(QVariantMap values)
    {
        // Inserted last, so it overrides whatever a test passes for this key and the target stays
        // disabled.
        values.insert(TargetKeys::TargetEnabled, false);
        return app.add(values);
    }
    QualityTestApp app;
};

TEST_F(CqColours, MinimumLatencyFromPresetDetectionOrTypedValue)
{
    // Without a preset the result is 0, even if a latency was detected. Preset 0 uses the detected
    // latency if it is above zero and 4000 otherwise. Preset 7 takes the typed milliseconds, as a
    // number or a string: 2.5 * 1000 = 2500. A typed 0 becomes 4000, but a missing entry gives 0.
    // An unknown preset such as 9 behaves like detection.
    const struct { QVariant preset; QVariant manual; std::optional<double> detected; qint64 expected; } cases[] = {
        {QVariant(), QVariant(), 12345.0, 0},
        {0, QVariant(), std::nullopt, 4000},
        {0, QVariant(), -1.0, 4000},
        {0, QVariant(), 0.0, 4000},
        {0, QVariant(), 12345.0, 12345},
        {1, QVariant(), 12345.0, 1000},
        {2, QVariant(), std::nullopt, 4000},
        {3, QVariant(), std::nullopt, 12000},
        {4, QVariant(), std::nullopt, 28000},
        {5, QVariant(), std::nullopt, 100000},
        {6, QVariant(), std::nullopt, 800000},
        {7, 2.5, std::nullopt, 2500},
        {7, QStringLiteral("2.5"), std::nullopt, 2500},
        {7, 0, std::nullopt, 4000},
        {7, QVariant(), std::nullopt, 0},
        {9, QVariant(), 777.0, 777},
    };
    for (const auto &c : cases) {
        QVariantMap m;
        if (c.preset.isValid())
            m.insert(Keys::ConnectionQualityMinimumLatency, c.preset);
        if (c.manual.isValid())
            m.insert(Keys::ConnectionQualityMinimumLatencyManual, c.manual);
        auto target = make(m);
        target->setAutoMinimumLatencyMicrosecond(c.detected);
        EXPECT_EQ(target->minimumLatencyMicroseconds(), c.expected)
            << c.preset.toString().toStdString() << " / " << c.manual.toString().toStdString();
    }
}

TEST_F(CqColours, CongestionThresholdsSitAboveTheMinimum)
{
    // Slight is the minimum plus its setting, 4000 + 75000 = 79000, and a heavy setting is added
    // on top of that: 79000 + 125000 = 204000. Without a heavy setting the threshold is 225 ms
    // above the minimum whatever slight is, so 229000 also goes with a slight of 54000. Fractions
    // of a millisecond are cut off, and a string is ignored in favour of the default, unlike the
    // typed minimum.
    const struct { QVariant slight; QVariant heavy; qint64 s; qint64 h; } cases[] = {
        {75.0, 125.0, 79000, 204000},
        {QVariant(), QVariant(), 79000, 229000},
        {50, QVariant(), 54000, 229000},
        {QStringLiteral("50"), 125.0, 79000, 204000},
        {75.9, 125.9, 79000, 204000},
    };
    for (const auto &c : cases) {
        QVariantMap m;
        if (c.slight.isValid())
            m.insert(Keys::ConnectionQualitySlightCongestionLatency, c.slight);
        if (c.heavy.isValid())
            m.insert(Keys::ConnectionQualityHeavyCongestionLatency, c.heavy);
        EXPECT_EQ(make(m)->getCongestionLatencies(4000), std::make_pair(c.s, c.h))
            << c.slight.toString().toStdString() << " / " << c.heavy.toString().toStdString();
    }
}

TEST_F(CqColours, ColourSetPositionsAndScale)
{
    auto target = make({{Keys::ConnectionQualityMinimumLatency, 2},
                        {Keys::ConnectionQualitySlightCongestionLatency, 75.0},
                        {Keys::ConnectionQualityHeavyCongestionLatency, 125.0}});
    const CongestionColorSet set = target->getColorsAndPositions(300000, Target::KT_LATENCY_USESTOREDVALUE);
    // Positions are fractions of the heavy threshold, so heavy itself sits at 1. The scale factor
    // relates that threshold to the graph's maximum: 204000 / 300000 = 0.68.
    EXPECT_DOUBLE_EQ(set.normalPosition, 4000.0 / 204000.0);
    EXPECT_DOUBLE_EQ(set.slightPosition, 79000.0 / 204000.0);
    EXPECT_DOUBLE_EQ(set.heavyPosition, 1.0);
    EXPECT_DOUBLE_EQ(set.gradientScaleFactor, 0.68);
    EXPECT_TRUE(sameColor(*set.normalColor, Normal));
    EXPECT_TRUE(sameColor(*set.slightColor, Slight));
    EXPECT_TRUE(sameColor(*set.heavyColor, Heavy));
    EXPECT_TRUE(sameColor(*set.packetLossColor, Configuration::defaultPacketLossColor()));
    // A maximum of 0 cannot be divided by, so the factor is 1.
    EXPECT_DOUBLE_EQ(target->getColorsAndPositions(0, 4000).gradientScaleFactor, 1.0);
    // Positions are held to 1 at most (a negative slight threshold puts the minimum above the heavy one).
    auto inverted = make({{Keys::ConnectionQualitySlightCongestionLatency, -20.0},
                          {Keys::ConnectionQualityHeavyCongestionLatency, 10.0}});
    EXPECT_DOUBLE_EQ(inverted->getColorsAndPositions(100, 40000).normalPosition, 1.0);
    EXPECT_DOUBLE_EQ(inverted->getColorsAndPositions(100, 40000).slightPosition, 20000.0 / 30000.0);

    // Stored colours replace the defaults; undecodable data falls back to the default.
    const KTColor red = KTColor::rgb(1, 0, 0);
    auto coloured = make({{Keys::ConnectionQualityNormalCongestionColor, red.archive()},
                          {Keys::ConnectionQualityHeavyCongestionColor, QByteArray("not a colour")}});
    const CongestionColorSet custom = coloured->getColorsAndPositions(100, 4000);
    EXPECT_TRUE(sameColor(*custom.normalColor, red));
    EXPECT_TRUE(sameColor(*custom.heavyColor, Heavy));
}

TEST_F(CqColours, ColourOfAValueBlendsTheThreeDefaultColours)
{
    // No minimum preset is set, which would make the stored minimum 0; the calls below pass 4000
    // themselves.
    auto target = make({{Keys::ConnectionQualitySlightCongestionLatency, 75.0},
                        {Keys::ConnectionQualityHeavyCongestionLatency, 125.0}});
    // Minimum 4,000: stops at 4,000 (normal), 79,000 (slight) and 204,000 (heavy).
    const struct { qint64 value; qint64 maximum; KTColor expected; } cases[] = {
        {0, 300000, Normal},
        {-1, 300000, Normal},
        {2000, 300000, Normal},
        {4000, 300000, Normal},
        {41500, 300000, blend(Normal, Slight, 0.5)},
        {79000, 300000, Slight},
        {110250, 300000, blend(Slight, Heavy, 0.25)},
        {141500, 300000, blend(Slight, Heavy, 0.5)},
        {204000, 300000, Heavy},
        {500000, 300000, Heavy},
        {141500, 50000, blend(Slight, Heavy, 0.5)}, // the maximum only scales, it does not move the stops
        {5, 0, Heavy},
        {-1, 0, Normal},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(sameColor(target->colorForValue(c.value, c.maximum, 4000), c.expected))
            << c.value << " / " << c.maximum;

    // The same through the shared arithmetic, and through a hop's own minimum.
    const CongestionColorSet set = CongestionColors::colorsAndPositions(Normal, Slight, Heavy, Normal, 4000, 79000, 204000, 300000);
    EXPECT_TRUE(sameColor(CongestionColors::colorForValue(set, 41500, 300000, KTColor{}), blend(Normal, Slight, 0.5)));
    // A larger minimum moves the stops with it: slight now lies at 12000 + 75000 = 87000.
    EXPECT_TRUE(sameColor(target->colorForValue(12000 + 75000, 300000, 12000), Slight));
    // Without colours there is no gradient: the fallback.
    EXPECT_TRUE(sameColor(CongestionColors::colorForValue(CongestionColorSet{}, 5, 10, Configuration::secondaryLabelColor()),
                          Configuration::secondaryLabelColor()));
}

TEST_F(CqColours, GraphColoursScaleTheGradientToTheGraph)
{
    auto target = make({{Keys::ConnectionQualityMinimumLatency, 2},
                        {Keys::ConnectionQualitySlightCongestionLatency, 75.0},
                        {Keys::ConnectionQualityHeavyCongestionLatency, 125.0}});
    const TargetGraphColors colors = target->graphColors(100000, Target::KT_LATENCY_USESTOREDVALUE);
    // The graph ends at 100000, below the heavy threshold, so the gradient has to reach beyond it:
    // 204000 / 100000 = 2.04.
    EXPECT_DOUBLE_EQ(colors.gradientScaleFactor, 2.04);
    EXPECT_TRUE(sameColor(colors.areaFillColor, Heavy));
    EXPECT_TRUE(sameColor(colors.lineColor, Configuration::defaultPacketLossColor()));
    // The graph colour is the colour of the graph's maximum, here 21000 of 125000 on the way from
    // slight to heavy.
    EXPECT_TRUE(sameColor(colors.graphColor, blend(Slight, Heavy, (100000.0 - 79000.0) / 125000.0)));
    ASSERT_EQ(colors.areaGradient.size(), 3u);
    EXPECT_DOUBLE_EQ(colors.areaGradient[0].first, 4000.0 / 204000.0);
    EXPECT_DOUBLE_EQ(colors.areaGradient[1].first, 79000.0 / 204000.0);
    EXPECT_DOUBLE_EQ(colors.areaGradient[2].first, 1.0);
    // In the area gradient the lower two stops are made partly transparent, while heavy keeps its
    // own alpha.
    KTColor n = Normal, s = Slight, h = Heavy;
    n.alpha = 0.5;
    s.alpha = 0.8;
    EXPECT_TRUE(sameColor(colors.areaGradient[0].second, n));
    EXPECT_TRUE(sameColor(colors.areaGradient[1].second, s));
    EXPECT_TRUE(sameColor(colors.areaGradient[2].second, h));

    // Reached through the base class, as the views call it.
    const MonitoredTarget &base = *target;
    // Passing -1 also selects the stored minimum of 4000; used as a latency, it would give a
    // slightly smaller factor.
    EXPECT_DOUBLE_EQ(base.graphColors(100000, -1).gradientScaleFactor, 2.04);
    EXPECT_TRUE(sameColor(base.colorForValue(79000, 300000, 4000), Slight));
}

TEST_F(CqColours, MaximumLatencyIsTheGraphScaleOrTheNewestTenSamples)
{
    // The setting is in place only while the target is made, so it must be set before make() and
    // can be cleared right after.
    Configuration::set(Keys::SmoothingIntervals, qint64(0));
    auto target = make({});
    Configuration::set(Keys::SmoothingIntervals, QVariant());
    // With neither samples nor a graph the result is 30, not 0.
    EXPECT_EQ(target->maximumLatencyMicroseconds(), 30);
    const auto series = target->connectionQualityDataArray();
    quint64 t = 0;
    // Twelve samples go in, so the first two, 90000 and 5000, fall outside the newest ten, and
    // 9000 is the largest of the rest.
    for (qint64 v : {90000, 5000, 7000, 8000, 9000, 1000, 2000, 3000, 4000, 6000, 7500, 8500}) {
        t += 1000000000ull;
        series->add(v, false, &t, &t, 1.0);
    }
    EXPECT_EQ(target->maximumLatencyMicroseconds(), 9000); // 90,000 is older than the newest ten
    GraphWithScale graph;
    target->setLinkedKtGraphView(&graph);
    EXPECT_EQ(target->maximumLatencyMicroseconds(), 9000) << "a graph without a scale yet";
    // Once the graph has a scale it takes precedence over the samples, even though none of them
    // comes near 250000.
    graph.top = 250000;
    EXPECT_EQ(target->maximumLatencyMicroseconds(), 250000);
    // The graph is a local object and is destroyed before the target, so the link has to be cut
    // first.
    target->setLinkedKtGraphView(nullptr);
}
