/*
 * Checks how latencies in microseconds become gradient positions and colours. A subclass fixes the
 * two congestion thresholds relative to the minimum latency, so the results can be worked out by
 * hand. With the minimum of 4000 used here the slight threshold is 79000 and the heavy one 204000.
 * The tests go from the positions to the colour of a single value and on to the colour set of a
 * whole graph.
 */
#include "LatencyColors.h"

#include <gtest/gtest.h>

namespace {
// Thresholds as a configuration with slight 75 ms and heavy 125 ms gives them.
class StoredThresholds : public LatencyColors
{
public:
    std::pair<qint64, qint64> congestionLatencies(qint64 minimum) const override
    {
        // The heavy threshold is added on top of the slight one, not on the minimum alone: 4000 +
        // 75000 + 125000 = 204000.
        return {minimum + 75000, minimum + 75000 + 125000};
    }
};

// Compares red, green and blue with a small tolerance for rounding. Alpha is left out, so colours
// that differ only in opacity count as the same.
bool sameColor(const KTColor &a, const KTColor &b)
{
    return std::abs(a.red - b.red) < 1e-9 && std::abs(a.green - b.green) < 1e-9 && std::abs(a.blue - b.blue) < 1e-9;
}
} // namespace

TEST(LatencyColors, PositionsAndScaleFactorFollowTheThresholds)
{
    const StoredThresholds colors;
    const auto set = colors.colorsAndPositions(300000, 4000);
    EXPECT_DOUBLE_EQ(set.normalPosition, 4000.0 / 204000.0);
    EXPECT_DOUBLE_EQ(set.slightPosition, 79000.0 / 204000.0);
    EXPECT_DOUBLE_EQ(set.heavyPosition, 1.0);
    // The heavy threshold over the graph's maximum: 204000 / 300000 = 0.68. A maximum of 0 cannot
    // be divided by and gives 1.
    EXPECT_DOUBLE_EQ(set.gradientScaleFactor, 0.68);
    EXPECT_DOUBLE_EQ(colors.colorsAndPositions(0, 4000).gradientScaleFactor, 1.0);
    // The fallback thresholds of a configuration without them.
    EXPECT_EQ(LatencyColors().congestionLatencies(4000), std::make_pair(qint64(79000), qint64(229000)));
}

TEST(LatencyColors, ColourOfAValueBlendsTheThreeStops)
{
    const StoredThresholds colors;
    struct Case {
        qint64 value;
        qint64 maximum;
        KTColor expected;
    };
    // Values up to the minimum, negative ones included, take the normal colour, and values from
    // 204000 on the heavy one. With a maximum of 0 even a value of 5 is heavy.
    const Case cases[] = {
        {0, 300000, Configuration::defaultNormalCongestionColor()},
        {-1, 300000, Configuration::defaultNormalCongestionColor()},
        {79000, 300000, Configuration::defaultSlightCongestionColor()},
        {204000, 300000, Configuration::defaultHeavyCongestionColor()},
        {500000, 300000, Configuration::defaultHeavyCongestionColor()},
        {5, 0, Configuration::defaultHeavyCongestionColor()},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(sameColor(colors.colorForValue(c.value, c.maximum, 4000), c.expected)) << c.value << " / " << c.maximum;
    // Half-way between slight and heavy.
    const KTColor between = colors.colorForValue((79000 + 204000) / 2, 300000, 4000);
    EXPECT_NEAR(between.green, (0.39 + 0.1) / 2, 1e-3);
}

TEST(LatencyColors, GraphColourSetScalesTheGradientToTheGraph)
{
    const StoredThresholds colors;
    const GraphColorSet set = colors.graphColors(100000, 4000);
    // 204000 / 100000 = 2.04: the heavy stop lies beyond the top of this graph, so its upper edge
    // shows a blend.
    EXPECT_DOUBLE_EQ(set.gradientScaleFactor, 2.04);
    EXPECT_TRUE(sameColor(set.areaFillColor, Configuration::defaultHeavyCongestionColor()));
    EXPECT_TRUE(sameColor(set.lineColor, Configuration::defaultPacketLossColor()));
    ASSERT_EQ(set.areaGradient.size(), 3u);
    EXPECT_DOUBLE_EQ(set.areaGradient[0].second.alpha, 0.5);
    EXPECT_DOUBLE_EQ(set.areaGradient[1].second.alpha, 0.8);
    EXPECT_DOUBLE_EQ(set.areaGradient[2].second.alpha, 1.0);
    // The top of a 100 ms scale lies between the slight and the heavy colour.
    EXPECT_LT(set.graphColor.green, Configuration::defaultSlightCongestionColor().green);
    EXPECT_GT(set.graphColor.green, Configuration::defaultHeavyCongestionColor().green);
    // The stored minimum stands in for -1.
    EXPECT_DOUBLE_EQ(colors.colorsAndPositions(300000, LatencyColors::UseStoredValue).normalPosition, 4000.0 / 204000.0);
}
