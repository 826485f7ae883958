/*
 * Checks the fuel gauge in two steps: first the colour stops computed by fillGradient, then the
 * pixels of a rendered gauge against those stops. The fixture's gauge is 100 pixels wide, so
 * columns translate directly into percentages, and its pure red on pure blue lets the mixing ratio
 * be read from the red component. The last test switches drawing off and on through the shared
 * configuration, which TearDown resets.
 */
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "KTFuelGauge.h"
#include "WidgetRenderSupport.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {
class FuelGaugeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gauge.resize(100, 10);
        gauge.setColor(QColor::fromRgbF(1, 0, 0));
        gauge.setBackgroundColor(QColor::fromRgbF(0, 0, 1));
    }
    // The configuration outlives the fixture, so a switched-off gauge would otherwise carry over
    // into other tests.
    void TearDown() override { Configuration::set(Keys::BandwidthMeterGuages, QVariant()); }

    // Premultiplied colour at a fill location, drawn over nothing.
    static QColor stopAt(double location, const QGradientStops &stops)
    {
        // Red, green, blue and alpha are each interpolated linearly between the two neighbouring
        // stops. Location 0.5 lies halfway between the stops at 0.4 and 0.6, so red is 0.25 and
        // alpha is 0.9. The stops must have distinct locations, or the division for t would be by
        // zero.
        for (int i = 0; i + 1 < stops.size(); ++i)
            if (location >= stops[i].first && location <= stops[i + 1].first) {
                const double t = (location - stops[i].first) / (stops[i + 1].first - stops[i].first);
                const QColor a = stops[i].second, b = stops[i + 1].second;
                return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                                        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
            }
        // Outside the stops the nearest end colour continues, so location 0.945 takes the stop at
        // 0.8.
        return location < stops.first().first ? stops.first().second : stops.last().second;
    }

    KTFuelGauge gauge;
};
} // namespace

TEST_F(FuelGaugeTest, FillGradientBlendsTowardsTheBackground)
{
    const QGradientStops stops = KTFuelGauge::fillGradient(QColor::fromRgbF(1, 0, 0), QColor::fromRgbF(0, 0, 1));
    struct Stop {
        double location;
        double red;
        double blue;
        double alpha;
    };
    // Red is the share of the fill colour and blue the share of the background. The share falls
    // from 0.4 to 0.1, and from the third stop on alpha falls too.
    const Stop expected[] = {{0.0, 0.4, 0.6, 1.0}, {0.4, 0.3, 0.7, 1.0}, {0.6, 0.2, 0.8, 0.8}, {0.8, 0.1, 0.9, 0.3}};
    ASSERT_EQ(stops.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(stops[i].first, expected[i].location);
        EXPECT_NEAR(stops[i].second.redF(), expected[i].red, 1e-3) << i;
        EXPECT_NEAR(stops[i].second.blueF(), expected[i].blue, 1e-3) << i;
        EXPECT_NEAR(stops[i].second.alphaF(), expected[i].alpha, 1e-3) << i;
    }
    // A colour equal to its background: one colour, the two left stops partly transparent.
    const QGradientStops same = KTFuelGauge::fillGradient(QColor(40, 80, 120), QColor(40, 80, 120));
    // Alpha is left out of this comparison; the two lines after the loop check it.
    for (const QGradientStop &stop : same)
        EXPECT_EQ(QColor(stop.second.red(), stop.second.green(), stop.second.blue()), QColor(40, 80, 120));
    EXPECT_NEAR(same[2].second.alphaF(), 0.8, 1e-3);
    EXPECT_NEAR(same[3].second.alphaF(), 0.3, 1e-3);
    // A newly built gauge has to bring its own colour and corner radius, as nothing is set here.
    EXPECT_EQ(KTFuelGauge().color(), QColor::fromRgbF(0, 0.587f, 1.0f));
    EXPECT_DOUBLE_EQ(KTFuelGauge().cornerRadius(), 3.0);
}

TEST_F(FuelGaugeTest, FillWidthFollowsThePercentage)
{
    const QGradientStops stops = KTFuelGauge::fillGradient(gauge.color(), gauge.backgroundColor());
    struct Case {
        double percentage;
        int lastFilledColumn; // -1: empty
    };
    // Percentages are held to 0..1: −0.5 draws nothing, and 1.7 ends where 1.0 does.
    const Case cases[] = {{0, -1}, {-0.5, -1}, {0.5, 48}, {1.0, 96}, {1.7, 96}};
    for (const Case &c : cases) {
        gauge.setPercentage(c.percentage);
        const QImage image = WidgetRenderSupport::render(gauge);
        int last = -1;
        // Row 5 is the middle of the 10-pixel height, away from the rounded corners. The scan
        // keeps the last column with any ink.
        for (int x = 0; x < image.width(); ++x)
            if (WidgetRenderSupport::modelPixel(image, x, 5).alpha() > 0)
                last = x;
        if (c.lastFilledColumn < 0) {
            EXPECT_EQ(last, -1) << c.percentage;
            continue;
        }
        // The right end may fall up to three columns later, so a half-full gauge may end anywhere
        // from column 48 to 51.
        EXPECT_GE(last, c.lastFilledColumn) << c.percentage;
        EXPECT_LE(last, c.lastFilledColumn + 3) << c.percentage;
        // The colour at a column is the full-width gradient's (180°: location 0 at the right).
        for (int x : {5, 30, 45}) {
            const double location = 1.0 - (x + 0.5) / 100.0;
            const QColor expected = stopAt(location, stops);
            const QColor actual = WidgetRenderSupport::modelPixel(image, x, 5);
            EXPECT_NEAR(actual.alphaF(), expected.alphaF(), 0.02) << c.percentage << " x " << x;
            EXPECT_NEAR(actual.redF(), expected.redF(), 0.03) << c.percentage << " x " << x;
        }
        // Saved for the exact value only, so the 1.7 case does not write the same picture again.
        if (c.percentage == 1.0)
            WidgetRenderSupport::saveArtefact(image.scaled(image.size() * 4), QStringLiteral("fuel-gauge-full"));
    }
}

TEST_F(FuelGaugeTest, TheSettingSwitchesEveryGaugeOff)
{
    gauge.setPercentage(1.0);
    Configuration::set(Keys::BandwidthMeterGuages, false);
    QImage image = WidgetRenderSupport::render(gauge);
    EXPECT_EQ(WidgetRenderSupport::modelPixel(image, 50, 5).alpha(), 0);
    // The percentage is not set again, so the gauge must keep it while switched off and look the
    // setting up when it draws.
    Configuration::set(Keys::BandwidthMeterGuages, true);
    image = WidgetRenderSupport::render(gauge);
    EXPECT_GT(WidgetRenderSupport::modelPixel(image, 50, 5).alpha(), 0);
}
