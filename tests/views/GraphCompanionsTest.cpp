/*
 * Tests the views that go with the graph: the strip of value labels, the toolbar and the detail
 * panel, plus the slide positions used for panels. The graph tests follow one path: put a scale in
 * the configuration, hand over constant series, let the graph render, then repaint the strip and
 * read its labels. The graph comes first because the strip takes its figures from the graph's
 * lines and scale. Animated changes are checked by their target values, so no test waits for an
 * animation.
 */
#include "ConfigurationKeys.h"
#include "GraphTestSupport.h"
#include "HoverButton.h"
#include "KTGraphHorizScaleView.h"
#include "KTGraphDetailOverlayView.h"
#include "ViewAdditions.h"
#include "ViewAnimator.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QScrollBar>
#include "ViewPalette.h"
#include <gtest/gtest.h>

using namespace GraphTest;

namespace {
// Has the form of a stored menu choice. The scale is in bits a second while the graph works in
// bytes, so 8000 here means a top of 1000.
QVariantMap choice(double value) { return {{QStringLiteral("label"), QStringLiteral("x")}, {QStringLiteral("value"), value}}; }
// A flat series keeps the data's own peaks from influencing the outcome.
std::vector<double> constant(size_t n, double v) { return std::vector<double>(n, v); }
} // namespace

TEST(GraphCompanions, ValueLabelsStandForTheirGridLines)
{
    Harness h(600, 120);
    h.configuration->setValue(Keys::GraphScale, choice(8000)); // yMax 1000
    h.setSeries(series(constant(900, 500)), series(constant(900, 200)));
    const QImage image = h.render();
    h.strip->repaint();
    saveArtefact(h.render(), QStringLiteral("graph-with-strip"));
    // A fourth line (at 130) would leave its label no room in a 120 px strip.
    ASSERT_EQ(h.graph->horizontalLinesCount(), 3);
    const auto &labels = h.strip->labels();
    ASSERT_EQ(labels.size(), 3);
    const qint64 values[] = {307, 615, 922};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(labels[i].text, GraphDataArray::numberAsFormattedString(values[i], 8));
        const double height = labels[i].rect.height();
        // Grid lines are 30 apart. For a label 12 high on the first line this gives 30 − 6 + 10 +
        // 1 + 0 + 0 = 35. The 0 is the place of the scroller's lift, which the legacy scroller
        // test fills in.
        EXPECT_DOUBLE_EQ(labels[i].rect.y(), (i + 1) * 30 - height / 2 + 10 + 1 + 0 + (12 - height) / 2);
    }
}

// Whatever the graph's height and scale, every value label lies whole in
// the strip of a tile (44 px wide): the top one too, and wide figures.
TEST(GraphCompanions, EveryValueLabelLiesWholeInTheStrip)
{
    const struct {
        int height;
        double scale; // the graph scale's choice value (bits a second)
    } cases[] = {{120, 8000}, {150, 130000}, {100, 3.3e6}, {181, 3.3e6}, {209, 8.0e9}, {60, 130000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " px high, scale " << c.scale);
        Harness h(600, c.height);
        h.strip->setGeometry(600, 0, 44, c.height);
        h.configuration->setValue(Keys::GraphScale, choice(c.scale));
        // Dividing the scale by 16 gives half the graph's top in bytes, and by 32 a quarter. A
        // scale of 8000 has a top of 1000 and series of 500 and 250, so the data always fits.
        h.setSeries(series(constant(900, c.scale / 16)), series(constant(900, c.scale / 32)));
        h.graph->updateGraphYScale();
        h.render();
        h.strip->repaint();
        const QRectF strip(0, 0, h.strip->width(), h.strip->height());
        // A strip lower than 47 pixels is expected to have no labels. The lowest height in the
        // table is 60, so each case here must show some.
        EXPECT_EQ(h.strip->labels().isEmpty(), c.height < 30 + 17);
        const QFontMetricsF metrics(KTGraphHorizScaleView::labelFont());
        for (const auto &label : h.strip->labels()) {
            EXPECT_TRUE(strip.contains(label.rect))
                << label.text.toStdString() << " at " << label.rect.x() << "," << label.rect.y() << " "
                << label.rect.width() << "x" << label.rect.height();
            // The rectangle lying inside the strip does not prove that the text does, so the text
            // is measured on its own.
            EXPECT_LE(metrics.horizontalAdvance(label.text), h.strip->width()) << label.text.toStdString();
        }
    }
}

TEST(GraphCompanions, ValueLabelsShowDashesWithoutAScaleOrInError)
{
    // Variant 0 takes the scale away: one bit a second is less than a whole byte. Variant 1 keeps
    // the scale and reports an error instead.
    for (int variant = 0; variant < 2; ++variant) {
        Harness h;
        h.setSeries(series(constant(900, 500)), series(constant(900, 200)));
        if (variant == 0)
            h.configuration->setValue(Keys::GraphScale, choice(1)); // available bandwidth of 0
        else
            h.figures->error = true;
        // Neither change above is followed by a scale update, so the graph layer is marked for
        // redrawing before the render.
        h.graph->setNeedsDisplay(KTGraphView::GraphLayer);
        h.render();
        h.strip->repaint();
        // With no labels the loop would pass without checking anything; the dashes must replace
        // the figures, not remove them.
        ASSERT_FALSE(h.strip->labels().isEmpty());
        for (const auto &label : h.strip->labels())
            EXPECT_EQ(label.text, QStringLiteral("--")) << variant;
    }
}

// A scale so small that every line's figure rounds alike shows that figure once, not once a line.
TEST(GraphCompanions, ValueLabelsNeverRepeatTheSameFigure)
{
    Harness h(600, 120);
    h.configuration->setValue(Keys::GraphScale, choice(8000));
    h.setSeries(series(constant(900, 1)), series(constant(900, 1)));
    h.configuration->setValue(Keys::GraphScale, choice(16)); // yMax 2 bytes a second: all "0.0 KB/s"
    h.graph->updateGraphYScale();
    h.render();
    h.strip->repaint();
    const auto &labels = h.strip->labels();
    ASSERT_FALSE(labels.isEmpty());
    // Figures rise from line to line, so equal ones would be neighbours, and comparing each with
    // the one before is enough.
    for (qsizetype i = 1; i < labels.size(); ++i)
        EXPECT_NE(labels[i].text, labels[i - 1].text) << i;
}

TEST(GraphCompanions, StripRefreshesOnlyAfterAChange)
{
    Harness h;
    h.configuration->setValue(Keys::GraphScale, choice(8000));
    h.setSeries(series(constant(900, 500)), series(constant(900, 200)));
    h.render();
    // Asking also clears the mark: the first call returns true, and the next returns false until
    // the scale changes. A caller must therefore act on a true result at once.
    EXPECT_TRUE(h.strip->needsRefresh()); // first call
    EXPECT_FALSE(h.strip->needsRefresh());
    h.configuration->setValue(Keys::GraphScale, choice(16000));
    // The graph takes over the new scale before the strip is asked again.
    h.graph->updateGraphYScale();
    EXPECT_TRUE(h.strip->needsRefresh());
    EXPECT_FALSE(h.strip->needsRefresh());
}

TEST(GraphCompanions, ALegacyScrollerLiftsTheLabels)
{
    Harness h;
    h.configuration->setValue(Keys::GraphScale, choice(8000));
    h.setSeries(series(constant(900, 500)), series(constant(900, 200)));
    h.scroll->setScrollerStyle(OverlayScrollView::LegacyScroller);
    // The change of scroller style alters the layout, which has to settle before heights are read.
    QApplication::processEvents();
    h.render();
    h.strip->repaint();
    const double lift = h.scroll->horizontalScrollerHeight();
    // An overlay scroller that takes no room would make the checks below meaningless.
    ASSERT_GT(lift, 0);
    EXPECT_DOUBLE_EQ(h.strip->bottomYOffset(), lift);
    ASSERT_FALSE(h.strip->labels().isEmpty());
    const auto &label = h.strip->labels()[0];
    // The same sum as for the first label without a scroller, with 10 + 1 written as 11 and the
    // lift added.
    EXPECT_DOUBLE_EQ(label.rect.y(), 30 - label.rect.height() / 2 + 11 + lift + (12 - label.rect.height()) / 2);
    // The graph took the height the scroller left.
    EXPECT_EQ(h.graph->height(), h.scroll->viewport()->height());
}

TEST(GraphCompanions, SlidePositions)
{
    struct Case {
        bool flipped;
        float up, down;
    };
    const QRectF superFrame(0, 0, 300, 100);
    // The panel is 20 high in a frame of 100. Unflipped, it hides at 100 + 20 = 120 and shows at
    // 100 − 20 = 80. Flipped, with y growing downwards, it hides at −20 and shows at 0.
    for (const Case &c : {Case{false, 120, 80}, Case{true, -20, 0}}) {
        EXPECT_FLOAT_EQ(ViewAdditions::slideUpY(20, superFrame, c.flipped), c.up);
        EXPECT_FLOAT_EQ(ViewAdditions::slideDownY(20, superFrame, c.flipped), c.down);
    }
    QWidget parent;
    parent.resize(300, 100);
    QWidget panel(&parent);
    panel.setGeometry(10, 30, 50, 20);
    // Widgets count y downwards, so the flipped results apply. Only y changes: x and size are
    // kept, and the starting y of 30 plays no part.
    ViewAdditions::slideUp(&panel, &parent);
    EXPECT_EQ(ViewAnimator::targetGeometry(&panel), QRect(10, -20, 50, 20));
    ViewAdditions::slideDown(&panel, &parent);
    EXPECT_EQ(ViewAnimator::targetGeometry(&panel), QRect(10, 0, 50, 20));
}

TEST(GraphCompanions, ToolbarImagesFollowTheSettingsAndTheButtons)
{
    Harness h;
    h.setSeries(series(constant(900, 500)), series(constant(900, 200)));
    // Clicks reach the graph only through this routing, so it comes before any click.
    h.toolbar->routeButtonsToGraph(h.graph);
    h.toolbar->setupHoverButtons();
    EXPECT_EQ(h.toolbar->buttonLockScaleToView()->imageName(), QStringLiteral("lock.open"));
    EXPECT_EQ(h.toolbar->buttonShowAbsoluteTimes()->imageName(), QStringLiteral("timer"));
    h.configuration->setValue(Keys::GraphLockYScaleToView, true);
    // Writing the setting alone is not relied on to change the picture; setting the buttons up
    // again reads it.
    h.toolbar->setupHoverButtons();
    EXPECT_EQ(h.toolbar->buttonLockScaleToView()->imageName(), QStringLiteral("lock"));
    // A click does both at once: it turns the stored setting over and changes the picture, without
    // another setup call.
    h.toolbar->buttonLockScaleToView()->click();
    EXPECT_EQ(h.toolbar->buttonLockScaleToView()->imageName(), QStringLiteral("lock.open"));
    EXPECT_FALSE(h.configuration->boolValue(Keys::GraphLockYScaleToView));
    h.toolbar->buttonShowAbsoluteTimes()->click();
    EXPECT_EQ(h.toolbar->buttonShowAbsoluteTimes()->imageName(), QStringLiteral("clock"));
    EXPECT_TRUE(h.graph->showAbsoluteTimes());
    // The starting level is read rather than assumed, so the test holds for any default that
    // allows one step in.
    const qint64 zoom = h.graph->zoomLevel();
    h.toolbar->buttonZoomIn()->click();
    EXPECT_EQ(h.graph->zoomLevel(), zoom + 1);
    h.toolbar->buttonZoomOut()->click();
    EXPECT_EQ(h.graph->zoomLevel(), zoom);
    // Fading follows the mouse flags.
    h.toolbar->mouseIsOverToolbar(true);
    EXPECT_DOUBLE_EQ(ViewAnimator::targetAlpha(h.toolbar), 1.0);
    h.toolbar->mouseIsOverToolbar(false);
    EXPECT_DOUBLE_EQ(ViewAnimator::targetAlpha(h.toolbar), 0.0);
    // The pointer is no longer over the toolbar, so this flag alone must keep it visible. The test
    // applies it with an explicit setToolbarVisibility call.
    h.toolbar->setMouseIsInHorizScaleView(true);
    h.toolbar->setToolbarVisibility();
    EXPECT_DOUBLE_EQ(ViewAnimator::targetAlpha(h.toolbar), 1.0);
}

TEST(GraphCompanions, DetailPanelOutlineHasItsCornerRadii)
{
    KTGraphDetailOverlayView panel;
    panel.resize(100, 20);
    EXPECT_EQ(panel.fillColor(), ViewPalette::secondaryLabelColor());
    EXPECT_EQ(panel.outline().boundingRect(), QRectF(0, 0, 100, 20));
    EXPECT_TRUE(panel.outline().contains(QPointF(0.2, 0.2)));   // square top-left corner
    // The first two radii are 0 and the last two 7, which leaves the top-left corner square and
    // rounds the bottom-left one.
    panel.setCornerRadius(0, 0, 7, 7);
    EXPECT_TRUE(panel.outline().contains(QPointF(0.5, 0.5)));
    // The corner's arc is centred on (7, 13). This point is 6.5 away in both directions, about 9.2
    // in all, which is more than the radius of 7 and so outside.
    EXPECT_FALSE(panel.outline().contains(QPointF(0.5, 19.5))); // rounded bottom-left corner
    panel.setFillColor(Qt::red);
    panel.setLayerOpacity(0.5f);
    EXPECT_EQ(panel.fillColor(), QColor(Qt::red));
    EXPECT_FLOAT_EQ(panel.layerOpacity(), 0.5f);
}
