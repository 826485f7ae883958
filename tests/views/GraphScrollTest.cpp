/*
 * Scrolls, drifts, repaints and hovers a graph inside a real window and checks what it shows after
 * each step. Each test builds its own Harness, gives it series of one sample per second and then
 * drives the graph directly. At the initial zoom a second is 2 points wide, so 900 samples make a
 * graph of 1800 points behind a viewport of 600. Drawing takes a request and then a display pass,
 * so tests call render or displayIfNeeded before they look at the result. Tests of the drift
 * replace the clock with a local variable and advance it by hand.
 */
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

#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QScreen>
#include <gtest/gtest.h>

using namespace GraphTest;

namespace {
std::vector<double> constant(size_t n, double v) { return std::vector<double>(n, v); }

// Gives both directions flat series and renders once, so the graph has a finished plot before a
// test begins. The default of 900 samples fills the 15 minute window that series() sets.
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
    // Called directly, so the test need not wait for the delayed redraw that a scroll schedules.
    h.graph->redrawGraphLayerAfterScrollViewChange();
    EXPECT_DOUBLE_EQ(ViewAnimator::targetAlpha(h.strip->buttonBackToNow()), 0.0);
    // The home position is 1800 - 600 = 1200, so this goes to 1199: a single point away from the
    // newest samples is enough to bring the button. The target alpha is read, so the result does
    // not depend on how far a fade has run.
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
    // The labels return with the redraw, so the check below makes sense only once it has run. The
    // 2000 ms are an upper bound; the wait ends as soon as nothing is pending.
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
    // Filling and zooming can leave redraws pending. 150 ms outlasts the tenth of a second they
    // are delayed by.
    TestSupport::spin(150);
    struct Case {
        double x, expected;
    };
    // The graphs agree on the time at their left edge. 400 points in a are 400 / 4 = 100 s, which
    // is 100 * 2 = 200 points in b. 3000 points are 750 s or 1500 points, but b ends at 1800 - 600
    // = 1200 and stops there.
    for (const Case &k : {Case{400, 200}, Case{3000, 1200}, Case{0, 0}}) {
        // Each case starts after the redraw of the scroll before it, so the cases do not run into
        // each other.
        TestSupport::waitUntil([&] { return !a.graph->isScrollRedrawPending(); }, 2000);
        a.scroll->scrollToX(k.x);
        EXPECT_DOUBLE_EQ(b.scrollX(), k.expected) << k.x;
        EXPECT_DOUBLE_EQ(c.scrollX(), k.expected) << k.x;
    }
    // Without the lock nothing follows.
    TestSupport::waitUntil([&] { return !a.graph->isScrollRedrawPending(); }, 2000);
    sync.setHorizontalScrollLock(false);
    // The last case left b at 0. If it still followed, it would move to 800 / 4 * 2 = 400.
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
    // Moves b well away from its home at 1200, so a home scroll copied from a would show in its
    // position.
    b.scroll->scrollToX(100);
    // Both graphs must be at rest here, or a redraw left from this scroll would be taken for one
    // that the resize started.
    TestSupport::waitUntil([&] { return !a.graph->isScrollRedrawPending() && !b.graph->isScrollRedrawPending(); }, 2000);
    const double bBefore = b.scrollX();
    a.graph->resizeGraph(); // scrolls a home while applying its width
    EXPECT_FALSE(a.graph->isScrollRedrawPending());
    EXPECT_DOUBLE_EQ(b.scrollX(), bBefore);
}

TEST(GraphScroll, PlotDriftsLeftAtTheZoomSpeedBetweenPolls)
{
    // Declared before the harness because the graph's clock reads it by reference: the harness is
    // destroyed first, so the clock never outlives the variable.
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
    // Plotting at the current clock makes this moment the new zero of the drift, so the 1.5 s that
    // have passed no longer count.
    h.render();
    EXPECT_DOUBLE_EQ(h.graph->graphLayerOffset(), 0);
    // Without smooth scrolling it jumps by the poll instead.
    Configuration::set(Keys::GraphSmoothScrolling, false);
    h.graph->setNeedsDisplay(KTGraphView::GraphLayer);
    h.render();
    now += 1e9;
    EXPECT_FALSE(h.graph->isDrifting());
    EXPECT_DOUBLE_EQ(h.graph->graphLayerOffset(), 0);
    // The configuration is shared by the whole process, so the setting is put back for the tests
    // that follow.
    Configuration::set(Keys::GraphSmoothScrolling, true);
}

// A graph that paints its own background shows what the same graph shows
// on that background, at rest and drifted, and follows a change of palette.
TEST(GraphScroll, AnOpaqueGraphLooksLikeOneOnItsBackground)
{
    double now = Now;
    Harness plain, opaque;
    for (Harness *h : {&plain, &opaque}) {
        QPalette palette = h->window.palette();
        palette.setColor(QPalette::Window, QColor(236, 236, 236));
        h->window.setPalette(palette);
        h->graph->setClock([&now] { return now; });
        fill(*h);
    }
    opaque.graph->setOpaque(true);
    EXPECT_TRUE(opaque.graph->testAttribute(Qt::WA_OpaquePaintEvent));
    // The largest difference of a single red, green or blue channel over the whole image. Alpha is
    // not compared. The images must have the same size, which the caller asserts first, since b is
    // read at the coordinates of a.
    const auto largestDifference = [](const QImage &a, const QImage &b) {
        int most = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q))});
            }
        return most;
    };
    struct Step {
        const char *name;
        double advanceNs;
        QColor background;
    };
    // The clock only adds up: the second step moves the plot by 1.5 * 2 = 3 points, and the third
    // advances by 0, so the palette changes while the clock still stands 1.5 s after the start.
    for (const Step &step : {Step{"at rest", 0, QColor(236, 236, 236)}, Step{"drifted", 1.5e9, QColor(236, 236, 236)},
                             Step{"dark palette", 0, QColor(40, 40, 42)}}) {
        SCOPED_TRACE(step.name);
        now += step.advanceNs;
        for (Harness *h : {&plain, &opaque}) {
            QPalette palette = h->window.palette();
            palette.setColor(QPalette::Window, step.background);
            h->window.setPalette(palette);
        }
        const QImage a = plain.render(), b = opaque.render();
        ASSERT_EQ(a.size(), b.size());
        // Blending onto the background in one go or in two can round differently, so a difference
        // of 2 in 255 is accepted.
        EXPECT_LE(largestDifference(a, b), 2);
        // Comparing the two graphs would not notice if both kept the old background, so one pixel
        // near the top edge is checked against the colour itself.
        EXPECT_EQ(b.pixelColor(b.width() / 2, 2), step.background) << "the background above the plot";
    }
    saveArtefact(opaque.render(), QStringLiteral("graph-opaque-dark"));
}

namespace {
// The regions of the paint events a widget receives.
class PaintRegions : public QObject
{
public:
    // Records from construction on, so a test creates it after it has let earlier paint events
    // run. Qt drops the filter when this object is destroyed.
    explicit PaintRegions(QWidget *widget) : widget_(widget) { widget->installEventFilter(this); }
    QList<QRegion> regions;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == widget_ && event->type() == QEvent::Paint)
            regions.append(static_cast<QPaintEvent *>(event)->region());
        // False passes the event on, so the widget still paints as usual.
        return false;
    }

private:
    QWidget *widget_;
};
} // namespace

// A drift frame repaints only where the plot was and where it goes, and the
// window then shows what a whole repaint of the drifted graph shows.
TEST(GraphScroll, ADriftFrameRepaintsOnlyThePlot)
{
    double now = Now;
    Harness h;
    h.graph->setClock([&now] { return now; });
    h.graph->setOpaque(true);
    // A minute of samples: the plot covers the right end of the graph only.
    std::vector<double> down, up;
    // The values repeat every 7 and every 5 samples, which gives the plot an uneven outline. A
    // flat plot would look nearly the same after a shift and could hide pixels left behind.
    for (int i = 0; i < 60; ++i) {
        down.push_back(800 + 10 * (i % 7));
        up.push_back(300 + 20 * (i % 5));
    }
    h.setSeries(series(down), series(up));
    h.render();
    ASSERT_TRUE(h.graph->isDrifting());
    // Delivers the paints still queued from the setup, so the first region recorded below belongs
    // to the drift.
    QApplication::processEvents();

    PaintRegions paints(h.graph);
    now += 2.5e9; // five points at two points a second
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !paints.regions.isEmpty(); }, 5000))
        << "timed out waiting for a drift frame";
    const QRect damaged = paints.regions.first().boundingRect();
    const QRect shown = h.graph->visibleRegion().boundingRect();
    // 60 samples are 120 points wide and the drift adds 5, about 125 in total. A quarter of the
    // 600 visible points is 150, so a repaint of the whole graph fails here.
    EXPECT_LT(damaged.width(), shown.width() / 4) << "a minute of plot in a graph of fifteen minutes";
    EXPECT_GE(damaged.right(), shown.right() - 2) << "the newest samples lie at the right end";

    // What the window holds after the partial repaints equals a whole repaint.
    const QImage held = h.window.screen()->grabWindow(h.window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    // The clock stands still after the step of 2.5 s, so this full repaint has the same offset as
    // the window's content taken just before. Both are converted to RGB32 to make the pixel values
    // comparable without alpha.
    const QImage whole = h.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(held.size(), whole.size());
    const QRect graphArea = h.scroll->geometry();
    int differing = 0;
    for (int y = graphArea.top(); y <= graphArea.bottom(); ++y)
        for (int x = graphArea.left(); x <= graphArea.right(); ++x)
            differing += held.pixel(x, y) != whole.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0) << "pixels left behind by the drift";
    saveArtefact(held, QStringLiteral("graph-drift-frame"));
}

// A poll asks for the plot and the maximums again: the graph is painted
// once for it, whether the plot is drawn by the display pass or inside
// the paint; with the mouse away nothing is repainted for the hover mark.
TEST(GraphScroll, APollRepaintsTheGraphOnce)
{
    Configuration::set(Keys::GraphSmoothScrolling, false); // no drift frames in the count
    double now = Now;
    Harness h;
    h.graph->setClock([&now] { return now; });
    h.graph->setOpaque(true);
    h.setSeries(series(constant(900, 1000)), series(constant(900, 400)));
    h.render();
    // Handling an event can post another one, so a single pass might not reach them all; ten
    // passes let such chains run out.
    const auto idle = [] {
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents();
    };
    idle();
    for (bool displayFirst : {true, false}) {
        // A new recorder for each round starts with an empty list, so the count of the first round
        // does not carry over.
        PaintRegions paints(h.graph);
        now += 1e9;
        const quint64 delta = 1000000000ull, at = quint64(now);
        h.first->add(1200, false, &delta, &at, 1.0);
        h.second->add(300, false, &delta, &at, 1.0);
        h.graph->setNeedsDisplay(KTGraphView::GraphLayer);
        h.graph->setNeedsDisplay(KTGraphView::MaximumsLayer);
        // Draws the requested layers before the paint event arrives. In the second round they are
        // still waiting when the paint starts, and it has to draw them itself.
        if (displayFirst)
            h.graph->displayIfNeeded();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !paints.regions.isEmpty(); }, 5000))
            << "timed out waiting for the poll's repaint";
        // The wait above ends at the first paint. A second one would come later, so the queue is
        // emptied before counting.
        idle();
        EXPECT_EQ(paints.regions.size(), 1) << (displayFirst ? "drawn by the display pass" : "drawn in the paint");
    }
    Configuration::set(Keys::GraphSmoothScrolling, true);
}

TEST(GraphScroll, HoverShowsTheValuesUnderTheMouse)
{
    Harness h;
    std::vector<double> down, up;
    // Each sample differs from its neighbours, so an index that is off by one gives another text.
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
    // The index counts up to the number of samples, and a part of a second belongs to the later
    // sample: 900 - 10.5 = 889.5 gives 890, 900 - 100.2 = 799.8 gives 800, and 900 - 0.2 = 899.8
    // gives 900.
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
        // QRect::right() is the last column inside the rectangle, one less than the edge, hence
        // the + 1.
        EXPECT_LE(panel.right() + 1, visible.right());
        // At 100.2 s the mouse is 200.4 points from the right edge and the panel has room to
        // centre on it. At 10.5 s and 0.2 s it is only 21 and 0.4 points away.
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
    // 50 samples reach back less than 60 s, so this point lies 120 points from the right edge with
    // no plot under it.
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
    // Latency has one series and so one run of text. Asserted first because the run is indexed
    // below.
    ASSERT_EQ(text.runs().size(), 1);
    EXPECT_EQ(text.plainText(), QStringLiteral("\u03BC") + h.first->indexAsFormattedString(850));
    // The -1 asks for the stored minimum latency, so the expected colour rests on the same
    // thresholds and scale as the graph's own.
    EXPECT_EQ(text.runs()[0].color, ViewPalette::toQColor(colors->colorForValue(150000, h.graph->yMax(), -1)));
}
