#include "FakeMonitoredTarget.h"
#include "KTSparkGraph.h"
#include "LatencyColors.h"
#include "ViewPalette.h"
#include "WidgetRenderSupport.h"

#include <gtest/gtest.h>

namespace {
constexpr double newest = 1000e9; // ns

// The plotted points of every segment (move and line elements only).
std::vector<std::vector<QPointF>> segmentPoints(KTSparkGraphPaths &paths)
{
    std::vector<std::vector<QPointF>> result;
    for (const QPainterPath &segment : paths.paths()) {
        std::vector<QPointF> points;
        for (int i = 0; i < segment.elementCount(); ++i) {
            const QPainterPath::Element e = segment.elementAt(i);
            if (e.isCurveTo() || e.type == QPainterPath::CurveToDataElement)
                break; // the tail circle
            if (i > 0 && e.isMoveTo())
                break;
            points.emplace_back(e.x, e.y);
        }
        result.push_back(points);
    }
    return result;
}

class SparkGraphTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        target = std::make_shared<FakeMonitoredTarget>();
        graph.resize(106, 26); // drawing area (3, 3, 100, 20)
        graph.setMonitoredTarget(target);
        graph.setClock([this] { return now; });
    }

    std::shared_ptr<FakeMonitoredTarget> target;
    KTSparkGraph graph;
    quint64 now = quint64(newest + 0.5e9);
};
} // namespace

TEST_F(SparkGraphTest, OnePointPerSecondOfAgeNewestAtTheRightEdge)
{
    // Ages (whole seconds) of the samples, oldest first; values in µs.
    target->latency = WidgetRenderSupport::series({1000, 2000, 3000, 4000, 5000},
                                                  {newest - 10e9, newest - 3.4e9, newest - 3.2e9, newest - 0.4e9, newest},
                                                  GraphDataArray::Latency);
    target->setGraphScale(80000); // 10000 µs at the top
    graph.drawGradientLayer();
    EXPECT_EQ(graph.graphRect(), QRectF(3, 3, 100, 20));
    EXPECT_EQ(graph.maximumMicroseconds(), 10000);
    const auto segments = segmentPoints(graph.paths());
    ASSERT_EQ(segments.size(), 1u);
    struct Expected {
        double x;
        double y;
    };
    // now = newest + 0.5 s: ages 10, 3, 3, 0, 0.
    const Expected expected[] = {{93, 3 + 2}, {100, 3 + 4}, {100, 3 + 6}, {103, 3 + 8}, {103, 3 + 10}};
    ASSERT_EQ(segments[0].size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_DOUBLE_EQ(segments[0][i].x(), expected[i].x) << i;
        EXPECT_NEAR(segments[0][i].y(), expected[i].y, 1e-4) << i;
    }
}

TEST_F(SparkGraphTest, LostSamplesBreakTheLineOnce)
{
    // Ten valid, three lost in a row, eight valid: two segments with tails.
    std::vector<double> values(10, 2000);
    values.insert(values.end(), 3, -1);
    values.insert(values.end(), 8, 4000);
    target->latency = WidgetRenderSupport::secondlySeries(values, newest, GraphDataArray::Latency);
    target->setGraphScale(80000);
    graph.drawGradientLayer();
    const auto segments = segmentPoints(graph.paths());
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].size(), 10u);
    EXPECT_EQ(segments[1].size(), 8u);
    EXPECT_DOUBLE_EQ(segments[1].back().x(), 103);
    EXPECT_DOUBLE_EQ(segments[1].front().x(), 103 - 7);
    EXPECT_DOUBLE_EQ(segments[0].back().x(), 103 - 11 - 0); // the last valid sample before the gap
    // Both segments are longer than six elements: both end in a circle.
    EXPECT_GT(graph.paths().paths()[0].elementCount(), 10);
    EXPECT_GT(graph.paths().paths()[1].elementCount(), 8);
    EXPECT_FALSE(graph.maskPath().isEmpty());
}

TEST_F(SparkGraphTest, TheVisibleSpanAndTheViewsLeftEdge)
{
    // 120 samples one second apart: only those within 100 s of the newest count.
    std::vector<double> values(120, 3000);
    target->latency = WidgetRenderSupport::secondlySeries(values, newest, GraphDataArray::Latency);
    target->setGraphScale(80000);
    graph.drawGradientLayer();
    auto segments = segmentPoints(graph.paths());
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].size(), 100u);
    EXPECT_DOUBLE_EQ(segments[0].front().x(), 4); // age 99
    // Later: the same samples have aged 3 s more; x below 3 is still drawn, below 0 not.
    now += quint64(3e9);
    graph.drawGradientLayer();
    segments = segmentPoints(graph.paths());
    EXPECT_DOUBLE_EQ(segments[0].front().x(), 1);
    EXPECT_EQ(segments[0].size(), 100u);
    now += quint64(2e9);
    graph.drawGradientLayer();
    segments = segmentPoints(graph.paths());
    EXPECT_DOUBLE_EQ(segments[0].front().x(), 0); // the one at −1 is left out
    EXPECT_EQ(segments[0].size(), 99u);
    now += quint64(1e9);
    graph.drawGradientLayer();
    segments = segmentPoints(graph.paths());
    EXPECT_DOUBLE_EQ(segments[0].front().x(), 0);
    EXPECT_EQ(segments[0].size(), 98u);
}

TEST_F(SparkGraphTest, ScaleModesAndTheSharedMaximum)
{
    target->latency = WidgetRenderSupport::secondlySeries({10, 20, 25}, newest, GraphDataArray::Latency);
    struct Case {
        std::optional<double> choice;
        double maxBandwidth;
        qint64 expected;
    };
    const Case cases[] = {
        {std::nullopt, 0, 30}, // automatic, all samples below the floor
        {0, 0, 30},
        {1, 1000, 1050},
        {1, 1000000, 1050000},
        {80000, 0, 10000},
    };
    for (const Case &c : cases) {
        if (c.choice)
            target->setGraphScale(*c.choice);
        else
            target->record->remove(QStringLiteral("GraphScale"));
        target->maximum = c.maxBandwidth;
        graph.updateYScale(QRectF(0, 0, 106, 26));
        EXPECT_EQ(graph.maximumMicroseconds(), c.expected) << (c.choice ? *c.choice : -1);
    }
    // Automatic with samples above the floor reads the newest width's worth.
    target->latency = WidgetRenderSupport::secondlySeries({90000, 40000, 50000}, newest, GraphDataArray::Latency);
    target->setGraphScale(0);
    graph.updateYScale(QRectF(0, 0, 106, 26));
    EXPECT_EQ(graph.maximumMicroseconds(), 90000);
    EXPECT_EQ(graph.automaticYmax(), 90000);
    graph.updateYScale(QRectF(0, 0, 2, 26)); // only the two newest
    EXPECT_EQ(graph.maximumMicroseconds(), 50000);
    // No series: 30.
    target->latency.reset();
    graph.updateYScale(QRectF(0, 0, 106, 26));
    EXPECT_EQ(graph.maximumMicroseconds(), 30);
    EXPECT_EQ(graph.automaticYmax(), 0);

    // The dashboard: six graphs share the largest automatic maximum.
    std::vector<std::unique_ptr<KTSparkGraph>> graphs;
    std::vector<std::shared_ptr<FakeMonitoredTarget>> targets;
    const double peaks[] = {100, 7000, 50, 64000, 12, 3000};
    qint64 shared = 0;
    for (double peak : peaks) {
        auto t = std::make_shared<FakeMonitoredTarget>();
        t->latency = WidgetRenderSupport::secondlySeries({peak, 10}, newest, GraphDataArray::Latency);
        auto g = std::make_unique<KTSparkGraph>();
        g->resize(106, 26);
        g->setMonitoredTarget(t);
        g->setSharedYmax(true);
        shared = std::max(shared, g->automaticYmax());
        targets.push_back(t);
        graphs.push_back(std::move(g));
    }
    EXPECT_EQ(shared, 64000);
    for (auto &g : graphs) {
        g->setMaximumMicroseconds(shared);
        g->drawGradientLayer();
        EXPECT_EQ(g->maximumMicroseconds(), 64000); // drawing keeps the owner's scale
    }
}

TEST_F(SparkGraphTest, GradientFollowsTheCongestionThresholds)
{
    target->latency = WidgetRenderSupport::secondlySeries({5000, 6000}, newest, GraphDataArray::Latency);
    // Thresholds: minimum 4000, slight 79000, heavy 229000 µs.
    struct Case {
        double choice;
        double factor;
    };
    for (const Case c : {Case{8 * 458000.0, 0.5}, Case{8 * 114500.0, 2.0}}) {
        target->setGraphScale(c.choice);
        graph.drawGradientLayer();
        const QList<float> locations = graph.gradientLocations();
        ASSERT_EQ(locations.size(), 3);
        EXPECT_FLOAT_EQ(locations[0], float(4000.0 / 229000.0));
        EXPECT_FLOAT_EQ(locations[1], float(79000.0 / 229000.0));
        EXPECT_FLOAT_EQ(locations[2], 1.0f);
        EXPECT_EQ(graph.gradientColors()[0], ViewPalette::toQColor(Configuration::defaultNormalCongestionColor()));
        EXPECT_EQ(graph.gradientColors()[2], ViewPalette::toQColor(Configuration::defaultHeavyCongestionColor()));
        EXPECT_DOUBLE_EQ(graph.gradientHeight(), 26 * c.factor);
    }
    // Clicked: two secondary label colours over the full height.
    graph.setIsClicked(true);
    graph.drawGradientLayer();
    EXPECT_EQ(graph.gradientColors(), QList<QColor>({ViewPalette::secondaryLabelColor(), ViewPalette::secondaryLabelColor()}));
    EXPECT_EQ(graph.gradientLocations(), QList<float>({0.0f, 1.0f}));
    EXPECT_DOUBLE_EQ(graph.gradientHeight(), 26);
}

TEST_F(SparkGraphTest, HopsTargetsAndTheirAbsence)
{
    // A hop's series and minimum win over the member's.
    auto hop = std::make_shared<FakeHop>();
    hop->member = target;
    hop->minimum = 20000;
    hop->series = WidgetRenderSupport::secondlySeries({1000, 1000, 1000}, newest, GraphDataArray::Latency);
    target->latency = WidgetRenderSupport::secondlySeries({9, 9}, newest, GraphDataArray::Latency);
    graph.setDashboardTarget(hop);
    target->setGraphScale(80000);
    graph.drawGradientLayer();
    EXPECT_EQ(graph.dataArray(), hop->series);
    EXPECT_EQ(segmentPoints(graph.paths())[0].size(), 3u);
    EXPECT_FLOAT_EQ(graph.gradientLocations()[0], float(20000.0 / 245000.0));

    // A hop without members: invisible gradient, the series still plotted.
    hop->member.reset();
    graph.drawGradientLayer();
    EXPECT_DOUBLE_EQ(graph.gradientHeight(), 0);
    EXPECT_EQ(segmentPoints(graph.paths())[0].size(), 3u);

    // Targets that are gone: nothing to plot, nothing drawn, no crash.
    graph.setDashboardTarget(nullptr);
    target.reset();
    graph.drawGradientLayer();
    EXPECT_EQ(graph.dataArray(), nullptr);
    EXPECT_EQ(graph.maximumMicroseconds(), 30);
    const QImage image = WidgetRenderSupport::render(graph);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixelColor(x, y).alpha(), 0);
}

TEST_F(SparkGraphTest, NarrowViewsAndZeroScalesKeepThePathSound)
{
    target->latency = WidgetRenderSupport::secondlySeries(std::vector<double>(20, 5000), newest, GraphDataArray::Latency);
    target->setGraphScale(80000);
    graph.drawGradientLayer();
    const QPainterPath before = graph.maskPath();
    ASSERT_FALSE(before.isEmpty());
    graph.resize(5, 26); // drawing width −1
    graph.drawGradientLayer();
    EXPECT_EQ(graph.maskPath(), before);
    // The pass left the series free: a writer can still add to it.
    const quint64 at = 1;
    target->latency->add(1000, false, nullptr, &at, 1.0);

    // "GraphScale" 1 on a target without a maximum: a 0 scale; no point may be non-finite.
    graph.resize(106, 26);
    target->setGraphScale(1);
    target->maximum = 0;
    graph.drawGradientLayer();
    EXPECT_EQ(graph.maximumMicroseconds(), 0);
    const QPainterPath path = graph.maskPath();
    for (int i = 0; i < path.elementCount(); ++i) {
        ASSERT_TRUE(std::isfinite(path.elementAt(i).x));
        ASSERT_TRUE(std::isfinite(path.elementAt(i).y));
    }
    // A sample stamped after the pass's "now" sits at the right edge.
    target->setGraphScale(80000);
    target->latency = WidgetRenderSupport::series({1000, 2000}, {newest, newest + 5e9}, GraphDataArray::Latency);
    graph.drawGradientLayer();
    EXPECT_DOUBLE_EQ(segmentPoints(graph.paths())[0].back().x(), 103);
}

TEST_F(SparkGraphTest, RendersTheLineInTheCongestionColours)
{
    // Low latencies then a climb into heavy congestion, with a lost sample.
    std::vector<double> values;
    for (int i = 0; i < 40; ++i)
        values.push_back(5000 + i * 200);
    values.push_back(-1);
    for (int i = 0; i < 40; ++i)
        values.push_back(20000 + i * 5500);
    target->latency = WidgetRenderSupport::secondlySeries(values, newest, GraphDataArray::Latency);
    target->setGraphScale(8 * 240000.0);
    const QImage image = WidgetRenderSupport::render(graph);
    WidgetRenderSupport::saveArtefact(image.scaled(image.size() * 4), QStringLiteral("spark-graph"));
    // Low on the left: the normal colour (green dominates); high on the right: heavy (red dominates).
    auto strongestInColumn = [&](int x) {
        QColor best(0, 0, 0, 0);
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y).alpha() > best.alpha())
                best = image.pixelColor(x, y);
        return best;
    };
    const QColor left = strongestInColumn(30);
    const QColor right = strongestInColumn(101);
    ASSERT_GT(left.alpha(), 100);
    ASSERT_GT(right.alpha(), 100);
    EXPECT_GT(left.green(), left.red());
    EXPECT_GT(right.red(), right.green());
    // The gap column (age 40 → x 63) has no line.
    EXPECT_LT(strongestInColumn(63).alpha(), strongestInColumn(60).alpha());
}
