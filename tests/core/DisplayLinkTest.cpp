/*
 * Pins down how a target's settings, stored usage and polled rates reach what the user sees. The
 * first tests check plain figures: bandwidth limits, plan quotas and the text of totals. The
 * RedrawTest group then calls redraw() or polls a scripted target and compares one shared call
 * log, to which the recording graph, tile and tray view each append, so both the set of calls and
 * their order are tested. The collection links a target to its tile, while the tray view is fed
 * with or without one.
 */
#include "TargetFixture.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "GraphDataArray.h"
#include "KTTotals.h"
#include "LogCapture.h"
#include "RecordingCollection.h"
#include "RecordingGraphView.h"
#include "RecordingStatusItem.h"
#include "RecordingTile.h"

// The first argument picks the rule: 0 takes the learned maximum with its fraction cut off, 1
// takes the custom number times its unit, and a larger value is bits per second divided by 8. For
// 12 in unit 0 that is 12 * 1024 / 8 = 1536; dividing first would lose the remainder and give
// 1024. A product too large for qint64 stays at its maximum instead of wrapping.
TEST(MaxBandwidth, RuleTable)
{
    struct Case {
        qint64 dropdown, units, number;
        std::optional<double> autoMax;
        qint64 expected;
    } cases[] = {
        {0, 0, 0, std::nullopt, 0},
        {0, 0, 0, 123456.9, 123456},
        {0, 0, 0, 5e9, 5000000000},                // learned maxima above 2^31
        {1, 0, 12, std::nullopt, 1536},            // 12 kbit/s, multiplied before dividing
        {1, 0, 7, std::nullopt, 896},
        {1, 0, 1, std::nullopt, 128},
        {1, 1, 1, std::nullopt, 131072},           // 1 Mbit/s
        {1, 1, 10000, std::nullopt, 1310720000},   // 10 Gbit/s as a custom number
        {1, 1, 100000, std::nullopt, 13107200000}, // 100 Gbit/s: beyond 32 bits
        {1, 2, 5, std::nullopt, 5120},
        {1, 3, 3000, std::nullopt, 3145728000},    // above 2^31
        {1, 4, 5, std::nullopt, 0},                // unknown unit
        {1, 0, -5, std::nullopt, 0},               // a negative number counts as 0
        {1, 3, std::numeric_limits<qint64>::max(), std::nullopt, std::numeric_limits<qint64>::max()},
        {1000000, 0, 0, std::nullopt, 125000},
        {10000000000, 0, 0, std::nullopt, 1250000000}, // the "10Gbps" choice
        {10240000000, 0, 0, std::nullopt, 1280000000},
        {40000000000, 0, 0, std::nullopt, 5000000000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MonitoredTarget::maxBandwidthFor(c.dropdown, c.units, c.number, c.autoMax), c.expected)
            << c.dropdown << " " << c.units << " " << c.number;
}

class DisplayTest : public TargetFixture
{
};

TEST_F(DisplayTest, DirectionsReadTheirOwnSettings)
{
    // Each direction uses a different rule, so mixed-up keys would show: inbound is 16000000 / 8 =
    // 2000000, outbound is 4000 * 1024 / 8 = 512000. The joint maximum is the larger of the two.
    const auto t = make({
        {TargetKeys::InboundBandwidthDropdown, QVariantMap{{"label", "16 Mbps"}, {"value", 16000000}}},
        {TargetKeys::OutboundBandwidthDropdown, QVariantMap{{"label", "Custom"}, {"value", 1}}},
        {TargetKeys::OutboundBandwidthCustomUnits, 0},
        {TargetKeys::OutboundBandwidthTextfield, 4000},
    });
    EXPECT_EQ(t->inboundMaxBandwidth(), 2000000);
    EXPECT_EQ(t->outboundMaxBandwidth(), 512000);
    EXPECT_EQ(t->maxBandwidth(), 2000000);

    // An edit of the record in place is read at once.
    t->configuration()->setValue(TargetKeys::OutboundBandwidthTextfield, 8000);
    EXPECT_EQ(t->outboundMaxBandwidth(), 1024000);

    // Automatic without a learned maximum gives 0; with one, the learned value.
    t->configuration()->remove(TargetKeys::InboundBandwidthDropdown);
    EXPECT_EQ(t->inboundMaxBandwidth(), 0);
    t->setInboundBandwidthAutoMax(3000000.0);
    EXPECT_EQ(t->inboundMaxBandwidth(), 3000000);
    EXPECT_EQ(t->maxBandwidth(), 3000000);
}

TEST_F(DisplayTest, PlanFiguresComeFromSettingsAndMetadata)
{
    // Quotas are set in units of 2^30 bytes, so 1.5 becomes 1610612736. The anytime quota is not
    // set here; its expected 1024 units are what the target falls back on.
    Configuration::set(Keys::UsageMonitorPeakQuota, 1.5);
    Configuration::set(Keys::UsageMonitorOffPeakQuota, 2.0);
    const auto t = make({{TargetKeys::TargetUuid, QStringLiteral("PLAN")}});
    const auto config = t->configuration();
    // Anytime usage gets no upload figure and off-peak usage gets none at all; the expectations
    // below need a missing figure to count as 0.
    app.metadata.set(TargetKeys::MD_UsagePeakInBytes, 700.0, config, false);
    app.metadata.set(TargetKeys::MD_UsagePeakOutBytes, 300.0, config, false);
    app.metadata.set(TargetKeys::MD_UsageAnytimeInBytes, 10.0, config, false);
    EXPECT_EQ(t->maximumPeakQuotaBytes(), 1610612736.0);
    EXPECT_EQ(t->maximumOffPeakQuotaBytes(), 2147483648.0);
    EXPECT_EQ(t->maximumAnytimeQuotaBytes(), 1024.0 * 1073741824.0);

    Configuration::set(Keys::UsageMonitorUploadsCounted, true);
    EXPECT_EQ(t->currentPeakUsageBytes(), 1000.0);
    EXPECT_EQ(t->currentAnytimeUsageBytes(), 10.0);
    EXPECT_EQ(t->currentOffPeakUsageBytes(), 0.0);
    // The 300 upload bytes stay stored, but with uploads not counted they read as 0 and the peak
    // sum falls from 1000 to the download part.
    Configuration::set(Keys::UsageMonitorUploadsCounted, false);
    EXPECT_EQ(t->currentPeakUsageUploadBytes(), 0.0);
    EXPECT_EQ(t->currentPeakUsageBytes(), t->currentPeakUsageDownloadBytes());

    // Configuration is static and outlives the test, so the keys are emptied again. EXPECT_EQ does
    // not end a test, so this loop is reached after a mismatch too.
    for (const QString &key : {Keys::UsageMonitorPeakQuota, Keys::UsageMonitorOffPeakQuota, Keys::UsageMonitorUploadsCounted})
        Configuration::set(key, QVariant());
}

TEST(TotalsText, Table)
{
    // Below 128 bytes the text is 0.0 KB, although 127 / 1024 would round to 0.1. The unit is
    // chosen before rounding, which is why 1048575 reads 1024.0 KB and not 1.0 MB. From 2^50 bytes
    // on the text is empty.
    struct Case {
        double bytes;
        const char *text;
    } cases[] = {
        {0, "0.0 KB"},           {127, "0.0 KB"},         {128, "0.1 KB"},       {1024, "1.0 KB"},
        {1048575, "1024.0 KB"},  {1048576, "1.0 MB"},     {1610612736, "1.5 GB"}, {1099511627776.0, "1.0 TB"},
        {1125899906842623.0, "1024.0 TB"}, {1125899906842624.0, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KTTotals::totalAsFormattedString(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

class RedrawTest : public TargetFixture
{
protected:
    void SetUp() override
    {
        TargetFixture::SetUp();
        // View mode 1 gives the target a detailed tile with a graph. The target and its tile both
        // sit at index 1, behind another pair, so a lookup that just took the first tile would be
        // caught.
        target = make({{TargetKeys::TargetUuid, QStringLiteral("R")}, {TargetKeys::ViewMode, 1}});
        other = make({});
        collection.targets = {other.get(), target.get()};
        collection.tiles = {&otherTile, &tile};
        target->setParentCollectionView(&collection);
    }

    std::shared_ptr<FakeCounterTarget> target, other;
    // Declared before the recorders that keep its address, so it is destroyed after them.
    QStringList calls;
    RecordingGraphView graph{&calls};
    RecordingTile tile{&calls, &graph};
    RecordingTile otherTile{&calls, nullptr};
    RecordingCollection collection;
    RecordingStatusItem statusItem{&calls};
};

TEST_F(RedrawTest, DetailedTileMarksItsGraphAndRefreshes)
{
    // Adds the scale display step to the log. The second argument of redraw() is false, so neither
    // a resize nor a scroll home may appear.
    graph.scaleNeedsRefresh = true;
    target->redraw(true, false, true);
    EXPECT_EQ(calls, (QStringList{"graph display", "graph layer display", "maximums layer display", "scale display",
                                  "graph layout", "graph layer layout", "maximums layer layout", "scale layout",
                                  "labels layer display", "tile refresh"}));
    EXPECT_EQ(target->collectionViewItem(), &tile);
}

TEST_F(RedrawTest, ZoomingGraphIsLeftAloneButStillScrollsHomeLater)
{
    graph.zooming = true;
    target->redraw(true, true, true);
    // While zooming, the graph gets no display or layout marks. The scroll home is absent right
    // after redraw() and arrives only once events are processed, hence the wait of up to two
    // seconds.
    EXPECT_EQ(calls, (QStringList{"resize", "tile refresh"}));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return calls.contains("scroll home"); }, 2000));
}

TEST_F(RedrawTest, SummaryTileOnlyRefreshes)
{
    target->configuration()->setValue(TargetKeys::ViewMode, 0);
    target->redraw(true, true, true);
    EXPECT_EQ(calls, QStringList{"tile refresh"});
}

TEST_F(RedrawTest, StatusItemGetsRatesAndTotalsEvenWithoutRedraw)
{
    // 1048576 bytes give the 1.0 MB below. No outbound total is stored and nothing has been
    // polled, so the other figures read zero.
    app.metadata.set(TargetKeys::MD_TotalInBytes, 1048576.0, target->configuration(), false);
    target->setStatusItemView(&statusItem);
    target->redraw(false, false, false);
    EXPECT_EQ(calls, (QStringList{"in rate 0.0 KB/s", "out rate 0.0 KB/s", "in total 1.0 MB", "out total 0.0 KB", "status display",
                                  "mini graph display"}));

    // A target without a tile among the collection's (hidden, or its record
    // names no tile kind) still feeds its tray view; its tile is left alone.
    // So does one before any main window exists.
    const QStringList statusOnly{"in rate 0.0 KB/s", "out rate 0.0 KB/s", "in total 1.0 MB", "out total 0.0 KB",
                                 "status display", "mini graph display"};
    calls.clear();
    // The tiles stay in the collection, but the target is no longer in its list, so no index leads
    // to a tile.
    collection.targets = {other.get()};
    target->redraw(true, true, true);
    EXPECT_EQ(calls, statusOnly);
    calls.clear();
    target->setParentCollectionView(nullptr);
    target->redraw(true, true, true);
    EXPECT_EQ(calls, statusOnly);
}

TEST_F(RedrawTest, AssistantPreviewRedrawsItsLinkedGraphAtOnce)
{
    target->setParentCollectionView(nullptr);
    target->setLinkedKtGraphView(&graph);
    target->redraw(true, true, false);
    EXPECT_TRUE(calls.isEmpty()) << "only a preview target draws into a linked graph";
    target->setIsConfigurationAssistant(true);
    // Without a zoom under way the scroll home is logged before redraw() returns, and the last
    // argument being false leaves out the layout steps.
    target->redraw(true, true, false);
    EXPECT_EQ(calls, (QStringList{"graph display", "graph layer display", "maximums layer display",
                                  "labels layer display", "resize", "scroll home"}));
}

TEST_F(RedrawTest, PollRedrawsTileOnlyWhileTheWindowIsVisible)
{
    target->setStatusItemView(&statusItem);
    collection.visible = false;
    // The first reading only primes the counters; the second gives the first rate. The log is
    // cleared after the polls and before the event loop runs, so the calls checked are those
    // delivered by the loop.
    target->scriptBytes(1000, 1000);
    pollAt(*target, 1000);
    target->scriptBytes(2000, 2000);
    pollAt(*target, 2000);
    calls.clear();
    TestSupport::spin(20);
    EXPECT_FALSE(calls.contains("tile refresh"));
    EXPECT_TRUE(calls.contains("status display"));

    collection.visible = true;
    calls.clear();
    // 3000 - 2000 bytes over one second is 1000 per second, the same as the rate before it, so
    // smoothing cannot change the expected text.
    target->scriptBytes(3000, 3000);
    pollAt(*target, 3000);
    TestSupport::spin(20);
    EXPECT_TRUE(calls.contains("tile refresh"));
    EXPECT_TRUE(calls.contains("in rate " + GraphDataArray::numberAsFormattedString(1000, 8)));
}

TEST_F(RedrawTest, ViewsThatWentAwayAreSkipped)
{
    // Allocated on the heap so that it can die while the target still refers to it. The target
    // must then report null and redraw without touching the deleted view.
    auto *transient = new RecordingStatusItem(&calls);
    target->setStatusItemView(transient);
    delete transient;
    EXPECT_EQ(target->statusItemView(), nullptr);
    target->configuration()->setValue(TargetKeys::ViewMode, 0);
    target->redraw(true, false, false);
    EXPECT_EQ(calls, QStringList{"tile refresh"});
}
