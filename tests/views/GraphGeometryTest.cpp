/*
 * Checks the numbers behind the graph and compares no pixels: how zoom turns seconds into points,
 * how values become heights, which scale is chosen and which samples a stretch of the view covers.
 * A test builds a Harness, which joins graph, settings, figures and scroll view, feeds it series
 * and then asks the graph directly. Series are mostly constant and hold one sample a second, so
 * expected positions can be worked out by hand from the zoom factor, the 600 point view and the
 * graph rectangle.
 */
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "GraphTestSupport.h"

#include <gtest/gtest.h>

using namespace GraphTest;

namespace {
// Builds a stored scale setting. The value counts bits, so 8000 gives a scale of 1000 bytes a
// second; 0 and 1 are special choices, automatic and available bandwidth.
QVariantMap choice(double value) { return {{QStringLiteral("label"), QStringLiteral("x")}, {QStringLiteral("value"), value}}; }

// Samples are listed oldest first: in 900 of them, the one that is a seconds old sits at index 899
// - a.
std::vector<double> constant(size_t n, double v) { return std::vector<double>(n, v); }
} // namespace

TEST(GraphGeometry, ZoomLevelsMapToPixelsPerSecond)
{
    Harness h;
    // Levels 0 to 5 have their own factor; 6 and -1 lie outside and fall back to 2 points a
    // second, the factor of level 3, yet are stored as given.
    const std::pair<qint64, float> cases[] = {{0, 0.25f}, {1, 0.5f}, {2, 1.0f}, {3, 2.0f}, {4, 4.0f}, {5, 6.0f},
                                              {6, 2.0f},  {-1, 2.0f}};
    for (const auto &[level, factor] : cases) {
        h.graph->setZoomLevel(level);
        EXPECT_FLOAT_EQ(h.graph->zoomFactor(), factor) << level;
        EXPECT_EQ(h.configuration->integerValue(Keys::GraphZoom), level);
    }
}

TEST(GraphGeometry, ZoomStepsStopAtTheEndsAndStoreNothingThere)
{
    Harness h;
    h.graph->setZoomLevel(5);
    const int saves = h.saves;
    h.graph->increaseZoomLevel();
    EXPECT_EQ(h.graph->zoomLevel(), 5);
    EXPECT_EQ(h.saves, saves);
    h.graph->setZoomLevel(0);
    const int savesAtZero = h.saves;
    h.graph->decreaseZoomLevel();
    EXPECT_EQ(h.graph->zoomLevel(), 0);
    EXPECT_EQ(h.saves, savesAtZero);
    h.graph->increaseZoomLevel();
    EXPECT_EQ(h.graph->zoomLevel(), 1);
    EXPECT_EQ(h.configuration->integerValue(Keys::GraphZoom), 1);
    EXPECT_EQ(h.saves, savesAtZero + 1);
}

TEST(GraphGeometry, StoredSettingsAreLoadedWithoutStoringThemAgain)
{
    Harness h;
    h.configuration->setValue(Keys::GraphZoom, 0);
    h.configuration->setValue(Keys::GraphShowAbsoluteTimes, true);
    // Counted after the two values are set, so that just the loading is measured.
    const int saves = h.saves;
    h.graph->loadConfiguration();
    EXPECT_FLOAT_EQ(h.graph->zoomFactor(), 0.25f);
    EXPECT_TRUE(h.graph->showAbsoluteTimes());
    EXPECT_EQ(h.saves, saves);
}

TEST(GraphGeometry, WidthFollowsTheTimeWindowAndShowsTheNewestSamples)
{
    Harness h;
    h.setSeries(series(constant(900, 100)), series(constant(900, 50)));
    h.graph->setZoomLevel(3);
    // 900 seconds at 2 points make 1800; the 600 point view then starts at 1800 - 600 = 1200.
    EXPECT_EQ(h.graph->width(), 1800);
    EXPECT_DOUBLE_EQ(h.scrollX(), 1200);
    h.graph->setZoomLevel(0); // 225 points, widened to the visible width
    EXPECT_EQ(h.graph->width(), 600);
    EXPECT_DOUBLE_EQ(h.scrollX(), 0);
    // A series limited by count has no window: the graph is as wide as the view.
    h.setSeries(series(constant(10, 100), -1), series(constant(10, 50), -1));
    EXPECT_EQ(h.graph->width(), 600);
}

TEST(GraphGeometry, SampleAgeMapsToPixelColumnsFromTheRightEdge)
{
    Harness h;
    h.setSeries(series(constant(900, 100)), series(constant(900, 50)));
    const QRectF g = h.graph->graphRect();
    EXPECT_EQ(g, QRectF(0, 10, h.graph->width(), 150));
    for (qint64 level : {3, 4, 5}) {
        h.graph->setZoomLevel(level);
        const QRectF rect = h.graph->graphRect();
        for (int age : {0, 1, 10, 100, 899}) {
            const float x = h.graph->dataPointToX(quint64(899 - age), h.first.get(), rect, Now);
            EXPECT_FLOAT_EQ(x, float(rect.right() - h.graph->zoomFactor() * age)) << level << "/" << age;
        }
    }
    // Beyond the newest sample reads the newest.
    EXPECT_FLOAT_EQ(h.graph->dataPointToX(5000, h.first.get(), h.graph->graphRect(), Now + 2e9),
                    float(h.graph->graphRect().right() - h.graph->zoomFactor() * 2));
}

TEST(GraphGeometry, ValuesMapToHeightsWithHeadroom)
{
    Harness h;
    h.setSeries(series(constant(900, 100)), series(constant(900, 50)));
    h.configuration->setValue(Keys::GraphScale, choice(8000)); // 1000 bytes per second
    h.graph->updateGraphYScale();
    ASSERT_EQ(h.graph->yMax(), 1000);
    const QRectF g = h.graph->graphRect();
    // The scale keeps 23 % headroom, so 1230 fills the rectangle and 500 lands at 10 + 150 × 500 /
    // 1230 = 70.98. Zero is a case of its own and maps to 0, not to the rectangle's base at 10.
    const std::pair<double, double> cases[] = {
        {0, 0}, {1000, g.y() + g.height() / 1.23}, {500, g.y() + g.height() * 500 / 1230}, {1230, g.y() + g.height()}};
    for (const auto &[value, y] : cases)
        EXPECT_NEAR(h.graph->valueToYpos(value), y, 1e-3) << value;
}

TEST(GraphGeometry, YScaleChoices)
{
    struct Case {
        const char *name;
        int graphType;
        QString key;
        QVariant choiceValue;
        double maxBandwidth;
        qint64 expected;
    };
    // Available bandwidth adds 5 % to the maximum; fixed choices are divided by 8, so 100000
    // becomes 12500; automatic takes the highest sample, 4000, and so does a missing choice.
    const Case cases[] = {
        {"available bandwidth", 0, Keys::GraphScale, 1.0, 1000000, 1050000},
        {"100 Mbit/s", 0, Keys::GraphScale, 100000000.0, 0, 12500000},
        {"automatic", 0, Keys::GraphScale, 0.0, 0, 4000},
        {"missing choice", 0, Keys::GraphScale, QVariant(), 0, 4000},
        {"latency 100000", 1, Keys::ConnectionQualityLatencyScale, 100000.0, 0, 12500},
        {"latency automatic", 1, Keys::ConnectionQualityLatencyScale, 0.0, 0, 4000},
    };
    for (const Case &c : cases) {
        Harness h(600, 150, c.graphType);
        std::vector<double> values = constant(900, 100);
        values[850] = 4000;
        if (c.graphType == 0)
            h.setSeries(series(values), series(constant(900, 20)));
        else
            h.setSeries(series(values, 15, GraphDataArray::Latency));
        if (c.choiceValue.isValid())
            h.configuration->setValue(c.key, choice(c.choiceValue.toDouble()));
        h.figures->maximum = c.maxBandwidth;
        h.graph->updateGraphYScale();
        EXPECT_EQ(h.graph->yMax(), c.expected) << c.name;
    }
}

TEST(GraphGeometry, LockedScaleTakesTheMaximumOfTheSamplesInView)
{
    std::vector<double> values = constant(900, 100);
    values[100] = 50000; // 799 s old: far left of the newest 300 s in view
    for (bool lock : {true, false}) {
        Harness h;
        h.configuration->setValue(Keys::GraphLockYScaleToView, lock);
        h.setSeries(series(values), series(constant(900, 20)));
        h.render();
        EXPECT_EQ(h.graph->yMax(), lock ? 100 : 50000) << lock;
        // Scrolled to the peak, the locked scale follows it.
        h.scroll->scrollToX(h.graph->width() - 2 * 799 - 300);
        // The peak lies at 1800 - 2 × 799 = 202. The position asked for above comes to -98, and a
        // view starting there or at 0 has the peak inside. The graph is told of the move before it
        // renders, as the locked scale depends on what is in view.
        h.graph->redrawGraphLayerAfterScrollViewChange();
        h.render();
        EXPECT_EQ(h.graph->yMax(), 50000) << lock;
    }
}

TEST(GraphGeometry, DrawStepAndSampleCounts)
{
    const std::pair<float, quint64> steps[] = {{0.25f, 1}, {0.5f, 4}, {1.0f, 3}, {2.0f, 1}, {4.0f, 1}, {6.0f, 1}, {1.5f, 2}};
    for (const auto &[zoom, step] : steps)
        EXPECT_EQ(KTGraphView::getDrawStep(zoom), step) << zoom;
    Harness h;
    // A negative position is held at 0, as the count is unsigned.
    EXPECT_EQ(h.graph->xToDataPoint(-5, 1), 0u);
    EXPECT_EQ(h.graph->xToDataPoint(21, 1), 10u); // 21 points at 2 points per second
    EXPECT_EQ(h.graph->xToDataPoint(100, 5), 10u);
    EXPECT_FLOAT_EQ(h.graph->numberOfSecondsForGraphWidth(600), 300);
    EXPECT_EQ(h.graph->homePoint(), QPointF(h.graph->graphRect().right() + 10, 10));
}

TEST(GraphGeometry, ScanRangeEndsForANarrowViewWithALongPollInterval)
{
    // A 20 point view at 6 points a second holds little more than 3 seconds, far less than this
    // interval. That the calls below return at all is part of the check.
    Configuration::set(Keys::RefreshInterval, qint64(60000));
    {
        Harness h(20, 150);
        h.setSeries(series(constant(900, 100)), series(constant(900, 20)));
        h.graph->setZoomLevel(5);
        const auto [newest, length] =
            h.graph->calculateScanRange(h.graph->getDrawRect(), h.graph->graphRect(), h.first.get(), Now);
        EXPECT_LE(newest, 900);
        EXPECT_GE(length, 0);
        h.render(); // the plot ends too
    }
    // The setting does not belong to the harness, so 1000 is put back for later tests. The checks
    // above are EXPECT because a failing ASSERT would return before this line.
    Configuration::set(Keys::RefreshInterval, qint64(1000));
    Harness h;
    h.setSeries(series(constant(900, 100)), series(constant(900, 20)));
    const auto [newest, length] = h.graph->calculateScanRange(h.graph->getDrawRect(), h.graph->graphRect(), h.first.get(), Now);
    // The newest 300 seconds are in view; the range reaches past both edges.
    EXPECT_EQ(newest, 900);
    EXPECT_GE(length, 300);
    EXPECT_LT(length, 900);
}

TEST(GraphGeometry, SampleUnderTheMouse)
{
    Harness h;
    h.setSeries(series(constant(100, 100)), series(constant(100, 20)));
    const double right = h.graph->graphRect().right();
    struct Case {
        double x;
        qint64 index;
    };
    // Indexes count from the oldest sample: 10.5 seconds back gives 100 - 10 = 90, clear of the
    // step to a neighbour.
    const Case cases[] = {
        {right, 100},                         // age 0: one past the newest, which reads as the newest
        {right - 2 * 10.5, 90},               // 10 seconds back
        {right - 2 * 120, KTGraphView::NotFound}, // before the oldest sample
        {right + 5, KTGraphView::NotFound},   // right of now
    };
    for (const Case &c : cases)
        EXPECT_EQ(h.graph->getArrayIndexForX(float(c.x)), c.index) << c.x;
}
