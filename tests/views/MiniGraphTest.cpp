/*
 * Checks the small bandwidth and latency graphs from their geometry to their pixels. The tests
 * follow the steps of drawing: the outline of a band, the scale it is measured against, the
 * colours and gradients that fill it, and finally rendered images. A graph does not keep its
 * series alive, so each test holds them in local variables for as long as the graph should draw
 * them. Settings for dark mode and black and white are shared by the whole process and are put
 * back after each test.
 */
#include "AppControllerLink.h"
#include "BandwidthMiniGraph.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "ConnectionQualityMiniGraph.h"
#include "FakeMonitoredTarget.h"
#include "LogCapture.h"
#include "MiniGraphSeries.h"
#include "ViewPalette.h"
#include "WidgetRenderSupport.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {
std::vector<double> ramp(int count, double step = 1, double first = 0)
{
    std::vector<double> values;
    for (int i = 0; i < count; ++i)
        values.push_back(first + i * step);
    return values;
}

// The curve's points of a band: elements 1 .. S + 1 of its outline.
std::vector<QPointF> curvePoints(const QPainterPath &band, int points)
{
    std::vector<QPointF> result;
    for (int i = 1; i <= points; ++i)
        result.emplace_back(band.elementAt(i).x, band.elementAt(i).y);
    return result;
}

// Drops the opacity, so a gradient stop can be compared with the colour it was made from.
QColor opaque(const QColor &c)
{
    QColor result = c;
    result.setAlphaF(1);
    return result;
}

class MiniGraphTest : public ::testing::Test
{
protected:
    // Runs after a failed assertion too, so a test that changes these settings cannot pass them on
    // to the next one.
    void TearDown() override
    {
        Configuration::set(Keys::BlackAndWhiteMenuBarColors, QVariant());
        AppControllerLink::setUiIsDarkMode(false);
    }
};
} // namespace

TEST_F(MiniGraphTest, ColumnsPutTheNewestSampleAtTheRightEdge)
{
    BandwidthMiniGraph graph;
    graph.setYMax(10); // with the headroom, 11 points high: one point per unit
    struct Case {
        int samples;
        MiniGraph::Form form;
        std::vector<double> expectedY; // points 0..20
    };
    std::vector<double> longRising, shortRising, longHanging;
    // The newest sample sits at point 19 and is repeated at point 20, which closes the last column
    // at the right edge: with the values 0 to 29, point 0 is 10 and points 19 and 20 are both 29.
    // Heights are not cut at the rectangle, but a band is at least 1 point thick, hence the limit
    // of 1 when rising and 11 - 1 = 10 when hanging.
    for (int i = 0; i <= 20; ++i) {
        longRising.push_back(std::min(10 + i, 29));
        longHanging.push_back(std::min(11.0 - std::min(10 + i, 29), 10.0));
        // The five values 10 to 50 leave points 0 to 15 on the base line at 1. After that come 20,
        // 30, 40, 50 and the repeated 50; the oldest value, 10, gets no point of its own.
        const double v = i <= 15 ? 0 : 10.0 * std::min(i - 15, 4) + 10;
        shortRising.push_back(std::max(v, 1.0));
    }
    const Case cases[] = {
        {30, MiniGraph::Form::Rising, longRising},
        {30, MiniGraph::Form::Hanging, longHanging},
        {5, MiniGraph::Form::Rising, shortRising},
    };
    for (const Case &c : cases) {
        const auto series = c.samples == 30 ? WidgetRenderSupport::secondlySeries(ramp(30), 1e12)
                                            : WidgetRenderSupport::secondlySeries(ramp(5, 10, 10), 1e12);
        const QPainterPath band = graph.bandPath(*series, QRectF(0, 0, 20, 11), c.form);
        EXPECT_EQ(QPointF(band.elementAt(0).x, band.elementAt(0).y), QPointF(0, 11));
        const std::vector<QPointF> points = curvePoints(band, 21);
        for (int i = 0; i <= 20; ++i) {
            EXPECT_DOUBLE_EQ(points[size_t(i)].x(), i);
            EXPECT_DOUBLE_EQ(points[size_t(i)].y(), c.expectedY[size_t(i)]) << "point " << i << ", " << c.samples;
        }
        // The band closes outside the rectangle.
        const bool rising = c.form == MiniGraph::Form::Rising;
        // Elements 0 to 21 are the start corner and the 21 curve points, so 22 and 23 are the
        // closing corners.
        EXPECT_EQ(QPointF(band.elementAt(22).x, band.elementAt(22).y), QPointF(20, rising ? -10 : 13));
        EXPECT_EQ(QPointF(band.elementAt(23).x, band.elementAt(23).y), QPointF(rising ? -10 : -2, rising ? -10 : 13));
    }

    // Error samples and zero samples both lie on the base line; a pixel multiplier of 2 halves the columns.
    const auto errors = WidgetRenderSupport::secondlySeries({-1, 0, -1, 5}, 1e12);
    graph.setPixelMultiplier(2);
    // 20 points at 2 points a column are 10 columns and so 11 curve points. The value 5 fills
    // points 9 and 10, and the samples before it stay on the base line at 1.
    const QPainterPath band = graph.bandPath(*errors, QRectF(0, 0, 20, 11), MiniGraph::Form::Rising);
    const std::vector<QPointF> points = curvePoints(band, 11);
    EXPECT_DOUBLE_EQ(points[10].x(), 20);
    EXPECT_DOUBLE_EQ(points[10].y(), 5);
    EXPECT_DOUBLE_EQ(points[9].y(), 5);
    EXPECT_DOUBLE_EQ(points[8].y(), 1);
    EXPECT_DOUBLE_EQ(points[7].y(), 1);
    EXPECT_DOUBLE_EQ(points[6].y(), 1);
    // A zero scale: infinite heights become 0 rather than non-finite points.
    graph.setYMax(0);
    const QPainterPath zero = graph.bandPath(*errors, QRectF(0, 0, 20, 11), MiniGraph::Form::Rising);
    for (int i = 0; i < zero.elementCount(); ++i)
        ASSERT_TRUE(std::isfinite(zero.elementAt(i).y));
}

TEST_F(MiniGraphTest, ScaleFollowsTheTargetsGraphScale)
{
    // The second argument and the empty values give a target without a graph scale, which the
    // first case below relies on.
    auto target = std::make_shared<FakeMonitoredTarget>(QVariantMap{}, false);
    auto in = WidgetRenderSupport::secondlySeries({5, 12, 29}, 1e12);
    auto out = WidgetRenderSupport::secondlySeries({1, 2, 3}, 1e12);
    BandwidthMiniGraph graph;
    graph.setInDataArray(in);
    graph.setOutDataArray(out);
    graph.setMonitoredTarget(target);
    struct Case {
        std::optional<double> choice;
        double maxBandwidth;
        quint64 expected;
    };
    // The order matters, since a scale once set stays on the target: the case without one has to
    // come first. No scale and 0 both mean automatic, where the largest sample, 29, is raised to
    // the least scale of 30. A scale of 1 takes the target's maximum plus 5 percent, 1000000 *
    // 1.05 = 1050000. Other values are fixed and divided by 8: 80000 / 8 = 10000.
    const Case cases[] = {{std::nullopt, 0, 30}, {0, 0, 30}, {1, 1000000, 1050000}, {80000, 0, 10000}};
    for (const Case &c : cases) {
        if (c.choice)
            target->setGraphScale(*c.choice);
        target->maximum = c.maxBandwidth;
        graph.updateGraphYScale(QRectF(0, 0, 40, 20));
        EXPECT_EQ(graph.yMax(), c.expected);
    }
    // Automatic takes the larger of both directions over the width's newest samples.
    target->setGraphScale(0);
    out = WidgetRenderSupport::secondlySeries({900, 40, 45}, 1e12);
    graph.setOutDataArray(out);
    graph.updateGraphYScale(QRectF(0, 0, 40, 20));
    EXPECT_EQ(graph.yMax(), 900u);
    // A width of 2 looks at the newest two samples of each direction, 12 and 29 against 40 and 45,
    // so the old peak of 900 no longer counts.
    graph.updateGraphYScale(QRectF(0, 0, 2, 20));
    EXPECT_EQ(graph.yMax(), 45u);

    // Without a monitored target (assistant rows) the scale is automatic whatever the row says.
    auto row = ConfigurationTarget::create({{QStringLiteral("GraphScale"), QVariantMap{{QStringLiteral("value"), 80000}}}});
    BandwidthMiniGraph rowGraph;
    rowGraph.setConfigurationTarget(row);
    rowGraph.setInDataArray(in);
    rowGraph.setOutDataArray(out);
    rowGraph.updateGraphYScale(QRectF(0, 0, 40, 20));
    // Had the row's scale been used, this would be 80000 / 8 = 10000.
    EXPECT_EQ(rowGraph.yMax(), 900u);

    ConnectionQualityMiniGraph latency;
    auto cqTarget = std::make_shared<FakeMonitoredTarget>();
    latency.setMonitoredTarget(cqTarget);
    latency.updateGraphYScale(QRectF(0, 0, 40, 20));
    EXPECT_EQ(latency.yMax(), 30u); // no series
    const auto latencySeries = WidgetRenderSupport::secondlySeries({7000, 64000}, 1e12, 1);
    latency.setConnectionQualityDataArray(latencySeries);
    latency.updateGraphYScale(QRectF(0, 0, 40, 20));
    // The largest latency is taken as it is, with no headroom added.
    EXPECT_EQ(latency.yMax(), 64000u);
}

TEST_F(MiniGraphTest, BandColoursFirstMatchingRowWins)
{
    const KTColor up = KTColor::rgb(0.9, 0.1, 0.1), down = KTColor::rgb(0.1, 0.1, 0.9);
    const QVariantMap colours{{QStringLiteral("UploadColor"), up.archive()}, {QStringLiteral("DownloadColor"), down.archive()}};
    const QColor white = MiniGraph::selectedMenuItemTextColor();
    const QColor disabled = ViewPalette::disabledControlTextColor();
    const QColor ownUp = ViewPalette::toQColor(up), ownDown = ViewPalette::toQColor(down);
    const QColor defaultUp = ViewPalette::toQColor(Configuration::defaultUpColor());
    const QColor defaultDown = ViewPalette::toQColor(Configuration::defaultDownColor());
    struct Case {
        const char *name;
        bool target;
        bool storedColours;
        bool selected;
        bool error;
        bool blackAndWhite;
        bool dark;
        bool drawInColor;
        QColor expectedUp;
        QColor expectedDown;
    };
    // Rows with several conditions set show which one wins. With a target the order is selected,
    // error, black and white, then stored colours, then defaults. A row without a target listens
    // only to selected and drawInColor: "row in colour" keeps its colours although error is set,
    // and without drawInColor it looks disabled.
    const Case cases[] = {
        {"selected wins over error", true, true, true, true, false, false, false, white, white},
        {"error", true, true, false, true, true, false, false, disabled, disabled},
        {"black and white, dark", true, true, false, false, true, true, false, white, white},
        {"black and white, light", true, true, false, false, true, false, false, QColor::fromRgbF(0.35f, 0.35f, 0.35f),
         QColor::fromRgbF(0.2f, 0.2f, 0.2f)},
        {"target colours", true, true, false, false, false, false, false, ownUp, ownDown},
        {"target defaults", true, false, false, false, false, false, false, defaultUp, defaultDown},
        {"row in colour", false, true, false, true, false, false, true, ownUp, ownDown},
        {"row selected", false, true, true, false, false, false, true, white, white},
        {"row disabled", false, true, false, false, false, false, false, disabled, disabled},
    };
    for (const Case &c : cases) {
        const QVariantMap values = c.storedColours ? colours : QVariantMap{};
        // Both are made for each case, but the graph gets only one of them, since having a target
        // or not decides which rules apply.
        auto target = std::make_shared<FakeMonitoredTarget>(values, false);
        auto row = ConfigurationTarget::create(values);
        BandwidthMiniGraph graph;
        if (c.target)
            graph.setMonitoredTarget(target);
        else
            graph.setConfigurationTarget(row);
        graph.setSelected(c.selected);
        graph.setIsError(c.error);
        graph.setDrawInColor(c.drawInColor);
        Configuration::set(Keys::BlackAndWhiteMenuBarColors, c.blackAndWhite);
        AppControllerLink::setUiIsDarkMode(c.dark);
        const auto [upColor, downColor] = graph.bandColors();
        // An unreadable colour gives an empty optional, so both are checked before they are
        // dereferenced.
        ASSERT_TRUE(upColor && downColor) << c.name;
        EXPECT_EQ(*upColor, c.expectedUp) << c.name;
        EXPECT_EQ(*downColor, c.expectedDown) << c.name;
    }

    // A stored colour that cannot be read is logged and leaves its band unfilled.
    LogCapture log;
    auto broken = std::make_shared<FakeMonitoredTarget>(QVariantMap{{QStringLiteral("UploadColor"), QByteArray("not a colour")}}, false);
    BandwidthMiniGraph graph;
    graph.setMonitoredTarget(broken);
    const auto [upColor, downColor] = graph.bandColors();
    EXPECT_FALSE(upColor.has_value());
    // Only the upload colour is stored here, so the download band falls back to its default and is
    // not affected by the failure.
    EXPECT_EQ(*downColor, defaultDown);
    ASSERT_EQ(log.systemLogLines().size(), 1);
    EXPECT_TRUE(log.systemLogLines().first().startsWith(QStringLiteral("Failed to unarchive NSColor: ")));
}

TEST_F(MiniGraphTest, BandGradientAndLatencyFill)
{
    const QGradientStops stops = MiniGraph::bandGradient(QColor(10, 20, 30));
    const std::pair<double, double> expected[] = {{0.0, 0.4}, {0.2, 0.6}, {0.5, 0.8}, {0.9, 1.0}};
    ASSERT_EQ(stops.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(stops[i].first, expected[i].first);
        // QColor keeps alpha as an integer, so 0.4 does not come back exactly.
        EXPECT_NEAR(stops[i].second.alphaF(), expected[i].second, 1e-3);
        EXPECT_EQ(opaque(stops[i].second), QColor(10, 20, 30));
    }

    // A connection-quality target without special looks: its own latency area gradient.
    auto target = std::make_shared<FakeMonitoredTarget>();
    ConnectionQualityMiniGraph graph;
    graph.setMonitoredTarget(target);
    graph.setYMax(100000);
    const std::optional<QGradientStops> fill = graph.fillGradient();
    ASSERT_TRUE(fill.has_value());
    // Asked for with the same maximum of 100000 as the graph's yMax, because the gradient depends
    // on the scale.
    const auto area = target->colors.graphColors(100000, LatencyColors::UseStoredValue).areaGradient;
    ASSERT_EQ(fill->size(), qsizetype(area.size()));
    EXPECT_EQ(fill->first().second, ViewPalette::toQColor(area.front().second));
    // The states are switched on one after another: error replaces the latency gradient, and
    // selected then wins while error is still set. Both must be cleared before the black and white
    // look can show. The last stop is compared because it is fully opaque and so carries the plain
    // colour.
    graph.setIsError(true);
    EXPECT_EQ(graph.fillGradient()->last().second, opaque(ViewPalette::disabledControlTextColor()));
    graph.setSelected(true);
    EXPECT_EQ(graph.fillGradient()->last().second, MiniGraph::selectedMenuItemTextColor());
    Configuration::set(Keys::BlackAndWhiteMenuBarColors, true);
    graph.setSelected(false);
    graph.setIsError(false);
    EXPECT_EQ(graph.fillGradient()->last().second, QColor::fromRgbF(0.2f, 0.2f, 0.2f));
}

TEST_F(MiniGraphTest, FittingCutsTheSeriesToTheWidth)
{
    auto series = std::make_shared<MiniGraphSeries>();
    // Both directions get the same 100 samples, since fitting has to cut each of them.
    for (GraphDataArray *array : {&series->inDataArray(), &series->outDataArray()}) {
        array->setMaxCount(1000);
        std::vector<double> values = ramp(100), stamps = ramp(100, 1e9, 1e9);
        array->setData(values);
        array->setSmoothedData(values);
        array->setTimestamps(stamps);
    }
    BandwidthMiniGraph graph;
    graph.resize(60, 20);
    graph.setSeries(series);
    graph.setFitDataArrayToSize(true);
    // The cut happens while the graph is painted, so it has to be rendered once before the arrays
    // are checked.
    WidgetRenderSupport::render(graph);
    for (GraphDataArray *array : {&series->inDataArray(), &series->outDataArray()}) {
        EXPECT_EQ(array->maxCount(), 60u);
        ASSERT_EQ(array->data().size(), 60u);
        // The samples are 0 to 99, and 60 points of width keep 40 to 99.
        EXPECT_DOUBLE_EQ(array->data().front(), 40); // the newest 60 stay
    }
}

TEST_F(MiniGraphTest, RendersBandsAwayFromTheCentreLineAndNothingWithoutSeries)
{
    auto target = std::make_shared<FakeMonitoredTarget>(
        QVariantMap{{QStringLiteral("UploadColor"), KTColor::rgb(1, 0, 0).archive()},
                    {QStringLiteral("DownloadColor"), KTColor::rgb(0, 0, 1).archive()}},
        false);
    auto series = std::make_shared<MiniGraphSeries>();
    // The same flat value in both directions makes the two bands mirror each other, so a pixel
    // tells them apart by colour alone.
    std::vector<double> full(40, 100);
    for (GraphDataArray *array : {&series->inDataArray(), &series->outDataArray()}) {
        array->setMaxCount(1000);
        array->setData(full);
        array->setSmoothedData(full);
        array->setTimestamps(ramp(40, 1e9, 1e9));
    }
    BandwidthMiniGraph graph;
    graph.resize(40, 24);
    graph.setMonitoredTarget(target);
    graph.setSeries(series);
    QImage image = WidgetRenderSupport::render(graph);
    WidgetRenderSupport::saveArtefact(image.scaled(image.size() * 4), QStringLiteral("bandwidth-mini-graph"));
    // Upload (red) above the centre, download (blue) below, the centre row empty.
    const QColor above = WidgetRenderSupport::modelPixel(image, 20, 13);
    const QColor below = WidgetRenderSupport::modelPixel(image, 20, 9);
    EXPECT_GT(above.red(), 200);
    EXPECT_LT(above.blue(), 30);
    EXPECT_GT(below.blue(), 200);
    EXPECT_LT(below.red(), 30);
    EXPECT_EQ(WidgetRenderSupport::modelPixel(image, 20, 11).alpha(), 0);
    // Strongest next to the centre line, fainter at the outer edges.
    EXPECT_GT(WidgetRenderSupport::modelPixel(image, 20, 13).alpha(), WidgetRenderSupport::modelPixel(image, 20, 18).alpha());
    EXPECT_GT(WidgetRenderSupport::modelPixel(image, 20, 9).alpha(), WidgetRenderSupport::modelPixel(image, 20, 3).alpha());

    // A download series but no upload series: nothing at all.
    BandwidthMiniGraph half;
    half.resize(40, 24);
    // The pointer shares ownership of the whole MiniGraphSeries while pointing at the array inside
    // it. The graph holds it weakly; otherwise the reset further down would not release the
    // series.
    half.setInDataArray(std::shared_ptr<GraphDataArray>(series, &series->inDataArray()));
    image = WidgetRenderSupport::render(half);
    // Compared with a fully transparent image of the same size and format, so a single painted
    // pixel is enough to fail.
    EXPECT_EQ(image, [&] { QImage empty(image.size(), image.format()); empty.fill(Qt::transparent); return empty; }());
    // The series owner goes away: the graph draws nothing and does not crash.
    series.reset();
    // The local pointer was the last owner, so the graph's own reference has expired and gives
    // null.
    EXPECT_EQ(graph.inDataArray(), nullptr);
    image = WidgetRenderSupport::render(graph);
    EXPECT_EQ(WidgetRenderSupport::modelPixel(image, 20, 13).alpha(), 0);
}
