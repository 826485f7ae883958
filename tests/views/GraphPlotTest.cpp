/*
 * Renders the graph into images and checks what can be seen: colours at chosen points, the hatched
 * band of missing samples, limit lines and labels, and plots that reuse earlier pixels. A test
 * sets configuration, figures and series on a Harness, marks a layer when it changed something the
 * graph is not told of, calls render() and then reads pixels or the recorded lines and labels.
 * Positions are in the graph's own coordinates, with y growing upwards, and pixelAt() finds them
 * in the image. The reuse tests draw a long-lived graph and a new one from the same state and
 * demand identical images.
 */
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "GraphTestSupport.h"
#include "LatencyColors.h"
#include "ViewPalette.h"

#include <gtest/gtest.h>

using namespace GraphTest;

namespace {
QVariantMap choice(double value) { return {{QStringLiteral("label"), QStringLiteral("x")}, {QStringLiteral("value"), value}}; }
std::vector<double> constant(size_t n, double v) { return std::vector<double>(n, v); }

bool near(const QColor &a, const QColor &b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Green must lead both other channels by more than 40, which rules out white, greys and the red
// used as a target colour.
bool isGreenArea(const QColor &c) { return c.green() > c.red() + 40 && c.green() > c.blue() + 40; }
// Grey means three nearly equal channels; the limit on red keeps the white background from
// counting.
bool isHatchGrey(const QColor &c) { return std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12 && c.red() < 245; }

// The colour of the download gradient over white at a height of the view.
QColor expectedArea(double modelY, double viewHeight)
{
    // The gradient spans the height of the whole view, not of the area: at 30.5 of 150, f is
    // 0.203.
    const double f = modelY / viewHeight;
    // Opacity rises from 0.5 at the base to 0.8 at half height and 1 at nine tenths, and stays
    // there. For f = 0.203 it is 0.5 + 0.3 × 0.203 / 0.5 = 0.622.
    double alpha = f < 0.5 ? 0.5 + (0.8 - 0.5) * f / 0.5 : (f < 0.9 ? 0.8 + 0.2 * (f - 0.5) / 0.4 : 1.0);
    const QColor down = ViewPalette::toQColor(Configuration::defaultDownColor());
    auto mix = [alpha](int c) { return int(std::lround(c * alpha + 255 * (1 - alpha))); };
    return QColor(mix(down.red()), mix(down.green()), mix(down.blue()));
}
} // namespace

TEST(GraphPlot, DownloadAreaAndUploadLineColours)
{
    Harness h;
    h.configuration->setValue(Keys::GraphScale, choice(8000)); // yMax 1000
    h.setSeries(series(constant(900, 1000)), series(constant(900, 400)));
    const QImage image = h.render();
    saveArtefact(image, QStringLiteral("graph-bandwidth"));
    const double x = h.graph->graphRect().right() - 2 * 100; // 100 s ago
    for (double y : {30.0, 60.0, 100.0}) {
        // The upload line lies at 10 + 150 × 400 / 1230 = 58.8 and would cover the area's colour.
        // That leaves out 60 here, while 30 and 100 are compared.
        if (std::abs(y - h.graph->valueToYpos(400)) < 3)
            continue;
        EXPECT_TRUE(near(h.pixelAt(image, x + 0.5, y + 0.5), expectedArea(y + 0.5, 150), 14))
            << y << " " << h.pixelAt(image, x + 0.5, y + 0.5).name().toStdString();
    }
    const QColor up = ViewPalette::toQColor(Configuration::defaultUpColor());
    EXPECT_TRUE(near(h.pixelAt(image, x + 0.5, h.graph->valueToYpos(400)), up, 20))
        << h.pixelAt(image, x + 0.5, h.graph->valueToYpos(400)).name().toStdString();
    // Above the download value nothing of the area is drawn.
    EXPECT_FALSE(isGreenArea(h.pixelAt(image, x + 0.5, h.graph->valueToYpos(1000) + 6)));
}

// A paint blends only the part of the plot layer that holds ink: the
// plot's highest point, its newest edge and its base must all be painted.
TEST(GraphPlot, ThePaintedPlotReachesItsHighestPointAndEdges)
{
    Harness h;
    h.configuration->setValue(Keys::GraphScale, choice(8000)); // yMax 1000, 2 px a second
    std::vector<double> down = constant(900, 200), up = constant(900, 100);
    // A plateau of six samples, 12 points wide. The probe at age 63 falls near its middle, away
    // from the slopes.
    for (int age = 60; age < 66; ++age)
        down[899 - age] = 800;
    for (int age = 200; age < 206; ++age)
        up[899 - age] = 900;
    h.setSeries(series(down), series(up));
    const QImage image = h.render();
    saveArtefact(image, QStringLiteral("graph-plot-edges"));
    const double right = h.graph->graphRect().right();
    const QColor upColor = ViewPalette::toQColor(Configuration::defaultUpColor());
    struct Probe {
        const char *name;
        double x, modelY;
        bool line; // the upload line, or else the download area
    };
    // The spike at 900 peaks at 10 + 150 × 900 / 1230 = 119.8 and the plateau at 800 reaches
    // 107.6. The area probes sit just inside the edge they test, so a layer cut short there shows
    // up as a missing colour.
    const Probe probes[] = {
        {"top of the upload spike", right - 2 * 203 + 0.5, h.graph->valueToYpos(900), true},
        {"just under the download plateau", right - 2 * 63 + 0.5, h.graph->valueToYpos(800) - 1.5, false},
        {"newest edge", right - 1.5, 30.5, false},
        {"base", right - 2 * 120 + 0.5, h.graph->graphRect().y() + 0.5, false},
    };
    for (const Probe &p : probes) {
        const QColor pixel = h.pixelAt(image, p.x, p.modelY);
        EXPECT_TRUE(p.line ? near(pixel, upColor, 40) : isGreenArea(pixel)) << p.name << " " << pixel.name().toStdString();
    }
}

TEST(GraphPlot, TargetColoursAndTheErrorGreyReplaceTheDefaults)
{
    Harness h;
    h.configuration->setValue(Keys::GraphScale, choice(8000));
    h.configuration->setValue(Keys::UploadColor, KTColor::rgb(1, 0, 0).archive());
    h.setSeries(series(constant(900, 1000)), series(constant(900, 400)));
    QImage image = h.render();
    const double x = h.graph->graphRect().right() - 2 * 100 + 0.5;
    EXPECT_TRUE(near(h.pixelAt(image, x, h.graph->valueToYpos(400)), QColor(255, 0, 0), 20));
    h.figures->error = true;
    // The error flag is set straight on the figures, so the plot layer has to be marked for the
    // change to be drawn.
    h.graph->setNeedsDisplay(KTGraphView::GraphLayer);
    image = h.render();
    const QColor c = h.pixelAt(image, x, 30.5);
    EXPECT_FALSE(isGreenArea(c));
    EXPECT_TRUE(isHatchGrey(c) || std::abs(c.red() - c.green()) < 8) << c.name().toStdString();
}

TEST(GraphPlot, ErrorSamplesShowAHatchedBand)
{
    struct Case {
        const char *name;
        std::vector<int> errorAges; // seconds before now
        double bandFromAge, bandToAge;
    };
    // A sample of age a covers the time from a to a + 1. At 6 points a second the first band is 18
    // points wide and the second 6.
    const Case cases[] = {
        {"newest three missing", {0, 1, 2}, 0, 3},
        {"one missing between two values", {50}, 50, 51},
    };
    for (const Case &c : cases) {
        Harness h;
        h.graph->setZoomLevel(5); // 6 points per second
        h.configuration->setValue(Keys::GraphScale, choice(8000));
        std::vector<double> down = constant(900, 1000);
        for (int age : c.errorAges)
            down[899 - age] = -1;
        h.setSeries(series(down), series(constant(900, 400)));
        const QImage image = h.render();
        saveArtefact(image, QStringLiteral("graph-error-") + QString::number(c.errorAges.size()));
        const double right = h.graph->graphRect().right();
        const double from = right - 6 * c.bandToAge, to = right - 6 * c.bandFromAge;
        int hatch = 0, green = 0;
        // One point is left off at both sides to keep clear of blended edges. In the narrow band 4
        // columns remain, which is 480 pixels over the 120 rows.
        for (double x = from + 1; x < to - 1; x += 1)
            for (double y = 20; y < 140; y += 1) {
                const QColor p = h.pixelAt(image, x + 0.5, y + 0.5);
                hatch += isHatchGrey(p);
                green += isGreenArea(p);
            }
        // A hatch covers just part of the band, so a handful of grey pixels is enough, but a
        // single green one means the area was drawn across the gap.
        EXPECT_GT(hatch, 10) << c.name;
        EXPECT_EQ(green, 0) << c.name;
        // Well outside the band the area is drawn.
        EXPECT_TRUE(isGreenArea(h.pixelAt(image, right - 6 * 100 + 0.5, 40.5))) << c.name;
    }
}

TEST(GraphPlot, LimitLinesAtTheTopOfTheScaleAndTheirLabels)
{
    Harness h;
    h.configuration->setValue(Keys::GraphScale, choice(8000)); // yMax 1000, top 1230
    h.configuration->setValue(Keys::InboundBandwidthShowOnGraph, 1);
    h.configuration->setValue(Keys::InboundBandwidthShowLabel, 1);
    h.configuration->setValue(Keys::OutboundBandwidthShowOnGraph, 1);
    h.configuration->setValue(Keys::OutboundBandwidthShowLabel, 1);
    h.setSeries(series(constant(900, 500)), series(constant(900, 200)));
    // The same 23 % headroom as in the scale: a limit of 1230 is the highest that still gets a
    // line.
    const double top = 1000 + 0.23 * 1000;
    struct Case {
        double inbound, outbound;
        int lines;
    };
    // At the top both lines show; one unit above it that line goes and the other remains. In the
    // last case the download line is the one left.
    const Case cases[] = {{top, 600, 2}, {top + 1, 600, 1}, {300, top + 1, 1}};
    for (const Case &c : cases) {
        h.figures->inbound = c.inbound;
        h.figures->outbound = c.outbound;
        h.graph->setNeedsDisplay(KTGraphView::MaximumsLayer);
        const QImage image = h.render();
        ASSERT_EQ(h.graph->limitLines().size(), c.lines) << c.inbound;
        ASSERT_EQ(h.graph->limitLabels().size(), c.lines);
        const QRectF visible = h.scroll->documentVisibleRect();
        for (int i = 0; i < c.lines; ++i) {
            const auto &line = h.graph->limitLines()[i];
            const auto &label = h.graph->limitLabels()[i];
            EXPECT_FLOAT_EQ(float(line.y), h.graph->valueToYpos(line.value));
            // Just above its line, and whole inside the view at the top.
            EXPECT_DOUBLE_EQ(label.rect.y(), std::min(line.y + 2, h.graph->height() - label.rect.height()));
            EXPECT_LE(label.rect.bottom(), h.graph->height()) << "cut by the view's top";
            // The value tells which line this is. When the download limit is above the scale, the
            // remaining line belongs to the upload.
            const bool download = line.value == c.inbound && c.inbound <= top;
            const QString expected = QStringLiteral("%1%2 max.").arg(download ? QStringLiteral("\u2193") : QStringLiteral("\u2191"),
                GraphDataArray::numberAsFormattedString(qint64(line.value), 8));
            EXPECT_EQ(label.text, expected);
            if (download)
                EXPECT_DOUBLE_EQ(label.rect.x(), visible.x() + 2);
            else
                EXPECT_NEAR(label.rect.right(), visible.right() - 2, 1e-6);
        }
        if (c.inbound == top)
            EXPECT_NEAR(h.graph->limitLines()[0].y, h.graph->graphRect().bottom(), 1e-3); // the top of the graph rectangle
    }
    saveArtefact(h.render(), QStringLiteral("graph-limit-lines"));
    // While scrolling the labels go, and a target in error draws no lines at all.
    h.graph->boundsDidChange();
    h.render();
    EXPECT_EQ(h.graph->limitLabels().size(), 0);
    EXPECT_EQ(h.graph->limitLines().size(), 1);
    h.figures->error = true;
    h.graph->setNeedsDisplay(KTGraphView::MaximumsLayer);
    h.render();
    EXPECT_TRUE(h.graph->limitLines().isEmpty());
}

// The maximums are asked for at every poll and kept while they stay the
// same: whatever moves, the graph must look like one drawn afresh.
TEST(GraphPlot, KeptMaximumsLookLikeFreshOnes)
{
    struct Step {
        const char *name;
        double inbound, outbound;
        int showLabels;
        quint64 format;
    };
    // A step changes at most one input from the step before, so a failure names the input whose
    // change went unnoticed.
    const Step steps[] = {
        {"first", 600, 300, 1, 8},   {"same again", 600, 300, 1, 8}, {"download maximum moves", 900, 300, 1, 8},
        {"labels off", 900, 300, 0, 8}, {"labels back", 900, 300, 1, 8}, {"another unit", 900, 300, 1, 1},
        {"upload maximum moves", 900, 450, 1, 1},
    };
    const auto setUp = [](Harness &h, const Step &s, bool opaque) {
        h.graph->setOpaque(opaque);
        h.configuration->setValue(Keys::GraphScale, choice(8000));
        h.configuration->setValue(Keys::InboundBandwidthShowOnGraph, 1);
        h.configuration->setValue(Keys::OutboundBandwidthShowOnGraph, 1);
        h.configuration->setValue(Keys::InboundBandwidthShowLabel, s.showLabels);
        h.configuration->setValue(Keys::OutboundBandwidthShowLabel, s.showLabels);
        h.figures->inbound = s.inbound;
        h.figures->outbound = s.outbound;
        h.figures->format = s.format;
    };
    for (bool opaque : {false, true}) {
        Harness kept;
        setUp(kept, steps[0], opaque);
        kept.setSeries(series(constant(900, 500)), series(constant(900, 200)));
        for (const Step &s : steps) {
            setUp(kept, s, opaque);
            // Just the maximums layer is marked, as the samples did not change; marking all layers
            // could hide a stale picture.
            kept.graph->setNeedsDisplay(KTGraphView::MaximumsLayer);
            const QImage shown = kept.render();
            Harness fresh;
            setUp(fresh, s, opaque);
            fresh.setSeries(series(constant(900, 500)), series(constant(900, 200)));
            const QImage expected = fresh.render();
            ASSERT_EQ(shown.size(), expected.size());
            int differing = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    differing += shown.pixel(x, y) != expected.pixel(x, y);
            EXPECT_EQ(differing, 0) << s.name << (opaque ? " (opaque)" : "");
            // The lists are compared as well, since slightly different positions may still round
            // to the same pixels.
            EXPECT_EQ(kept.graph->limitLines(), fresh.graph->limitLines()) << s.name;
            EXPECT_EQ(kept.graph->limitLabels(), fresh.graph->limitLabels()) << s.name;
        }
        saveArtefact(kept.render(), opaque ? QStringLiteral("graph-kept-maximums-opaque") : QStringLiteral("graph-kept-maximums"));
    }
}

TEST(GraphPlot, TimeLabelTexts)
{
    // Full minutes drop the seconds, and times below a minute drop the minutes. 119 is one second
    // short of two minutes and shown as 2m, while 0 is 0m. There are no hours, so 3601 gives
    // 60m1s.
    const std::pair<quint64, const char *> cases[] = {{60, "1m"}, {119, "2m"}, {90, "1m30s"}, {30, "30s"}, {0, "0m"}, {3601, "60m1s"}};
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(KTGraphView::formatTimeInterval(seconds, false), QString::fromLatin1(text)) << seconds;
    // A fixed reference time keeps the result independent of the clock: noon less 90 seconds is
    // 11:58:30. The expected text is built with the current locale, so no spelling is assumed.
    const QDateTime noon(QDate(2024, 5, 1), QTime(12, 0));
    EXPECT_EQ(KTGraphView::formatTimeInterval(90, true, noon), QLocale().toString(QTime(11, 58, 30), QLocale::ShortFormat));
}

TEST(GraphPlot, TimeLabelsSitUnderEverySecondGridLine)
{
    struct Case {
        qint64 level;
        double spacing;
        QStringList first;
    };
    // Spacing divided by the zoom factor gives the time between labels: 120 / 2 is one minute, 60
    // / 0.5 is two and 60 / 0.25 is four.
    const Case cases[] = {
        {3, 120, {"1m", "2m", "3m"}},
        {1, 60, {"2m", "4m", "6m"}},
        {0, 60, {"4m", "8m", "12m"}},
    };
    for (const Case &c : cases) {
        Harness h;
        h.setSeries(series(constant(3600, 100), 60), series(constant(3600, 50), 60));
        h.graph->setZoomLevel(c.level);
        h.graph->setDrawEntireFrame(true);
        h.graph->setNeedsDisplayAllLayers();
        h.render();
        const auto &labels = h.graph->timeLabels();
        ASSERT_GE(labels.size(), 3) << c.level;
        const double right = h.graph->graphRect().right();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(labels[i].text, c.first[i]) << c.level;
            EXPECT_NEAR(labels[i].rect.center().x(), right - c.spacing * (i + 1), 1e-6) << c.level;
            EXPECT_NEAR(labels[i].rect.bottom(), h.graph->graphRect().y(), 1e-6); // just below the graph rectangle
        }
    }
}

TEST(GraphPlot, RatesBeyondTwoGibibytesPerSecondDoNotWrap)
{
    Harness h;
    // Both rates are above 2147483647, the largest signed 32-bit number, so a narrower type
    // anywhere on the way would spoil them.
    h.setSeries(series(constant(900, 3.0e9)), series(constant(900, 2.5e9)));
    const QImage image = h.render();
    // No scale is set, so the maximum comes from the samples. With the headroom the top is 3.69e9,
    // which places 2.5e9 at about 111.6.
    EXPECT_EQ(h.graph->yMax(), 3000000000LL);
    const double x = h.graph->graphRect().right() - 2 * 100 + 0.5;
    EXPECT_TRUE(isGreenArea(h.pixelAt(image, x, h.graph->valueToYpos(3.0e9) - 4)));
    EXPECT_NEAR(h.graph->valueToYpos(2.5e9), 10 + 150 * 2.5 / 3.69, 0.01);
}

TEST(GraphPlot, MissingSeriesOrTargetDrawNothingAndDoNotFail)
{
    Harness h;
    h.configuration->setValue(Keys::GraphScale, choice(8000));
    h.setSeries(series(constant(900, 1000)), series({}));
    const double x = h.graph->graphRect().right() - 2 * 100 + 0.5;
    QImage image = h.render();
    // One empty series is enough for the pair to count as empty, though the download has 900
    // samples.
    EXPECT_TRUE(h.graph->areGraphDataArraysEmpty());
    EXPECT_FALSE(isGreenArea(h.pixelAt(image, x, 40.5))); // an empty upload series leaves the plot empty

    h.setSeries(series(constant(900, 1000)), series(constant(900, 400)));
    image = h.render();
    EXPECT_TRUE(isGreenArea(h.pixelAt(image, x, 40.5)));
    // The target goes away: its series, record and figures with it.
    h.first.reset();
    h.second.reset();
    h.configuration.reset();
    h.figures.reset();
    h.graph->setNeedsDisplayAllLayers();
    image = h.render();
    EXPECT_FALSE(isGreenArea(h.pixelAt(image, x, 40.5)));
    EXPECT_TRUE(h.graph->limitLines().isEmpty());
    h.graph->setZoomLevel(4); // nothing to store
    // The pointer is over the graph, yet without series the detail overlay must stay hidden.
    h.graph->mouseMovedTo(QPointF(300, 100));
    h.graph->displayIfNeeded();
    EXPECT_FALSE(h.graph->isDetailOverlayShown());
}

TEST(GraphPlot, LatencyAreaAndMinimumLatencyLine)
{
    Harness h(600, 150, 1);
    h.configuration->setValue(Keys::MinimumLatencyShowOnGraph, 1);
    h.configuration->setValue(Keys::MinimumLatencyShowLabel, 1);
    h.figures->minimumLatency = 4000;
    auto colors = std::make_shared<LatencyColors>();
    h.graph->setLatencyColors(colors);
    std::vector<double> values;
    // A wave between 8000 and 68000 with a period of about 126 samples, so two full waves fit in
    // the 300 seconds in view.
    for (int i = 0; i < 900; ++i)
        values.push_back(8000 + 60000 * (0.5 + 0.5 * std::sin(i / 20.0)));
    values[880] = -1;
    h.setSeries(series(values, 15, GraphDataArray::Latency));
    const QImage image = h.render();
    saveArtefact(image, QStringLiteral("graph-latency"));
    ASSERT_EQ(h.graph->limitLines().size(), 1);
    EXPECT_EQ(h.graph->limitLabels()[0].text,
              QStringLiteral("\u21E0\u21E2%1 min.").arg(GraphDataArray::numberAsFormattedString(4000, 1)));
    // Low latency is drawn in the normal-congestion colour family (green).
    const double x = h.graph->graphRect().right() - 2 * 100 + 0.5;
    EXPECT_TRUE(isGreenArea(h.pixelAt(image, x, 12.5))) << h.pixelAt(image, x, 12.5).name().toStdString();
}

// A poll's plot keeps the pixels of the samples it drew before, moved by
// whole device pixels, and draws only the edges again: at every step the
// graph must look exactly like one drawn afresh from the same samples at
// the same time, whichever way the plot was drawn.
TEST(GraphPlot, AKeptPlotLooksLikeAFreshOne)
{
    enum Kept { No, Yes };
    struct Poll {
        const char *name;
        double seconds;             // since the previous poll
        std::vector<double> values; // the samples it adds, taken a quarter second before it
        double scrolledBack;        // pixels away from the newest samples
        Kept kept;
    };
    // The last column tells when old pixels can be reused. A new highest value changes the height
    // of all the others, and an error sample also forces a whole drawing. The download series
    // already has peaks of at least 500 × 0.5 + 1500 = 1750, so added values up to 1400 leave the
    // scale alone and 9000 does not.
    const Poll polls[] = {
        {"the same plot again", 0, {}, 0, Yes},
        {"one poll", 1.0, {900}, 0, Yes},
        {"a late poll", 1.37, {300}, 0, Yes},
        {"an early poll", 0.71, {1200}, 0, Yes},
        {"no new sample", 0.4, {}, 0, Yes},
        {"two samples at once", 2.0, {50, 1400}, 0, Yes},
        {"the scale grows", 1.0, {9000}, 0, No},
        {"after the new scale", 1.0, {700}, 0, Yes},
        {"scrolled into the past", 1.0, {800}, 300, Yes},
        {"scrolled further back", 1.0, {100}, 400, Yes},
        {"back to the newest", 1.0, {600}, 0, Yes},
        {"an error sample", 1.0, {-1}, 0, No},
    };
    struct Run {
        const char *name;
        int kind;
        quint64 maxCount;
        double minutes; // a short series without a time window drops its oldest sample at each poll, in view
        bool opaque;
    };
    // The short series holds 200 samples, or 400 points, so its oldest end lies inside the 600
    // point view and moves as samples drop out.
    const Run runs[] = {
        {"bandwidth", 0, 100000, 15, false},
        {"bandwidth, opaque", 0, 100000, 15, true},
        {"bandwidth, short series", 0, 200, -1, true},
        {"latency", 1, 100000, 15, false},
    };
    // Makes a wave with a spike at every 97th sample, one second apart, the newest dated exactly
    // now. Without a time window the series trims itself, so its count limit holds.
    const auto makeSeries = [](const Run &run, double base, double now) {
        auto s = std::make_shared<GraphDataArray>(run.maxCount, run.kind == 1 ? GraphDataArray::Latency : GraphDataArray::Bandwidth);
        s->setAutoTrim(run.minutes < 0);
        s->setMaxTimespan(run.minutes);
        for (int i = 0; i < 900; ++i) {
            const quint64 delta = 1000000000ull;
            const quint64 at = quint64(now - double(899 - i) * 1e9);
            s->add(qint64(base * (1.5 + std::sin(i / 7.0)) + (i % 97 == 0 ? 3 * base : 0)), false, &delta, &at, 1.0);
        }
        return s;
    };
    for (const Run &run : runs) {
        Configuration::set(Keys::SmoothingIntervals, qint64(0));
        // One clock for both graphs: the lambdas share this pointer, so a change of the value
        // moves the time for both, and their images can be compared exactly.
        auto now = std::make_shared<double>(Now);
        Harness kept(600, 150, run.kind);
        kept.graph->setClock([now] { return *now; });
        kept.graph->setOpaque(run.opaque);
        kept.setSeries(makeSeries(run, 500, *now), run.kind == 0 ? makeSeries(run, 150, *now) : nullptr);
        int keptPolls = 0;
        double previousScroll = 0;
        for (const Poll &poll : polls) {
            SCOPED_TRACE(std::string(run.name) + ": " + poll.name);
            *now += poll.seconds * 1e9;
            for (double value : poll.values) {
                const quint64 delta = 1000000000ull;
                const quint64 at = quint64(*now - 0.25e9);
                // The second series gets a third of the value, but an error goes in unchanged: -1
                // / 3 cut to an integer would be 0, an ordinary sample. A latency run has no
                // second series, so the null pointer is skipped.
                for (const std::shared_ptr<GraphDataArray> &s : {kept.first, kept.second})
                    if (s)
                        s->add(qint64(s == kept.second && value > 0 ? value / 3 : value), false, &delta, &at, 1.0);
            }
            const double home = kept.graph->width() - 600;
            if (kept.scrollX() != home - poll.scrolledBack) {
                kept.scroll->scrollToX(home - poll.scrolledBack);
                kept.settle();
            }
            kept.graph->setNeedsDisplay(KTGraphView::GraphLayer);
            const QImage shown = kept.render();

            Harness fresh(600, 150, run.kind);
            fresh.graph->setClock([now] { return *now; });
            fresh.graph->setOpaque(run.opaque);
            // Reuse is switched off, so this graph is drawn whole even if settling after a scroll
            // draws it more than once.
            fresh.graph->setKeepsPlotBetweenPolls(false);
            const auto copy = [](const std::shared_ptr<GraphDataArray> &s) {
                return s ? std::make_shared<GraphDataArray>(s->snapshot()) : nullptr;
            };
            fresh.setSeries(copy(kept.first), copy(kept.second));
            // Scrolled the same way (the time labels' pixels depend on where the view came from).
            for (double back : {previousScroll, poll.scrolledBack})
                if (fresh.scrollX() != home - back) {
                    fresh.scroll->scrollToX(home - back);
                    fresh.settle();
                }
            // Remembered for the next step, whose fresh graph passes through this position first,
            // as the kept one does.
            previousScroll = poll.scrolledBack;
            const QImage expected = fresh.render();
            EXPECT_FALSE(fresh.graph->lastPlotWasKept());

            ASSERT_EQ(shown.size(), expected.size());
            int differing = 0;
            QPoint firstDiffering;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    if (shown.pixel(x, y) != expected.pixel(x, y) && differing++ == 0)
                        firstDiffering = QPoint(x, y);
            EXPECT_EQ(differing, 0) << "first at " << firstDiffering.x() << "," << firstDiffering.y();
            if (differing != 0) {
                saveArtefact(shown, QStringLiteral("graph-kept-plot-shown"));
                saveArtefact(expected, QStringLiteral("graph-kept-plot-expected"));
            }
            // Equal images alone would also pass if the graph never reused a plot, so the decision
            // itself is checked against the table.
            EXPECT_EQ(kept.graph->lastPlotWasKept(), poll.kept == Yes);
            if (kept.graph->lastPlotWasKept()) {
                ++keptPolls;
                // Only the edges were drawn again.
                EXPECT_LT(kept.graph->lastPlotDrawnSamples(), kept.graph->lastPlotSamples() / 10);
            }
        }
        EXPECT_GT(keptPolls, 0);
        // The comma with its space is replaced first, which gives bandwidth-short-series; the
        // other order would leave the comma in the name.
        saveArtefact(kept.render(), QStringLiteral("graph-kept-plot-%1").arg(QString::fromLatin1(run.name).replace(QStringLiteral(", "), QStringLiteral("-")).replace(' ', '-')));
    }
}

// A plot's "now" lies on the device pixel grid of time (so that the next
// plot can reuse its pixels): whenever it is drawn or drifts, every sample
// is shown within a device pixel of where the clock puts it (the apex of
// a one-sample spike lies in the column it is drawn in, to antialiasing).
TEST(GraphPlot, TheShownPlotFollowsTheClockWithinADevicePixel)
{
    Configuration::set(Keys::GraphSmoothScrolling, true);
    std::vector<double> down = constant(900, 200);
    const int spikeAge = 100; // seconds before Now
    down[899 - spikeAge] = 900;
    // The column whose area reaches highest: the spike's apex.
    const auto apexColumn = [](const QImage &image) {
        // Image rows grow downwards, so a smaller row is higher. The search in a column stops
        // above the best row so far, so among equally high columns the leftmost wins, and -1 means
        // that no green was found.
        int best = -1, bestRow = image.height();
        for (int x = 0; x < 600; ++x)
            for (int y = 0; y < bestRow; ++y)
                if (isGreenArea(image.pixelColor(x, y))) {
                    best = x;
                    bestRow = y;
                    break;
                }
        return best;
    };
    for (double seconds : {0.0, 0.13, 0.37, 0.49, 0.77, 1.21}) {
        auto now = std::make_shared<double>(Now + seconds * 1e9);
        Harness h;
        h.graph->setClock([now] { return *now; });
        h.configuration->setValue(Keys::GraphScale, choice(8000)); // 2 px a second
        h.setSeries(series(down), series(constant(900, 100)));
        h.graph->setNeedsDisplay(KTGraphView::GraphLayer);
        // The clock moves on without the plot being marked, so what is shown has to follow by
        // itself. After 0.6 seconds the spike belongs 1.2 points further left, more than the
        // tolerance.
        for (double later : {0.0, 0.3, 0.6}) {
            *now = Now + (seconds + later) * 1e9; // drifts from the plot, not drawn again
            const QImage image = h.render();
            // With 0.37 seconds and 0.6 later the spike is 100.97 seconds old and belongs 201.94
            // points left of the edge. Taking off the scroll position turns that into a column of
            // the image.
            const double expected = h.graph->graphRect().right() - 2 * (spikeAge + seconds + later) - h.scrollX();
            const int apex = apexColumn(image);
            EXPECT_NEAR(apex + 0.5, expected, 0.75) << seconds << " s after a whole second, " << later << " s later";
        }
    }
}
