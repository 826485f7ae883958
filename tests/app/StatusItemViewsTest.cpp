/*
 * Checks the tray's row of small views, the figures they draw and the icon made from them. The
 * tests build targets over ScriptedCounterTarget from a settings map, hand them to a
 * StatusItemSuperview or straight to a view, and read back geometry, texts and pixels. Figures
 * enter through the view's link, which the target also points to, or through a view's own setters.
 * A row has to be laid out after its members change and before its geometry or picture is read.
 * Error states are switched on in the target's live configuration, which the target reads whenever
 * it is asked.
 */
#include "AppControllerLink.h"
#include "ConfigurationKeys.h"
#include "LogCapture.h"
#include "ScriptedCounterTarget.h"
#include "StatusItemBandwidthView.h"
#include "StatusItemConnectionQualityView.h"
#include "StatusItemLink.h"
#include "StatusItemPlaceholderView.h"
#include "StatusItemSuperview.h"
#include "StatusItemUsageView.h"
#include "BandwidthMiniGraph.h"
#include "GraphDataArray.h"
#include "KTSparkGraph.h"
#include "TrayAppearance.h"
#include "TrayStatusItem.h"
#include "ViewPalette.h"

#include <QImage>
#include <QIcon>
#include <gtest/gtest.h>

namespace {
// A scripted target of the given kind; "ScriptedFails" puts it in error.
std::shared_ptr<MonitoredTarget> makeTarget(const QString &type, QVariantMap settings = {})
{
    // The type argument replaces any type in the settings, while the description is filled in only
    // when missing, so a test can name its own targets.
    settings.insert(Keys::TargetType, type);
    if (!settings.contains(Keys::TargetDescription))
        settings.insert(Keys::TargetDescription, QStringLiteral("Router"));
    auto target = MonitoredTarget::adopt(std::make_unique<ScriptedCounterTarget>());
    target->setConfiguration(ConfigurationTarget::create(settings));
    return target;
}

// The row answers the type "local" with a bandwidth view.
std::shared_ptr<MonitoredTarget> bandwidth(QVariantMap settings = {})
{
    return makeTarget(QStringLiteral("local"), std::move(settings));
}

// The scripted counters are the same as for bandwidth(); the type alone makes the row choose the
// latency view.
std::shared_ptr<MonitoredTarget> quality(QVariantMap settings = {})
{
    return makeTarget(QStringLiteral("connectionquality"), std::move(settings));
}

// The premultiplied pixel at a point given with y upwards in an image of points.
QColor pixelUp(const QImage &image, double x, double y)
{
    // Image rows count downwards, so y is turned over: in an image 22 high, y = 4.5 reads row 22 -
    // 1 - 4 = 17. The point has to lie inside the image.
    return QColor::fromRgba(image.pixel(int(x), image.height() - 1 - int(y)));
}

QColor premultiplied(const QColor &color)
{
    // An opaque colour comes back unchanged. At alpha 128 a red of 200 becomes 200 * 128 / 255,
    // rounded to 100, while the alpha itself is kept.
    const double a = color.alphaF();
    return QColor(qRound(color.red() * a), qRound(color.green() * a), qRound(color.blue() * a), color.alpha());
}

void expectColour(const QColor &actual, const QColor &expected, const char *what)
{
    // The expected colour is scaled by its alpha before the comparison. The tolerance of 3 in each
    // channel leaves room for rounding while drawing.
    const QColor p = premultiplied(expected);
    EXPECT_NEAR(actual.alpha(), p.alpha(), 3) << what;
    EXPECT_NEAR(actual.red(), p.red(), 3) << what;
    EXPECT_NEAR(actual.green(), p.green(), 3) << what;
    EXPECT_NEAR(actual.blue(), p.blue(), 3) << what;
}

int paintedPixels(const QImage &image, const QRect &area)
{
    // Any alpha above zero counts, so faint edge pixels are included. QRect's bottom() and right()
    // are the last row and column inside the area, hence the inclusive loops; the area must lie
    // within the image.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                ++count;
    return count;
}

// Plays the application behind the row: pinned is the answer the row gets, while fronts and
// toggles record what the row asked for.
class RecordingHost : public StatusItemSuperview::Host
{
public:
    bool isMainWindowPinned() const override { return pinned; }
    void bringAppToFront() override { ++fronts; }
    void toggleAttachedWindowAtPoint(const QPointF &point) override { toggles.append(point); }
    bool pinned = false;
    int fronts = 0;
    QList<QPointF> toggles;
};

// Leaves out the graph's width on purpose, which then counts as factor 1.
const QVariantMap GraphOn{{Keys::MenuBarMiniGraphEnabled, 1}};
} // namespace

class StatusItemViewsTest : public ::testing::Test
{
protected:
    // The dark mode flag is shared by the whole process, so it goes back to light for the next
    // test.
    void TearDown() override { AppControllerLink::setUiIsDarkMode(false); }
    LogCapture log;
};

TEST_F(StatusItemViewsTest, ViewWidthsFollowTheTargetsTraySettings)
{
    // The widths add up from a base of 70 for bandwidth or 60 for latency, 20 per graph factor and
    // 50 for totals. Bandwidth with factor 2 is 70 + 2 * 20 = 110, graph and totals are 70 + 20 +
    // 50 = 140, and latency with factor 2 is 60 + 40 = 100. Totals add nothing to latency.
    struct Case {
        bool cq;
        QVariantMap settings;
        double width;
        const char *what;
    } cases[] = {
        {false, {}, 70, "bandwidth, plain"},
        {false, GraphOn, 90, "mini graph, width missing counts as 1"},
        {false, {{Keys::MenuBarMiniGraphEnabled, 1}, {Keys::MenuBarMiniGraphWidth, 0}}, 90, "factor 0 counts as 1"},
        {false, {{Keys::MenuBarMiniGraphEnabled, 1}, {Keys::MenuBarMiniGraphWidth, 2}}, 110, "factor 2"},
        {false, {{Keys::MenuBarTotalsEnabled, 1}}, 120, "totals add 50"},
        {false, {{Keys::MenuBarMiniGraphEnabled, 1}, {Keys::MenuBarTotalsEnabled, 1}}, 140, "graph and totals"},
        {false, {{Keys::MenuBarMiniGraphEnabled, 2}}, 70, "only exactly 1 turns the graph on"},
        {false, {{Keys::MenuBarMiniGraphEnabled, QStringLiteral("1")}}, 70, "a text is not a number"},
        {true, {}, 60, "connection quality, plain"},
        {true, GraphOn, 80, "spark graph"},
        {true, {{Keys::MenuBarMiniGraphEnabled, 1}, {Keys::MenuBarMiniGraphWidth, 2}}, 100, "spark graph, factor 2"},
        {true, {{Keys::MenuBarTotalsEnabled, 1}}, 60, "no totals for latency"},
    };
    for (const Case &c : cases) {
        const auto target = c.cq ? quality(c.settings) : bandwidth(c.settings);
        EXPECT_DOUBLE_EQ(StatusItemView::widthForTarget(*target), c.width) << c.what;
    }
}

TEST_F(StatusItemViewsTest, TheRowPlacesItsMembersLeftToRightAndHandsEachTargetItsView)
{
    StatusItemSuperview row;
    const auto first = bandwidth({{Keys::MenuBarMiniGraphEnabled, 1}, {Keys::MenuBarMiniGraphWidth, 2}});
    const auto second = quality(GraphOn);
    // The cast gives null when the row picked another view class, so the assertion below checks
    // the choice of view as well as its existence.
    auto *a = qobject_cast<StatusItemBandwidthView *>(row.addStatusItemForMonitoredTarget(first));
    auto *b = qobject_cast<StatusItemConnectionQualityView *>(row.addStatusItemForMonitoredTarget(second));
    StatusItemUsageView *usage = row.addUsageMonitor();
    ASSERT_TRUE(a && b && usage);
    // A type the row has no view for adds nothing, so the total width stays 110 + 80 + 50 = 240.
    EXPECT_EQ(row.addStatusItemForMonitoredTarget(makeTarget(QStringLiteral("other"))), nullptr);
    row.layoutStatusItemViews();
    EXPECT_EQ(a->geometry(), QRect(0, 0, 110, 22));
    EXPECT_EQ(b->geometry(), QRect(110, 0, 80, 22));
    EXPECT_EQ(usage->geometry(), QRect(190, 0, 50, 22));
    EXPECT_EQ(row.width(), 240);
    // The target reaches its view through the view's link, which is how figures are set without
    // knowing the view class.
    EXPECT_EQ(first->statusItemView(), a->link());
    EXPECT_EQ(second->statusItemView(), b->link());
    ASSERT_NE(a->miniGraph(), nullptr);
    ASSERT_NE(b->sparkGraph(), nullptr);

    // The views hold their targets; the targets only point back.
    const std::weak_ptr<MonitoredTarget> firstWeak = first;
    // The QPointer turns null when the widget is deleted and the weak pointer expires with the
    // last owner, so both can be watched without keeping either object alive.
    const QPointer<StatusItemMemberView> aPointer(a);
    const_cast<std::shared_ptr<MonitoredTarget> &>(first).reset();
    EXPECT_FALSE(firstWeak.expired()) << "the view keeps its target";
    row.removeAllStatusItemViews();
    EXPECT_TRUE(aPointer.isNull());
    EXPECT_TRUE(firstWeak.expired()) << "dropping the view releases the target";
    // The test still owns this target, so it can see that removing the view also cleared the
    // target's pointer to it.
    EXPECT_EQ(second->statusItemView(), nullptr);
    EXPECT_TRUE(row.statusItemViews().isEmpty());
}

TEST_F(StatusItemViewsTest, TheBandwidthViewDrawsRatesArrowsGraphAndTotalsInTheirColumns)
{
    const auto target = bandwidth({{Keys::MenuBarTotalsEnabled, 1}});
    StatusItemSuperview row;
    auto *view = qobject_cast<StatusItemBandwidthView *>(row.addStatusItemForMonitoredTarget(target));
    row.layoutStatusItemViews();
    ASSERT_NE(view, nullptr);
    // Before the first figures the rate shows a placeholder, while the total is a null string, so
    // nothing stands in its column.
    EXPECT_EQ(view->outRateText(), QStringLiteral("-.-"));
    EXPECT_TRUE(view->inTotalText().isNull());

    // Without a graph the totals follow the arrow column.
    const StatusItemBandwidthView::Layout l = view->layout();
    EXPECT_DOUBLE_EQ(l.rateRect.x(), 3.0);
    EXPECT_DOUBLE_EQ(l.arrowRect.x(), l.rateRect.width() + 5.0);
    EXPECT_DOUBLE_EQ(l.totalsRect.x(), l.arrowRect.x() + 7.0);
    EXPECT_TRUE(l.miniGraphFrame.isEmpty());

    // Arrows in the text colour: a point on the up arrow's base and on the down arrow's.
    const double mid = l.arrowRect.x() + 2.5;
    // The arrow column's rectangle is measured upwards from the bottom, which is why the samples
    // go through pixelUp(). The first lies h - 7.5 above y, in the upper arrow, and the second 5.5
    // above y, in the lower one.
    const double y = l.arrowRect.y(), h = l.arrowRect.height();
    QImage image = row.renderImage();
    expectColour(pixelUp(image, mid, y + h / 2 + (h / 2 - 3) - 4.5), StatusItemMemberView::standardTextColor(),
                 "up arrow");
    expectColour(pixelUp(image, mid, y + 1 + 4.5), StatusItemMemberView::standardTextColor(), "down arrow");

    // The figures replace the placeholders; the same figures draw the same picture.
    const QRect rateArea(int(l.rateRect.x()), 0, int(l.rateRect.width()), 22);
    // The placeholders already paint some pixels here, so the longer figures are checked against
    // this count and not against zero.
    const int before = paintedPixels(image, rateArea);
    view->link()->setOutRateText(QStringLiteral("8,888 Mb/s"));
    view->link()->setInRateText(QStringLiteral("8,888 Mb/s"));
    view->link()->setOutTotalText(QStringLiteral("12.5 GB"));
    view->link()->setInTotalText(QStringLiteral("99.9 GB"));
    const QImage withFigures = row.renderImage();
    EXPECT_GT(paintedPixels(withFigures, rateArea), before);
    // Drawing the row again must not change anything: the picture depends on the texts and the
    // state, not on how often it was drawn.
    EXPECT_EQ(withFigures, row.renderImage());
    // The totals are compared by cutting the same column out of both pictures, so changes in the
    // rate column can't make this check pass.
    const QRect totalsArea(int(l.totalsRect.x()), 0, int(l.totalsRect.width()), 22);
    EXPECT_NE(image.copy(totalsArea), withFigures.copy(totalsArea));

    // A target in error keeps its texts, drawn in the disabled colour.
    target->configuration()->setValue(QStringLiteral("ScriptedFails"), true);
    const QImage inError = row.renderImage();
    // The disabled colour is translucent (shaft and head overlap there): much fainter, same hue.
    const QColor faint = pixelUp(inError, mid, y + 1 + 4.5);
    const QColor disabled = StatusItemMemberView::disabledControlTextColor();
    EXPECT_GT(faint.alpha(), 0);
    EXPECT_LT(faint.alpha(), 128);
    EXPECT_EQ(faint.red(), qRound(disabled.red() * faint.alphaF()));
    EXPECT_EQ(view->outRateText(), QStringLiteral("8,888 Mb/s"));
}

TEST_F(StatusItemViewsTest, TheMiniGraphFillsTheRoomBetweenArrowsAndTotalsOrGivesWay)
{
    const auto target = bandwidth({{Keys::MenuBarMiniGraphEnabled, 1}, {Keys::MenuBarTotalsEnabled, 1}});
    // Built without a row, at the width the settings ask for: 70 + 20 + 50 = 140.
    StatusItemBandwidthView wide(QRectF(0, 0, StatusItemView::widthForTarget(*target), 22), target);
    const auto l = wide.layout();
    EXPECT_DOUBLE_EQ(l.miniGraphFrame.x(), l.arrowRect.x() + 7.0);
    // The graph gets what is left of 140 after the arrow column, a gap of 2 and the totals with
    // their margin of 2.
    EXPECT_DOUBLE_EQ(l.miniGraphFrame.width(), 140 - (l.arrowRect.x() + 7.0) - 2.0 - (l.totalsRect.width() + 2.0));
    EXPECT_DOUBLE_EQ(l.totalsRect.x(), l.miniGraphFrame.x() + l.miniGraphFrame.width() + 2.0);
    EXPECT_EQ(wide.miniGraph()->geometry(), l.miniGraphFrame.toRect());
    // The graph reads the target's own series, so samples added to the target appear without being
    // handed over.
    EXPECT_EQ(wide.miniGraph()->inDataArray(), target->inDataArray());
    EXPECT_FALSE(wide.miniGraph()->fitDataArrayToSize());

    // Too narrow for a graph: the totals go right after the arrows.
    StatusItemBandwidthView narrow(QRectF(0, 0, 80, 22), target);
    const auto n = narrow.layout();
    // At 80 wide the arrows and totals leave no room, so the computed width is zero or negative,
    // and that is the sign to leave the graph out.
    EXPECT_LE(n.miniGraphFrame.width(), 0);
    EXPECT_DOUBLE_EQ(n.totalsRect.x(), n.arrowRect.x() + 7.0);

    // The graph draws the series inside the row's picture.
    StatusItemSuperview row;
    auto *shown = qobject_cast<StatusItemBandwidthView *>(row.addStatusItemForMonitoredTarget(target));
    row.layoutStatusItemViews();
    const QRect graphArea = shown->layout().miniGraphFrame.toRect();
    // Counted before there are samples, so whatever the graph area shows without data isn't taken
    // for a curve.
    const int empty = paintedPixels(row.renderImage(), graphArea);
    quint64 now = 1'000'000'000;
    const quint64 step = 1'000'000'000;
    // Sixty samples one second apart, on a made-up clock, rise by 500000 in and 200000 out each
    // time, which gives two steady rates to draw.
    for (int i = 1; i <= 60; ++i) {
        now += step;
        target->inDataArray()->add(i * 500000, true, &step, &now, 1.0);
        target->outDataArray()->add(i * 200000, true, &step, &now, 1.0);
    }
    // The margin of 50 pixels asks for a visible curve, not just a few changed edge pixels.
    EXPECT_GT(paintedPixels(row.renderImage(), graphArea), empty + 50);

    // The graph takes over the error state when its view is painted, so the grab is there to force
    // a paint and its picture is dropped.
    target->configuration()->setValue(QStringLiteral("ScriptedFails"), true);
    (void)wide.grab();
    EXPECT_TRUE(wide.miniGraph()->isError());
}

TEST_F(StatusItemViewsTest, TheLatencyViewDrawsItsUnitSmallerAndPlacesItsSparkGraph)
{
    const auto target = quality(GraphOn);
    StatusItemSuperview row;
    auto *view = qobject_cast<StatusItemConnectionQualityView *>(row.addStatusItemForMonitoredTarget(target));
    row.layoutStatusItemViews();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->pingText(), QStringLiteral("-.-"));
    const QRectF text = view->pingTextRect();
    EXPECT_EQ(text.topLeft(), QPointF(2.0, 4.0));
    // The width is taken from a sample text and not from the current one, so the graph beside it
    // doesn't move when the figure gets longer or shorter.
    EXPECT_DOUBLE_EQ(text.width(), QFontMetricsF(view->normalFont()).horizontalAdvance(QStringLiteral("000.00 ms")));
    EXPECT_EQ(view->normalFont().pixelSize(), 11);
    EXPECT_EQ(view->suffixFont().pixelSize(), 9);
    // Starts right after the text's left margin of 2 and its width, and gets the view's 80 less
    // the text and 6 for the gaps.
    EXPECT_EQ(view->sparkGraph()->geometry(), QRectF(2.0 + text.width(), 0, 80 - text.width() - 6.0, 22).toRect());

    // The last two characters are the unit, whatever it is.
    view->setPingText(QStringLiteral("12.30 ms"));
    const QImage small = row.renderImage();
    // A second row with its own target and view shows that the picture follows from the text and
    // settings, not from one view's past.
    StatusItemSuperview plainRow;
    auto *plain = qobject_cast<StatusItemConnectionQualityView *>(plainRow.addStatusItemForMonitoredTarget(quality(GraphOn)));
    plainRow.layoutStatusItemViews();
    plain->setPingText(QStringLiteral("12.30 ms"));
    EXPECT_EQ(small, plainRow.renderImage()) << "same figures, same picture";
    // Both texts end in the same two characters, so the picture differs through the missing space
    // before them.
    plain->setPingText(QStringLiteral("12.30ms"));
    EXPECT_NE(small, plainRow.renderImage()) << "the unit is the last two characters";

    target->configuration()->setValue(QStringLiteral("ScriptedFails"), true);
    // The colour is worked out from the target's state when asked, so the error shows here without
    // a new drawing.
    EXPECT_EQ(view->textColor(), StatusItemMemberView::secondaryLabelColor());
}

TEST_F(StatusItemViewsTest, TheUsageViewOutlinesItsFigureByState)
{
    StatusItemUsageView usage(QRectF(0, 0, 50, 22));
    EXPECT_EQ(usage.usageText(), QStringLiteral("-.- GB"));
    // The outline stands 2 points in from each side: 50 - 4 = 46 wide and 22 - 4 = 18 high.
    EXPECT_EQ(usage.usageDrawRect(), QRectF(2, 2, 46, 18));
    // The checks below climb through the order of precedence. Grey holds until the view is
    // initialised, then comes the text colour; a target in error turns it grey again, and a usage
    // warning beats even the error.
    const QColor grey = QColor::fromRgbF(0.489f, 0.489f, 0.489f);
    EXPECT_EQ(usage.outlineColor(), grey) << "not initialised";
    usage.setIsInitialised(true);
    EXPECT_EQ(usage.outlineColor(), StatusItemMemberView::standardTextColor());
    const auto target = bandwidth({{QStringLiteral("ScriptedFails"), true}});
    usage.setMonitoredTarget(target);
    EXPECT_EQ(usage.outlineColor(), grey) << "target in error";
    usage.setUsageWarning(true);
    EXPECT_EQ(usage.outlineColor(), QColor::fromRgbF(0.367f, 0.0f, 0.0f)) << "excessive usage wins";

    // The outline's left edge in dark red; the text itself has no space.
    const QImage warned = usage.grab().toImage();
    // Column 2 is the left edge of the drawing rectangle and row 11 the middle of the height, away
    // from the corners.
    const QColor edge = QColor::fromRgba(warned.pixel(2, 11));
    // The full colour would be about 0.367 * 255 = 94 in red. The looser bound allows for an edge
    // blended with its surroundings.
    EXPECT_GT(edge.red(), 40);
    EXPECT_LT(edge.green(), 10);
    usage.setUsageText(QStringLiteral("12.3 GB"));
    const QImage spaced = usage.grab().toImage();
    usage.setUsageText(QStringLiteral("12.3GB"));
    EXPECT_NE(spaced, usage.grab().toImage()) << "the unit after the space is drawn smaller";
    usage.setUsageText(QString());
    EXPECT_EQ(paintedPixels(usage.grab().toImage(), QRect(0, 0, 50, 22)), 0) << "an empty text draws nothing";
}

TEST_F(StatusItemViewsTest, AClickTogglesTheWindowUnlessItIsPinned)
{
    StatusItemSuperview row;
    RecordingHost host;
    // The row doesn't own the host, which is declared after it and so is destroyed first.
    row.setAppController(&host);
    const QPointF point(300, 22);
    // The first press toggles the window and sets the pressed look, the second toggles again and
    // clears it; the point is passed on unchanged.
    row.mouseDownAtPoint(point);
    EXPECT_TRUE(row.isClicked());
    row.mouseDownAtPoint(point);
    EXPECT_FALSE(row.isClicked());
    EXPECT_EQ(host.toggles, (QList<QPointF>{point, point}));

    // This third press leaves the row pressed. The next one comes while the window is pinned, so
    // it brings the application to the front and the toggles stay at three.
    row.mouseDownAtPoint(point);
    host.pinned = true;
    row.mouseDownAtPoint(point);
    EXPECT_TRUE(row.isClicked()) << "pinned: the pressed look stays as it was";
    EXPECT_EQ(host.fronts, 1);
    EXPECT_EQ(host.toggles.size(), 3);
    row.unclick();
    EXPECT_FALSE(row.isClicked());
}

TEST_F(StatusItemViewsTest, TheTrayItemDrawsOncePerTurnAndCarriesTheFiguresInItsToolTip)
{
    TrayStatusItem item({});
    StatusItemSuperview *row = item.statusItemSuperView();
    const auto router = bandwidth({{Keys::TargetDescription, QStringLiteral("Router")}});
    const auto latency = quality({{Keys::TargetDescription, QStringLiteral("Internet")}});
    row->addStatusItemForMonitoredTarget(router);
    row->addStatusItemForMonitoredTarget(latency);
    row->layoutStatusItemViews();
    // Draws once on request, so the count taken next is a settled starting point for the figures
    // that follow.
    item.redraw();
    const quint64 drawn = item.redrawCount();

    StatusItemLink *link = router->statusItemView();
    ASSERT_NE(link, nullptr);
    link->setOutRateText(QStringLiteral("1.00 Mb/s"));
    link->setInRateText(QStringLiteral("4.00 Mb/s"));
    // Three marks from two targets are made in a row, and the check after them expects one drawing
    // for all of them.
    link->markForDisplay();
    link->markMiniGraphForDisplay();
    latency->statusItemView()->setPingText(QStringLiteral("12.3 ms"));
    latency->statusItemView()->markForDisplay();
    EXPECT_EQ(item.redrawCount(), drawn) << "drawn later, not inside the poll";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return item.redrawCount() > drawn; }, 1000));
    // Leaves time for a second redraw to turn up; without the wait, the count of exactly one more
    // would prove little.
    TestSupport::spin(20);
    EXPECT_EQ(item.redrawCount(), drawn + 1) << "one redraw for the whole poll";
    // A line for each target follows the application's name, in the order of the row, with the
    // outgoing rate before the incoming one.
    EXPECT_EQ(item.toolTip(), QStringLiteral("Corvane\nRouter: ↑ 1.00 Mb/s  ↓ 4.00 Mb/s\nInternet: 12.3 ms"));
    // The icon: square pictures of the bars, drawn at each of the tray's usual sizes.
    EXPECT_EQ(item.image().size(), QSize(22, 22));
    EXPECT_EQ(item.image(), TrayStatusItem::pictureOfRow(*row, 22, item.appearance()->look()));
    const QList<QSize> sizes = item.icon().availableSizes();
    EXPECT_EQ(sizes, (QList<QSize>{{22, 22}, {32, 32}, {48, 48}, {64, 64}}));

    // Without a target the picture is the placeholder's icon in the square.
    row->removeAllStatusItemViews();
    // Removing the targets' views doesn't bring the placeholder back by itself here, so the test
    // adds it to the row and lays the row out again.
    row->addStatusItemView(item.placeholderView());
    row->layoutStatusItemViews();
    item.redraw();
    EXPECT_EQ(item.image(), TrayStatusItem::fittedImage(row->renderImage(), 22));
    // The square has 22 * 22 = 484 pixels, so this asks for a real picture and not a few stray
    // dots.
    EXPECT_GT(paintedPixels(item.image(), item.image().rect()), 100);
}

// The placeholder is the application's own icon: its dark rounded square
// with the blue and green curves, in colour or in grey, clear at the corners.
TEST_F(StatusItemViewsTest, ThePlaceholderShowsTheApplicationIconInColourOrGrey)
{
    StatusItemPlaceholderView placeholder;
    ASSERT_EQ(placeholder.size(), QSize(22, 22));
    placeholder.setColorIcon();
    // Both pictures and the icon file are brought to one format, so that comparing images compares
    // colours and not storage.
    const QImage colour = placeholder.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    placeholder.setBwIcon();
    const QImage grey = placeholder.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(placeholder.isBlackAndWhiteIcon());

    // Drawn 18 points square in the middle: the same pixels as the icon file.
    const QImage icon = QIcon(QStringLiteral(CORVANE_SOURCE_ROOT "/resources/icons/corvane.svg"))
                            .pixmap(QSize(18, 18))
                            .toImage()
                            .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(icon.size(), QSize(18, 18)) << "the SVG icon engine is missing";
    // An icon of 18 in a view of 22 leaves a margin of 2 on each side, which is where the copied
    // area starts.
    EXPECT_EQ(colour.copy(2, 2, 18, 18), icon);

    // Takes positions as fractions of the icon and adds the margin of 2: (0.5, 0.2) reads pixel 2
    // + 9 = 11 across and 2 + 3 = 5 down.
    const auto at = [](const QImage &image, double fx, double fy) {
        return QColor::fromRgba(image.pixel(2 + int(fx * 18), 2 + int(fy * 18)));
    };
    EXPECT_EQ(qAlpha(colour.pixel(0, 0)), 0) << "outside the icon";
    EXPECT_EQ(at(colour, 0.03, 0.03).alpha(), 0) << "the rounded corner";
    const QColor ground = at(colour, 0.5, 0.2); // the dark blue ground above the curves
    EXPECT_EQ(ground.alpha(), 255);
    EXPECT_GT(ground.blue(), ground.red() + 20);
    EXPECT_LT(ground.value(), 110);
    const QColor upload = at(colour, 0.5, 0.74); // the green area under the lower curve
    EXPECT_GT(upload.green(), upload.red() + 40);
    EXPECT_GT(upload.green(), upload.blue());

    // Grey means equal channels in every pixel, with the alpha of the coloured picture kept, so
    // the shape and its soft edges stay the same.
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb g = grey.pixel(x, y);
            ASSERT_TRUE(qRed(g) == qGreen(g) && qGreen(g) == qBlue(g)) << x << "," << y;
            ASSERT_EQ(qAlpha(g), qAlpha(colour.pixel(x, y))) << x << "," << y;
        }
    // This is the pixel that ground was read from, (11, 5), so the grey can be checked against the
    // weighted grey of a known colour.
    EXPECT_EQ(qRed(grey.pixel(2 + 9, 2 + int(0.2 * 18))), qGray(ground.rgb()));
}

TEST_F(StatusItemViewsTest, TheAnchorIsTheItemsBottomCentreOrThePointer)
{
    // With a known rectangle the pointer is ignored: the centre is 100 + 40 / 2 = 120 across and
    // the bottom 0 + 22 = 22 down.
    EXPECT_EQ(TrayStatusItem::anchorPoint(QRect(100, 0, 40, 22), QPointF(5, 5)), QPointF(120, 22));
    // An empty rectangle means the item's place isn't known, so the pointer's position is used
    // instead.
    EXPECT_EQ(TrayStatusItem::anchorPoint(QRect(), QPointF(5, 5)), QPointF(5, 5));
}
