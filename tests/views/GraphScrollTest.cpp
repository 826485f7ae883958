#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "GraphTestSupport.h"
#include "HoverButton.h"
#include "KTGraphDetailOverlayView.h"
#include "KTGraphScrollSynchronizer.h"
#include "LogCapture.h"
#include "ViewAnimator.h"
#include "ViewPalette.h"
#include "LatencyColors.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace GraphTest;

namespace {
std::vector<double> constant(size_t n, double v) { return std::vector<double>(n, v); }

void fill(Harness &h, size_t n = 900)
{
    h.setSeries(series(constant(n, 1000)), series(constant(n, 400)));
    h.render();
}
} // namespace

TEST(GraphScroll, BackToNowButtonShowsOnlyAwayFromTheNewestSamples)
{
    Harness h;
    fill(h);
    h.graph->redrawGraphLayerAfterScrollViewChange();
    EXPECT_DOUBLE_EQ(ViewAnimator::targetAlpha(h.strip->buttonBackToNow()), 0.0);
    h.scroll->scrollToX(h.scrollX() - 1);
    h.graph->redrawGraphLayerAfterScrollViewChange();
    EXPECT_DOUBLE_EQ(ViewAnimator::targetAlpha(h.strip->buttonBackToNow()), 1.0);
    h.strip->buttonBackToNow()->click(); // back to now
    h.graph->redrawGraphLayerAfterScrollViewChange();
    EXPECT_DOUBLE_EQ(h.scrollX(), h.graph->width() - 600);
    EXPECT_DOUBLE_EQ(ViewAnimator::targetAlpha(h.strip->buttonBackToNow()), 0.0);
}

TEST(GraphScroll, AScrollHidesLabelsAndRedrawsOnceAfterATenthOfASecond)
{
    Harness h;
    fill(h);
    h.scroll->scrollToX(500);
    EXPECT_TRUE(h.graph->isScrollRedrawPending());
    EXPECT_FALSE(h.graph->showBandwidthLatencyLabels());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !h.graph->isScrollRedrawPending(); }, 2000));
    EXPECT_TRUE(h.graph->showBandwidthLatencyLabels());
}

TEST(GraphScroll, ScrollLockKeepsGraphsOfDifferentZoomAtTheSameTime)
{
    Harness a, b, c;
    fill(a);
    fill(b);
    fill(c);
    a.graph->setZoomLevel(4); // 4 points per second, 3600 wide
    b.graph->setZoomLevel(3); // 2 points per second, 1800 wide
    c.graph->setZoomLevel(3);
    KTGraphScrollSynchronizer sync;
    sync.setGraphs({a.graph, b.graph, c.graph});
    sync.setHorizontalScrollLock(true);
    TestSupport::spin(150);
    struct Case {
        double x, expected;
    };
    for (const Case &k : {Case{400, 200}, Case{3000, 1200}, Case{0, 0}}) {
        TestSupport::waitUntil([&] { return !a.graph->isScrollRedrawPending(); }, 2000);
        a.scroll->scrollToX(k.x);
        EXPECT_DOUBLE_EQ(b.scrollX(), k.expected) << k.x;
        EXPECT_DOUBLE_EQ(c.scrollX(), k.expected) << k.x;
    }
    // Without the lock nothing follows.
    TestSupport::waitUntil([&] { return !a.graph->isScrollRedrawPending(); }, 2000);
    sync.setHorizontalScrollLock(false);
    a.scroll->scrollToX(800);
    EXPECT_DOUBLE_EQ(b.scrollX(), 0);
}

TEST(GraphScroll, AScrollWhileTheWidthChangesStartsNothing)
{
    Harness a, b;
    fill(a);
    fill(b);
    KTGraphScrollSynchronizer sync;
    sync.setGraphs({a.graph, b.graph});
    sync.setHorizontalScrollLock(true);
    TestSupport::waitUntil([&] { return !a.graph->isScrollRedrawPending() && !b.graph->isScrollRedrawPending(); }, 2000);
    b.scroll->scrollToX(100);
    TestSupport::waitUntil([&] { return !a.graph->isScrollRedrawPending() && !b.graph->isScrollRedrawPending(); }, 2000);
    const double bBefore = b.scrollX();
    a.graph->resizeGraph(); // scrolls a home while applying its width
    EXPECT_FALSE(a.graph->isScrollRedrawPending());
    EXPECT_DOUBLE_EQ(b.scrollX(), bBefore);
}

TEST(GraphScroll, PlotDriftsLeftAtTheZoomSpeedBetweenPolls)
{
    double now = Now;
    Harness h;
    h.graph->setClock([&now] { return now; });
    fill(h);
    ASSERT_TRUE(h.graph->isDrifting());
    EXPECT_DOUBLE_EQ(h.graph->graphLayerOffset(), 0);
    now += 1.5e9;
    EXPECT_DOUBLE_EQ(h.graph->graphLayerOffset(), -3.0); // 2 points per second
    const QImage drifted = h.render();
    saveArtefact(drifted, QStringLiteral("graph-drifted"));
    // The next plot puts it back at rest.
    h.graph->setNeedsDisplay(KTGraphView::GraphLayer);
    h.render();
    EXPECT_DOUBLE_EQ(h.graph->graphLayerOffset(), 0);
    // Without smooth scrolling it jumps by the poll instead.
    Configuration::set(Keys::GraphSmoothScrolling, false);
    h.graph->setNeedsDisplay(KTGraphView::GraphLayer);
    h.render();
    now += 1e9;
    EXPECT_FALSE(h.graph->isDrifting());
    EXPECT_DOUBLE_EQ(h.graph->graphLayerOffset(), 0);
    Configuration::set(Keys::GraphSmoothScrolling, true);
}

TEST(GraphScroll, HoverShowsTheValuesUnderTheMouse)
{
    Harness h;
    std::vector<double> down, up;
    for (int i = 0; i < 900; ++i) {
        down.push_back(1000 + i);
        up.push_back(100 + i);
    }
    h.setSeries(series(down), series(up));
    h.render();
    const double right = h.graph->graphRect().right();
    struct Case {
        double ageSeconds;
        qint64 index;
    };
    for (const Case &c : {Case{10.5, 890}, Case{100.2, 800}, Case{0.2, 900}}) {
        const double x = right - 2 * c.ageSeconds;
        h.graph->mouseMovedTo(QPointF(x, 100));
        h.graph->displayIfNeeded();
        ASSERT_TRUE(h.graph->isDetailOverlayShown()) << c.ageSeconds;
        const QString expected = QStringLiteral("\u2193%1 \u2191%2")
                                     .arg(h.first->indexAsFormattedString(c.index), h.second->indexAsFormattedString(c.index));
        EXPECT_EQ(h.graph->valuesAttributedStringForIndex(c.index).plainText(), expected);
        // The panel shows the same runs as rich text (the unit in a smaller font).
        const QString number = h.first->indexAsFormattedString(c.index).section(QLatin1Char(' '), 0, 0);
        EXPECT_TRUE(h.graph->textOverlayDetail()->text().contains(number.toHtmlEscaped()));
        EXPECT_EQ(h.graph->detailMarkRect(), QRectF(x - 1, 10, 2, 150));
        // The panel hangs from the top, over the mouse, inside the visible part.
        const QRect panel = ViewAnimator::targetGeometry(h.graph->detailOverlay());
        EXPECT_EQ(panel.y(), 0);
        const QRectF visible = h.scroll->documentVisibleRect();
        EXPECT_GE(panel.left(), visible.left());
        EXPECT_LE(panel.right() + 1, visible.right());
        if (c.ageSeconds > 50)
            EXPECT_NEAR(panel.center().x(), x, 1.5);
        else
            EXPECT_EQ(panel.right() + 1, int(visible.right())); // pinned to the right edge
    }
    h.graph->mouseMovedTo(QPointF(right - 2 * 100, 100));
    h.graph->displayIfNeeded();
    QImage image = h.render();
    saveArtefact(image, QStringLiteral("graph-hover"));
    // The detail colours follow the directions.
    const GraphDetailText text = h.graph->valuesAttributedStringForIndex(800);
    EXPECT_EQ(text.runs().first().glyph, QStringLiteral("arrow.down"));
    EXPECT_EQ(text.runs().first().color, ViewPalette::toQColor(Configuration::defaultDownColor()));

    // Into the toolbar band: the panel goes and the toolbar shows.
    const double band = h.graph->graphToolbarVerticalMouseoverBounds();
    h.graph->mouseMovedTo(QPointF(right - 200, h.graph->height() - band - 1 - 1));
    h.graph->displayIfNeeded();
    EXPECT_FALSE(h.graph->isDetailOverlayShown());
    EXPECT_TRUE(h.toolbar->mouseIsInGraphView());
    EXPECT_DOUBLE_EQ(ViewAnimator::targetAlpha(h.toolbar), 1.0);
    // Leaving the view hides both.
    h.graph->mouseExitedView();
    h.graph->displayIfNeeded();
    EXPECT_FALSE(h.graph->isDetailOverlayShown());
    EXPECT_FALSE(h.toolbar->mouseIsInGraphView());
    EXPECT_TRUE(h.graph->detailMarkRect().isEmpty());
}

TEST(GraphScroll, HoverLeftOfTheOldestSampleShowsNoPanel)
{
    Harness h;
    h.setSeries(series(constant(50, 1000)), series(constant(50, 400)));
    h.render();
    h.graph->mouseMovedTo(QPointF(h.graph->graphRect().right() - 2 * 60, 100));
    h.graph->displayIfNeeded();
    EXPECT_FALSE(h.graph->isDetailOverlayShown());
}

TEST(GraphScroll, LatencyHoverTextTakesTheLatencyColour)
{
    Harness h(600, 150, 1);
    auto colors = std::make_shared<LatencyColors>();
    h.graph->setLatencyColors(colors);
    h.setSeries(series(constant(900, 150000), 15, GraphDataArray::Latency));
    h.render();
    const GraphDetailText text = h.graph->valuesAttributedStringForIndex(850);
    ASSERT_EQ(text.runs().size(), 1);
    EXPECT_EQ(text.plainText(), QStringLiteral("\u03BC") + h.first->indexAsFormattedString(850));
    EXPECT_EQ(text.runs()[0].color, ViewPalette::toQColor(colors->colorForValue(150000, h.graph->yMax(), -1)));
}
