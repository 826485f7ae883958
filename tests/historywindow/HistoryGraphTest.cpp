// The history graph offscreen: geometry, scales, labels and the pixels of
// usage bars, speed areas and latency with loss.

#include "HistoryDateText.h"
#include "HistoryWindowFixture.h"
#include "KTGraphDetailOverlayView.h"

#include <QDir>

namespace {
// The plotting area ends at x = 556 and y = 430, so 20 units stay free on the right and none at
// the top.
constexpr int GraphWidth = 576, GraphHeight = 430; // plotting area 56,30 500x400
// Comes to 355: the detail panel's 40 and a margin of 5 are taken from the height of 400.
constexpr double Usable = 400 - 40 - 5;              // stacked band height
// Each half gets 175. Download then fills y = 30 to 205 and upload y = 210 to 385, with the 5
// units below the mid line left free.
constexpr double SplitUsable = (400 - 40) / 2.0 - 5;
// The mid line lies at y = 210 in model coordinates, halfway up the 360 units that remain under
// the panel.
constexpr double MidY = 30 + (400 - 40) / 2.0;

// Each test hands steps to show(), which renders at once, and then checks geometry, label texts or
// single pixels. Model coordinates have y growing upwards from the widget's bottom; pixel() turns
// them into image rows.
class HistoryGraphTest : public HistoryWindowFixture
{
protected:
    void SetUp() override
    {
        HistoryWindowFixture::SetUp();
        graph = std::make_unique<KTHistoryGraph>();
        graph->resize(GraphWidth, GraphHeight);
        // Qt holds back the resize event of a widget that has not been shown, so the plotting area
        // is worked out by hand.
        graph->updateGraphAreaRect();
        // A fixed present later than all the dates used here keeps the results independent of the
        // day the tests run.
        graph->setClock([] { return QDateTime(QDate(2030, 1, 1), QTime(0, 0), QTimeZone::utc()); });
    }
    void TearDown() override
    {
        // The graph goes before the base fixture is torn down, so it never outlives what that
        // fixture set up.
        graph.reset();
        HistoryWindowFixture::TearDown();
    }

    // Five-minute steps from 10:00 local on 3 June 2024.
    static QDateTime stepStart(int k) { return local(QStringLiteral("2024-06-03 10:00:00")).addSecs(300 * k); }
    // Step k ends where step k + 1 starts, so the steps join without holes. Each lasts 300 s,
    // which makes the average rate the sum divided by 300: 6000 bytes give 20 bytes per second.
    static std::shared_ptr<KTHistoryEntry> bandwidth(int k, quint64 in, quint64 out, bool data = true, bool estimated = false)
    {
        auto entry = std::make_shared<KTBandwidthHistoryEntry>();
        entry->setStartDate(stepStart(k));
        entry->setEndDate(stepStart(k + 1));
        entry->setSumBytesIn(in);
        entry->setSumBytesOut(out);
        entry->setHaveData(data);
        entry->setEstimated(estimated);
        return entry;
    }
    // The response time is in microseconds and the loss is a fraction, so 40000 and 0.5f mean 40
    // ms and 50%.
    static std::shared_ptr<KTHistoryEntry> quality(int k, qint64 microseconds, float loss, bool data = true)
    {
        auto entry = std::make_shared<KTConnectionQualityHistoryEntry>();
        entry->setStartDate(stepStart(k));
        entry->setEndDate(stepStart(k + 1));
        entry->setAverageResponseTime(microseconds);
        entry->setPacketLossPercentage(loss);
        entry->setHaveData(data);
        return entry;
    }
    // Target, mode, type and date range are set before the steps go in, so the full scale is
    // worked out for the right mode. The range ends with the last step; without steps, start and
    // end are the same.
    void show(const std::shared_ptr<MonitoredTarget> &target, int what, int type, const KTHistoryGraph::Entries &entries)
    {
        graph->setMonitoredTarget(target);
        graph->setGraphWhat(what);
        graph->setGraphType(type);
        graph->setStartDate(stepStart(0));
        graph->setEndDate(stepStart(int(entries.size())));
        graph->setGraphData(entries);
        // The layers are marked stale and then drawn synchronously, so pixel() and the paths can
        // be read without an event loop.
        graph->setGraphLayersNeedDisplay();
        graph->renderLayersNow();
    }
    // The graph layer's pixel at model coordinates (y up from the bottom).
    QColor pixel(double x, double y, KTHistoryGraph::Layer layer = KTHistoryGraph::GraphLayer) const
    {
        const QImage &image = graph->layerImage(layer);
        // Image rows count from the top and the model from the bottom: y = 0 is row 429, y = 30 is
        // row 399. One image pixel stands for one model unit.
        return image.pixelColor(int(x), GraphHeight - 1 - int(y));
    }
    // The colour tests use wide bands because gradients and transparency shift the exact values. A
    // pixel with an alpha from 20 to 100 counts neither as coloured nor as empty, so a faint trace
    // fails both kinds of check.
    static bool isBlue(const QColor &c) { return c.alpha() > 100 && c.blue() > 150 && c.red() < 90 && c.green() < 90; }
    static bool isRed(const QColor &c) { return c.alpha() > 100 && c.red() > 150 && c.blue() < 90 && c.green() < 90; }
    static bool isGreen(const QColor &c) { return c.alpha() > 100 && c.green() > 80 && c.red() < 90 && c.blue() < 90; }
    static bool isEmpty(const QColor &c) { return c.alpha() < 20; }
    // The middle of step k when count steps share the 500 units: step 2 of 5 lies at 56 + 100 *
    // 2.5 = 306.
    double slotCentre(int k, int count) const { return 56 + 500.0 / count * (k + 0.5); }
    // Keeps a picture of the graph for a person to look at. The results of mkpath() and save() are
    // ignored, so a folder that can't be written does not fail a test.
    void saveArtefact(const QString &name)
    {
        const QString folder = qEnvironmentVariable("CORVANE_ARTEFACT_DIR", QStringLiteral(CORVANE_ARTEFACT_DEFAULT));
        QDir().mkpath(folder);
        graph->grab().save(folder + QStringLiteral("/history-graph-") + name + QStringLiteral(".png"));
    }

    std::unique_ptr<KTHistoryGraph> graph;
};

TEST_F(HistoryGraphTest, GeometryOfNoneOneAndManySteps)
{
    const auto target = makeTarget();
    // Without steps there is no slot width and no full scale. Widths and heights must come out as
    // 0 and the label as two dashes, instead of the result of a division by zero.
    show(target, KTHistoryGraph::UsageBars, KTHistoryGraph::Stacked, {});
    EXPECT_EQ(graph->graphAreaRect(), QRectF(56, 30, 500, 400));
    EXPECT_EQ(graph->barGapWidth(), 0.0f);
    EXPECT_EQ(graph->barWidth(), 0.0f);
    EXPECT_EQ(graph->dataMax(), 0);
    EXPECT_EQ(graph->axisLabelText(0, 30), QStringLiteral("--"));
    EXPECT_EQ(graph->getYForDouble(100), 0.0f);

    show(target, KTHistoryGraph::UsageBars, KTHistoryGraph::Stacked, {bandwidth(0, 1000, 500)});
    // One step owns the full width of 500 and its bar takes 0.9 of that. The 50 left over are
    // split, so the bar starts 25 in, while the area's point lies at the slot's centre.
    EXPECT_FLOAT_EQ(graph->barGapWidth(), 500);
    EXPECT_FLOAT_EQ(graph->barWidth(), 450);
    EXPECT_FLOAT_EQ(graph->getBarXForIndex(0), 56 + 25);
    EXPECT_FLOAT_EQ(graph->getAreaXForIndex(0), 56 + 250);

    KTHistoryGraph::Entries four;
    for (int k = 0; k < 4; ++k)
        four << bandwidth(k, 100, 100);
    show(target, KTHistoryGraph::UsageBars, KTHistoryGraph::Stacked, four);
    EXPECT_EQ(graph->getIndexForX(10), 0u);   // left of the plotting area
    // Four steps make slots of 125, and 130 / 125 = 1.04 falls in step 1.
    EXPECT_EQ(graph->getIndexForX(56 + 130), 1u);
    // Unlike the left side, the right side is not limited to a valid step: 520 / 125 = 4.16, while
    // the last index is 3. Compare the index with the number of steps before using it.
    EXPECT_GE(graph->getIndexForX(56 + 520), 4u); // right of the last step
    // The marker for no step passes through unchanged instead of being turned into a position.
    EXPECT_EQ(graph->getBarXForIndex(KTHistoryGraph::NotFound), float(KTHistoryGraph::NotFound));
    // The result is the left edge of the bar under the pointer: 56 + 125 + 6.25 = 187.25 for step
    // 1.
    EXPECT_FLOAT_EQ(graph->getBarMidpointForMouseX(56 + 130), graph->getBarXForIndex(1));
    // The stacked band reserves the detail panel's height and 5 points.
    EXPECT_FLOAT_EQ(graph->getYForDouble(double(graph->dataMax())), float(Usable));
    graph->setGraphType(KTHistoryGraph::Split);
    // The full scale depends on the type, so it is worked out again after the change: the sum of
    // both directions for stacked, the larger single one for split.
    graph->calculateDataMax();
    EXPECT_FLOAT_EQ(graph->getYForDouble(double(graph->dataMax())), float(SplitUsable));
    EXPECT_DOUBLE_EQ(graph->getSplitMidY(), MidY);
    // A type that is neither stacked nor split gives no height.
    graph->setGraphType(5);
    EXPECT_EQ(graph->getYForDouble(10), 0.0f);
}

TEST_F(HistoryGraphTest, FullScaleFollowsModeTypeAndScaleSetting)
{
    const auto target = makeTarget();
    // Both steps add up to 3600 bytes, but the largest single direction is the 3000 of the first
    // step. This tells the stacked scale from the split one.
    const KTHistoryGraph::Entries entries{bandwidth(0, 3000, 600), bandwidth(1, 1200, 2400)};
    const struct {
        int what, type;
        qint64 dataMax;
    } rows[] = {
        {KTHistoryGraph::UsageBars, KTHistoryGraph::Stacked, 3600},
        {KTHistoryGraph::UsageBars, KTHistoryGraph::Split, 3000},
        {KTHistoryGraph::AverageSpeeds, KTHistoryGraph::Stacked, 12},  // (3000 + 600) / 300 s
        {KTHistoryGraph::AverageSpeeds, KTHistoryGraph::Split, 10},
    };
    for (const auto &row : rows) {
        show(target, row.what, row.type, entries);
        EXPECT_EQ(graph->dataMax(), row.dataMax) << row.what << "/" << row.type;
    }
    // A fixed line rate in bits per second: 8000 gives a full scale of 1000 in every mode.
    target->configuration()->setValue(Keys::GraphScale, QVariantMap{{Keys::ChoiceLabel, QStringLiteral("8 kbit/s")},
                                                                     {Keys::ChoiceValue, 8000}});
    show(target, KTHistoryGraph::UsageBars, KTHistoryGraph::Stacked, entries);
    EXPECT_EQ(graph->dataMax(), 1000);
    // The value 1 is not taken as a line rate: the scale then follows the target's highest
    // bandwidth plus 5%.
    target->configuration()->setValue(Keys::GraphScale, QVariantMap{{Keys::ChoiceValue, 1}});
    show(target, KTHistoryGraph::UsageBars, KTHistoryGraph::Stacked, entries);
    EXPECT_EQ(graph->dataMax(), qint64(double(target->maxBandwidth()) * 1.05));

    const auto latency = makeTarget(true);
    show(latency, KTHistoryGraph::ConnectionQuality, KTHistoryGraph::Stacked, {quality(0, 12000, 0), quality(1, 30000, 0.1f)});
    // For latency the full scale is the slowest response in microseconds; the loss has no part in
    // it.
    EXPECT_EQ(graph->dataMax(), 30000);
    latency->configuration()->setValue(Keys::ConnectionQualityLatencyScale, QVariantMap{{Keys::ChoiceValue, 100000}});
    // The changed setting takes effect when the full scale is worked out again. The value is
    // divided by 8 here too: 100000 / 8 = 12500.
    graph->calculateDataMax();
    EXPECT_EQ(graph->dataMax(), 12500);
}

TEST_F(HistoryGraphTest, AxisAndTimeLabels)
{
    const auto target = makeTarget();
    show(target, KTHistoryGraph::UsageBars, KTHistoryGraph::Stacked, {bandwidth(0, 3 * 1024 * 1024, 0)});
    // Units step by 1024, so one and a half times 1024 * 1024 reads 1.5 MB.
    EXPECT_EQ(graph->axisLabelText(1024 * 1024 * 1.5, 30), QStringLiteral("1.5 MB"));
    graph->setGraphWhat(KTHistoryGraph::AverageSpeeds);
    // For speeds the test asks only that a real figure appears, without fixing its format.
    EXPECT_FALSE(graph->axisLabelText(2000, 30).isEmpty());
    EXPECT_NE(graph->axisLabelText(2000, 30), QStringLiteral("--"));

    const auto latency = makeTarget(true);
    show(latency, KTHistoryGraph::ConnectionQuality, KTHistoryGraph::Split, {quality(0, 40000, 0.5f)});
    // In the split latency graph the height decides the meaning. From the mid line up the label
    // shows loss as a share of the full scale: 10000 of 40000 is 25.0%. Near the bottom the same
    // value is labelled as latency.
    EXPECT_EQ(graph->axisLabelText(10000, graph->getSplitMidY()), QStringLiteral("25.0%"));
    EXPECT_NE(graph->axisLabelText(10000, 30), QStringLiteral("25.0%"));

    // Seven days label time over date, eight days the date alone.
    const QDateTime start = local(QStringLiteral("2024-03-28 00:00:00"));
    graph->setStartDate(start);
    // These seven calendar days include the spring change of 31 March, so they last 167 hours
    // instead of 168. The eight days below last 191, still past the limit.
    graph->setEndDate(start.addDays(7));
    EXPECT_TRUE(graph->showsTimeInLabels());
    EXPECT_EQ(graph->labelForDate(start), HistoryDateText::shortTime(start) + QLatin1Char('\n') + HistoryDateText::shortDate(start));
    graph->setEndDate(start.addDays(8));
    EXPECT_FALSE(graph->showsTimeInLabels());
    EXPECT_EQ(graph->labelForDate(start), HistoryDateText::shortDate(start));
    graph->setEndDate(QDateTime());
    EXPECT_TRUE(graph->showsTimeInLabels()) << "an absent date disables the span test";
}

// Wide figures and a mark at the last step: every scale and date label lies
// whole in the widget and clear of the header box; the date marks fall on
// round local times at the span the labels' width allows.
TEST_F(HistoryGraphTest, AxisLabelsLieWholeInTheWidgetAtRoundTimes)
{
    const auto speed = makeTarget();
    const auto latency = makeTarget(true);
    // All cases have one step more than the round span, so the last step starts at the far end: 73
    // steps from 20:00 put it exactly at 02:00. The case from 20:22 checks that marks follow the
    // clock rather than the first step. 122112000 bytes in 300 s are 407040 a second, or 397.5
    // KB/s.
    const struct {
        const char *name;
        int mode;
        int type;
        const char *start; // local time of the first five-minute step
        int steps;
        qint64 markSpan;   // seconds between date marks
        quint64 bytesIn;   // per step
    } cases[] = {
        {"usage, 6 h over midnight, terabytes", KTHistoryGraph::UsageBars, KTHistoryGraph::Stacked, "2026-12-27 20:00:00",
         73, 7200, 1100000000000ull},
        {"speed, 6 h, 397.5 KB/s", KTHistoryGraph::AverageSpeeds, KTHistoryGraph::Stacked, "2026-12-27 20:00:00", 73,
         7200, 122112000ull},
        {"speed split, 2 h", KTHistoryGraph::AverageSpeeds, KTHistoryGraph::Split, "2024-06-03 10:00:00", 25, 1800,
         122112000ull},
        {"latency, 1 h", KTHistoryGraph::ConnectionQuality, KTHistoryGraph::Split, "2024-06-13 10:00:00", 13, 600, 0},
        {"speed, 6 h from an odd minute", KTHistoryGraph::AverageSpeeds, KTHistoryGraph::Stacked, "2026-12-27 20:22:00",
         73, 7200, 122112000ull},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime first = local(QString::fromLatin1(c.start));
        KTHistoryGraph::Entries entries;
        for (int k = 0; k < c.steps; ++k) {
            // The small term in k makes the steps differ slightly while the labels keep their
            // width.
            std::shared_ptr<KTHistoryEntry> entry = c.mode == KTHistoryGraph::ConnectionQuality
                                                        ? quality(k, 250000 + 1000 * k, 2.5f)
                                                        : bandwidth(k, c.bytesIn + k, c.bytesIn / 3);
            // The helpers date their steps from June 2024, so each entry is moved to the start of
            // its case.
            entry->setStartDate(first.addSecs(300 * k));
            entry->setEndDate(first.addSecs(300 * (k + 1)));
            entries.append(entry);
        }
        show(c.mode == KTHistoryGraph::ConnectionQuality ? latency : speed, c.mode, c.type, entries);
        // show() has set the range by the fixed June date. The case's own range replaces it, and
        // the layers must be drawn again for the labels to follow.
        graph->setStartDate(first);
        graph->setEndDate(first.addSecs(300 * c.steps));
        graph->setGraphLayersNeedDisplay();
        graph->renderLayersNow();
        saveArtefact(QStringLiteral("axis-%1-%2").arg(c.mode).arg(c.steps));
        const QRectF widget(0, 0, graph->width(), graph->height());
        const QRectF header = QRectF(graph->headerOverlay()->geometry());
        // The round local times the steps cover, each one mark.
        QStringList expected;
        const QDateTime end = first.addSecs(300 * c.steps);
        // Seconds from the last round time to the first step: 20:22 is 73320 s after midnight, and
        // 73320 % 7200 = 1320.
        const qint64 into = QTime(0, 0).secsTo(first.time()) % c.markSpan;
        // Starts at the first round time not before the first step: 7200 - 1320 = 5880 s after
        // 20:22 is 22:00. The outer remainder turns a full span into 0, so a start that is itself
        // round gets its mark at once. The end is exclusive because the last step stops there.
        for (QDateTime t = first.addSecs((c.markSpan - into) % c.markSpan); t < end; t = t.addSecs(c.markSpan))
            expected << graph->labelForDate(t);
        QStringList dates;
        for (const KTHistoryGraph::AxisText &label : graph->axisTexts()) {
            const std::string where = label.text.toStdString();
            EXPECT_TRUE(widget.contains(label.rect)) << where << " is cut by the widget's edge";
            EXPECT_FALSE(header.intersects(label.rect)) << where << " lies under the header box";
            // These ranges are far shorter than seven days, so each date label holds a time and
            // with it a colon. Scale figures hold none, which tells the two kinds apart.
            if (label.text.contains(QLatin1Char(':')))
                dates << label.text;
        }
        EXPECT_EQ(dates, expected) << "one mark at each round time, in order";
        // The case from 20:22 gives the fewest marks: 22:00, 00:00 and 02:00.
        EXPECT_GE(dates.size(), 3);
        const QDateTime lastStep = first.addSecs(300 * (c.steps - 1));
        // The round time at or before the last step: a step at 02:22 goes back 1320 s to 02:00.
        const QDateTime lastRound = lastStep.addSecs(-(QTime(0, 0).secsTo(lastStep.time()) % c.markSpan));
        EXPECT_EQ(dates.last(), graph->labelForDate(lastRound)) << "the mark at the right edge is drawn, whole";
        EXPECT_GT(graph->axisTexts().size(), dates.size()) << "and scale labels";
    }
}

// A full scale of a few hundred bytes a second rounds several grid lines to
// the same one-decimal figure: each figure labels one line, rising up the band.
TEST_F(HistoryGraphTest, ScaleFiguresAreNeverRepeated)
{
    const auto target = makeTarget();
    // The rates run from 40 to 5000 bytes per second, so small scales with coarse rounding and
    // larger ones are both covered. The last row checks plain usage, where the 900 bytes are not
    // divided by time.
    const struct {
        int what, type;
        quint64 bytesPerStep; // over 300 s
    } rows[] = {
        {KTHistoryGraph::AverageSpeeds, KTHistoryGraph::Stacked, 600 * 300},
        {KTHistoryGraph::AverageSpeeds, KTHistoryGraph::Split, 600 * 300},
        {KTHistoryGraph::AverageSpeeds, KTHistoryGraph::Stacked, 40 * 300},
        {KTHistoryGraph::AverageSpeeds, KTHistoryGraph::Stacked, 5000 * 300},
        {KTHistoryGraph::UsageBars, KTHistoryGraph::Stacked, 900},
    };
    for (const auto &row : rows) {
        show(target, row.what, row.type,
             {bandwidth(0, row.bytesPerStep, row.bytesPerStep / 2), bandwidth(1, row.bytesPerStep / 3, 0)});
        const std::string where = std::to_string(row.what) + "/" + std::to_string(row.type) + " at " +
                                  std::to_string(row.bytesPerStep);
        // Scale labels are drawn band by band from the bottom up, before the date marks.
        QList<KTHistoryGraph::AxisText> scale;
        // The range is two steps long, so its date labels show a time; a text without a colon is a
        // scale figure.
        for (const KTHistoryGraph::AxisText &label : graph->axisTexts())
            if (!label.text.contains(QLatin1Char(':')))
                scale.append(label);
        ASSERT_FALSE(scale.isEmpty()) << where;
        int repeats = 0;
        // Figures rise within a band, so equal ones stand next to each other and comparing
        // neighbours is enough. The same figure in the lower and the upper band of a split graph
        // is no repeat.
        for (qsizetype i = 1; i < scale.size(); ++i)
            if (scale[i].text == scale[i - 1].text)
                ++repeats;
        // The lambda that lists the labels runs only when the check fails.
        EXPECT_EQ(repeats, 0) << where << ": " << [&] {
            QStringList texts;
            for (const auto &label : scale)
                texts << label.text;
            return texts.join(QStringLiteral(", ")).toStdString();
        }();
    }
}

TEST_F(HistoryGraphTest, UsageBarsStackedAndSplit)
{
    const auto target = makeTarget();
    // dataMax (stacked) 150: step 0 download 100 + upload 50, step 1 upload only, step 2 no data.
    const KTHistoryGraph::Entries entries{bandwidth(0, 100, 50), bandwidth(1, 0, 100), bandwidth(2, 0, 0, false)};
    show(target, KTHistoryGraph::UsageBars, KTHistoryGraph::Stacked, entries);
    saveArtefact(QStringLiteral("bars-stacked"));
    const double x0 = slotCentre(0, 3), x1 = slotCentre(1, 3), x2 = slotCentre(2, 3);
    // The download bar is 236.67 high and the upload bar 118.33 on top of it; together they fill
    // the 355 of the band.
    const double down = Usable * 100 / 150, up = Usable * 50 / 150;
    EXPECT_TRUE(isBlue(pixel(x0, 30 + down / 2))) << pixel(x0, 30 + down / 2).name();
    EXPECT_TRUE(isRed(pixel(x0, 30 + down + up / 2)));
    // The full bar ends at y = 385, so y = 389 must be clear.
    EXPECT_TRUE(isEmpty(pixel(x0, 30 + down + up + 4)));
    // Upload without download stands on the plotting area's bottom.
    EXPECT_TRUE(isRed(pixel(x1, 33)));
    // The step without data draws no bar, not even a line at the base.
    EXPECT_TRUE(isEmpty(pixel(x2, 33)));
    // Bars are 0.9 of the slot: the slot's edge stays empty.
    EXPECT_TRUE(isEmpty(pixel(56 + 2, 40)));
    // The bar gradient is more opaque at the full scale than at the base.
    EXPECT_LT(pixel(x0, 31).alpha(), pixel(x0, 30 + down - 2).alpha());

    show(target, KTHistoryGraph::UsageBars, KTHistoryGraph::Split, entries);
    saveArtefact(QStringLiteral("bars-split"));
    // dataMax 100 in split bar mode; upload rises from the mid line even without download.
    EXPECT_TRUE(isRed(pixel(x1, MidY + 5)));
    // Step 1 has no download, and in the split graph its upload no longer stands on the bottom, so
    // the lower half stays clear.
    EXPECT_TRUE(isEmpty(pixel(x1, 33)));
    EXPECT_TRUE(isBlue(pixel(x0, 30 + SplitUsable / 2)));
    // Upload 50 of 100 is 87.5 high from the mid line. The sample is taken at half of that, y =
    // 253.75.
    EXPECT_TRUE(isRed(pixel(x0, MidY + SplitUsable * 0.25)));
    // 5 units above the upload bar's top at y = 297.5.
    EXPECT_TRUE(isEmpty(pixel(x0, MidY + SplitUsable * 0.5 + 5)));
}

TEST_F(HistoryGraphTest, SpeedAreasWithAGapForAStepWithoutData)
{
    const auto target = makeTarget();
    // Rates in bytes per second over 300 s steps: 20/10, 0 (no data), 20/10.
    const KTHistoryGraph::Entries entries{bandwidth(0, 6000, 3000), bandwidth(1, 6000, 3000), bandwidth(2, 0, 0, false),
                                          bandwidth(3, 6000, 3000), bandwidth(4, 6000, 3000)};
    show(target, KTHistoryGraph::AverageSpeeds, KTHistoryGraph::Split, entries);
    saveArtefact(QStringLiteral("speed-split"));
    EXPECT_EQ(graph->dataMax(), 20);
    const double x = slotCentre(0, 5);
    EXPECT_TRUE(isBlue(pixel(x, 30 + SplitUsable / 2)));
    // At full scale the download ends at y = 205. The sample at 208 lies in the free strip under
    // the mid line at 210.
    EXPECT_TRUE(isEmpty(pixel(x, 30 + SplitUsable + 3))) << "the download area stays below the mid line";
    EXPECT_TRUE(isRed(pixel(x, MidY + SplitUsable * 0.25)));
    EXPECT_TRUE(isEmpty(pixel(x, MidY + SplitUsable * 0.5 + 8)));
    // The step without data pulls both outlines below their base lines.
    EXPECT_TRUE(isEmpty(pixel(slotCentre(2, 5), 30 + 20)));
    EXPECT_TRUE(isEmpty(pixel(slotCentre(2, 5), MidY + 20)));
    // The path points: the first from the lower-left corner, the step's centre at its height.
    const QPainterPath down = graph->downBezierPath();
    // Element 0 is the corner of the plotting area, so the point of step k is element k + 1.
    EXPECT_EQ(down.elementAt(0).x, 56);
    EXPECT_EQ(down.elementAt(0).y, 30);
    EXPECT_NEAR(down.elementAt(1).x, x, 0.01);
    EXPECT_NEAR(down.elementAt(1).y, 30 + SplitUsable, 0.01);
    // Element 3 belongs to step 2, which has no data: its point lies one unit under the base line
    // at 30. A height of 0 would leave the outline on the base line, where it could still be seen.
    EXPECT_NEAR(down.elementAt(3).y, 29, 0.01);

    show(target, KTHistoryGraph::AverageSpeeds, KTHistoryGraph::Stacked, entries);
    saveArtefact(QStringLiteral("speed-stacked"));
    // The stacked scale is the sum of both rates, 20 + 10, although the two areas overlap instead
    // of standing on each other.
    EXPECT_EQ(graph->dataMax(), 30);
    // Upload is drawn over download from the same bottom line.
    EXPECT_TRUE(isRed(pixel(x, 30 + Usable * 10 / 30 / 2)));
    // The sample is 177.5 above the base, between the upload's top at 118.3 and the download's at
    // 236.7, so only download shows.
    EXPECT_TRUE(isBlue(pixel(x, 30 + Usable * 15 / 30)));
}

TEST_F(HistoryGraphTest, LatencyWithLoss)
{
    const auto latency = makeTarget(true);
    const KTHistoryGraph::Entries entries{quality(0, 20000, 0.5f), quality(1, 40000, 0.5f), quality(2, 0, 0, false),
                                          quality(3, 40000, 0.5f)};
    {
        // The capture starts before the drawing and covers just this block. A gradient of full
        // height must not need the extra fill pass.
        LogCapture log;
        show(latency, KTHistoryGraph::ConnectionQuality, KTHistoryGraph::Stacked, entries);
        EXPECT_FALSE(log.contains(QStringLiteral("filling area above gradient")));
    }
    saveArtefact(QStringLiteral("latency-stacked"));
    // A loss fraction of 0.5 reaches half the usable height.
    const QPainterPath loss = graph->packetLossBezierPath();
    // Loss is measured against 1 and not against the latency scale: 0.5 of 355 puts the point at y
    // = 207.5.
    EXPECT_NEAR(loss.elementAt(1).y, 30 + Usable / 2, 0.01);
    EXPECT_NEAR(loss.elementAt(3).y, 29, 0.01) << "the step without data drops below the base line";
    const double x1 = slotCentre(1, 4);
    // Sampled at half the height of the loss area, which hides the latency area behind it.
    EXPECT_TRUE(isRed(pixel(x1, 30 + Usable / 4))) << pixel(x1, 30 + Usable / 4).name();
    // Above the loss, the latency area (full scale at 40 ms) is green.
    EXPECT_TRUE(isGreen(pixel(x1, 30 + Usable * 0.8))) << pixel(x1, 30 + Usable * 0.8).name();
    EXPECT_TRUE(isEmpty(pixel(x1, 30 + Usable + 10)));

    show(latency, KTHistoryGraph::ConnectionQuality, KTHistoryGraph::Split, entries);
    saveArtefact(QStringLiteral("latency-split"));
    EXPECT_TRUE(isGreen(pixel(x1, 30 + SplitUsable / 2)));
    // The loss now starts at the mid line and is 87.5 high, so the sample at y = 253.75 is in its
    // middle.
    EXPECT_TRUE(isRed(pixel(x1, MidY + SplitUsable / 4)));
    EXPECT_TRUE(isEmpty(pixel(x1, MidY + SplitUsable * 0.5 + 8)));

    // A gradient that covers only half the height: the rest of the latency
    // shape takes the solid fill colour, and each such pass says so.
    latency->gradientScale = 0.5;
    // A new capture, so the message can only come from the drawing that follows.
    LogCapture log;
    show(latency, KTHistoryGraph::ConnectionQuality, KTHistoryGraph::Stacked, entries);
    EXPECT_TRUE(log.contains(QStringLiteral("filling area above gradient")));
    // Step 1 reaches the full scale of 40 ms, so y = 349.5 is inside the latency shape but far
    // above the half that the gradient covers.
    const QColor fill = pixel(x1, 30 + Usable * 0.9);
    // This much red excludes the gradient's green, for which isGreen() allows less than 90.
    EXPECT_GT(fill.red(), 200);
    EXPECT_GT(fill.green(), 90);
}

TEST_F(HistoryGraphTest, NothingDrawsOnceTheLockIsTaken)
{
    const auto target = makeTarget();
    show(target, KTHistoryGraph::UsageBars, KTHistoryGraph::Stacked, {bandwidth(0, 100, 100)});
    // Shows that a bar was there before the lock, so the empty pixel below is the lock's doing.
    EXPECT_FALSE(isEmpty(pixel(slotCentre(0, 1), 40)));
    graph->grabLock();
    // The layers are marked again so that rendering has work to refuse; without this, no redraw
    // would be asked for.
    graph->setGraphLayersNeedDisplay();
    graph->renderLayersNow();
    // The old bar is gone as well: the layer is left empty and does not keep its last picture.
    EXPECT_TRUE(isEmpty(pixel(slotCentre(0, 1), 40)));
    // Either outcome is accepted for the axis layer: no image at all, or one with nothing in it.
    EXPECT_TRUE(graph->layerImage(KTHistoryGraph::AxisLayer).isNull()
                || isEmpty(pixel(56, 100, KTHistoryGraph::AxisLayer)));
}
} // namespace
