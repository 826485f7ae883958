/*
 * Drives the usage counting with scripted counter readings and a fixed clock, and checks the
 * results in the totals object and in the metadata store. A poll hands over the router's absolute
 * counters, and the step since the stored counters, times a scale, is added to the totals and to
 * the plan usage. Since that base lives in the store, a target without stored counters has to be
 * primed by one poll before a second one can count. After a gap the check for missing usage takes
 * over, which may estimate from packet counts and reports to the history and the notification
 * center.
 */
#include "UsageFixture.h"

#include "NotificationCenter.h"
#include "UsageCalendar.h"
#include "UsageAccountingKeys.h"
#include "UsageKeys.h"

#include <cmath>

using Totals = UsageFixture;

// Both functions are static and work on their arguments alone, so plain TEST does without the
// fixture.
TEST(KTUsageTotalsMath, CountedBytesAddWithTheScale)
{
    // An empty expected value means there is no new total to store, which differs from a new total
    // of 0. The delta is unsigned and the total signed: 1 << 63 is 9223372036854775808, one more
    // than a qint64 can hold, so the sum is refused instead of wrapping to a negative total.
    struct Case {
        std::optional<quint64> delta;
        qint64 current;
        double scale;
        std::optional<qint64> expected;
    };
    const Case cases[] = {
        {std::nullopt, 100, 1.0, std::nullopt}, // nothing counted
        {0, 100, 1.0, std::nullopt},            // stood still
        {500, 100, 1.0, 600},
        {500, 0, 8.0, 4000},                    // the scale multiplies the step only
        {3, 10, 0.5, 11},                       // truncated
        {quint64(1) << 63, 0, 1.0, std::nullopt}, // beyond what the store keeps
    };
    for (const Case &c : cases)
        EXPECT_EQ(KTUsageTotals::calculateNewTotal(c.delta, c.current, c.scale), c.expected)
            << c.delta.value_or(0) << " + " << c.current;
    // A NaN average counts as 0 but the sample count still applies: (0 * 3 + 10) / 4 = 2.5. The
    // second line is the ordinary case, (100 * 1 + 200) / 2 = 150.
    EXPECT_DOUBLE_EQ(KTUsageTotals::calculateRunningAverage(std::nan(""), 10, 3), 2.5);
    EXPECT_DOUBLE_EQ(KTUsageTotals::calculateRunningAverage(100, 200, 1), 150);
}

// Plain totals exist for both targets, while the triggers and the plan's reset date exist for the
// usage monitor alone. A connection quality target has no totals at all, so callers must expect a
// null from totals().
TEST_F(Totals, OnlyTheUsageMonitorTargetGetsTriggersAndPlanUsage)
{
    const auto plain = make();
    const auto monitor = makeUsageMonitor();
    ASSERT_TRUE(totalsOf(*plain));
    ASSERT_TRUE(totalsOf(*monitor));
    EXPECT_FALSE(plain->usageTriggers());
    EXPECT_TRUE(triggersOf(*monitor));
    EXPECT_FALSE(totalsOf(*plain)->isUsageMonitorTarget());
    EXPECT_TRUE(totalsOf(*monitor)->usageNextResetDate().isValid());
    EXPECT_FALSE(totalsOf(*plain)->usageNextResetDate().isValid());
    // A fresh entry gets its totals' reset time at once.
    EXPECT_DOUBLE_EQ(stored(*plain, UsageKeys::MD_TotalsLastResetTimestamp).toDouble(), UsageClock::referenceSeconds(now));

    const auto quality = make({{TargetKeys::TargetType, TargetKeys::TypeConnectionQuality}});
    EXPECT_FALSE(quality->totals());
}

// The first reading has nothing to be compared with. Counting it would add whatever the router had
// counted before monitoring began, so it sets the base and the packet averages and leaves the
// totals at 0.
TEST_F(Totals, FirstPollOnlyPrimesThenPollsAccumulateWithTheScale)
{
    LogCapture log;
    const auto target = makeUsageMonitor();
    const auto totals = totalsOf(*target);
    // New totals start with the check pending. The priming poll clears it without logging missed
    // usage, because no earlier counters are stored.
    ASSERT_TRUE(totals->checkForMissingUsage());

    poll(*totals, 100000, 20000, 100, 40, 1.0);
    EXPECT_EQ(totals->totalInBytes(), 0);
    EXPECT_EQ(totals->usageAnytimeInBytes(), 0);
    EXPECT_EQ(totals->absoluteInBytes(), 100000);
    EXPECT_EQ(totals->absoluteOutPkts(), 40);
    // Averages come from the absolute counters here: 100000 / 100 = 1000 bytes in and 20000 / 40 =
    // 500 bytes out, stored as one sample.
    EXPECT_DOUBLE_EQ(totals->averageInPktSize(), 1000);
    EXPECT_DOUBLE_EQ(totals->averageOutPktSize(), 500);
    EXPECT_EQ(totals->averagePktSizeSampleCount(), 1);
    EXPECT_FALSE(totals->checkForMissingUsage());
    EXPECT_FALSE(log.containsSubstring(QStringLiteral("while away")));

    const int writesBefore = app.metadata.writes;
    poll(*totals, 150000, 30000, 150, 60, 2.0);
    // One poll: at most 11 store writes, none of which writes the file.
    EXPECT_LE(app.metadata.writes - writesBefore, 11);
    // Polls are frequent, so their values wait in memory for a later write of the file.
    // Corrections by hand behave differently and are written at once.
    EXPECT_FALSE(app.metadata.lastImmediate);
    // The step is scaled, not the counter: (150000 - 100000) * 2 = 100000 in and (30000 - 20000) *
    // 2 = 20000 out.
    EXPECT_EQ(totals->totalInBytes(), 100000);
    EXPECT_EQ(totals->totalOutBytes(), 20000);
    EXPECT_EQ(totals->usageAnytimeInBytes(), 100000);
    EXPECT_EQ(totals->usageAnytimeOutBytes(), 20000);
    EXPECT_EQ(totals->usagePeakInBytes(), 0);

    // A counter that went backwards adds nothing and becomes the new base.
    poll(*totals, 1000, 30500, 10, 61, 1.0);
    // The directions are judged separately: in fell from 150000 to 1000 and adds nothing, while
    // out rose by 500 in the same poll and is counted.
    EXPECT_EQ(totals->totalInBytes(), 100000);
    EXPECT_EQ(totals->totalOutBytes(), 20500);
    EXPECT_EQ(totals->absoluteInBytes(), 1000);
    poll(*totals, 3000, 30500, 12, 61, 1.0);
    // Counted from the new base: 3000 - 1000 = 2000 on top of 100000.
    EXPECT_EQ(totals->totalInBytes(), 102000);
    EXPECT_EQ(totals->usageAnytimeInBytes(), 102000);
    // The values reach the target's readers.
    EXPECT_DOUBLE_EQ(target->currentAnytimeUsageBytes(), 102000 + 20500);
}

// One failed counter discards the whole reading, including the good values beside it. Storing -1
// as the base would make the next good reading look like a huge step.
TEST_F(Totals, AFailedReadChangesNothing)
{
    const auto target = make();
    const auto totals = totalsOf(*target);
    poll(*totals, 1000, 1000, 10, 10, 1.0);
    totals->setCheckForMissingUsage(true);
    const int writes = app.metadata.writes;
    LogCapture log;
    poll(*totals, -1, 5000, 20, 20, 1.0);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "updateTotals: ignoring inBytes / outBytes because one is VALUE_ERROR (-1 / -1)")));
    EXPECT_EQ(app.metadata.writes, writes);
    // The check has to stay pending, so that the next good reading can still account for the gap.
    EXPECT_TRUE(totals->checkForMissingUsage());
}

// The off-peak window wraps past midnight, so its start is later in the day than its end. The
// start belongs to the window and the end does not: 23:00:00 is off-peak, 06:59:59 still is, and
// 07:00:00 is peak.
TEST_F(Totals, PlanUsageGoesToThePeriodOfTheHour)
{
    Configuration::set(Keys::UsageMonitorQuotaType, 1);
    Configuration::set(Keys::UsageMonitorOffPeakStartTime, QStringLiteral("23:00"));
    Configuration::set(Keys::UsageMonitorOffPeakEndTime, QStringLiteral("07:00"));
    const auto target = makeUsageMonitor();
    const auto totals = totalsOf(*target);
    setNow(at(2024, 5, 15, 22, 59));
    // Primes the counters at 1000, so that the first step below already counts its 100 bytes.
    poll(*totals, 1000, 1000, 10, 10, 1.0);

    struct Step {
        QDateTime when;
        double peak, offPeak;
    };
    const Step steps[] = {
        {at(2024, 5, 15, 22, 59, 30), 100, 0},  // peak up to 22:59
        {at(2024, 5, 15, 23, 0), 100, 100},     // off-peak from 23:00
        {at(2024, 5, 16, 0, 30), 100, 200},     // past midnight
        {at(2024, 5, 16, 6, 59, 59), 100, 300}, // to 06:59
        {at(2024, 5, 16, 7, 0), 200, 300},      // peak again from 07:00
    };
    qint64 counter = 1000;
    for (const Step &step : steps) {
        setNow(step.when);
        // Only the download counter moves, by 100 bytes a step, so a step shows up in exactly one
        // of the two periods. Both columns are running sums: the last step raises peak from 100 to
        // 200 and leaves off-peak at 300.
        counter += 100;
        poll(*totals, counter, 1000, counter / 100, 10, 1.0);
        EXPECT_DOUBLE_EQ(totals->usagePeakInBytes(), step.peak) << step.when.toString().toStdString();
        EXPECT_DOUBLE_EQ(totals->usageOffPeakInBytes(), step.offPeak) << step.when.toString().toStdString();
    }
    // With this quota type the usage is split between the two periods and the anytime value stays
    // untouched.
    EXPECT_DOUBLE_EQ(totals->usageAnytimeInBytes(), 0);
}

// After a gap the byte step is compared with packets times average packet size. Here 20000 packets
// of about 1000 bytes suggest some 20 million bytes: a measured 10 MB is accepted, while 5 MB is
// taken as too small and replaced by the estimate.
TEST_F(Totals, MissedUsageIsMeasuredOrEstimatedFromThePackets)
{
    struct Case {
        const char *name;
        qint64 inStep, inPktStep;
        bool estimated;
    };
    // The stored average packet size is 1000 bytes over 5000 samples.
    const Case cases[] = {
        {"measured is plausible", qint64(10 * MB), 20000, false},
        {"measured is too small", qint64(5 * MB), 20000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = makeUsageMonitor();
        target->name = QStringLiteral("Home Router");
        const auto totals = totalsOf(*target);
        const qint64 prevIn = 1000000, prevOut = 500000, prevInPkts = 1000, prevOutPkts = 500;
        // Stored counters are what make the single poll below a catch-up after a gap; without them
        // it would only prime.
        store(*target, UsageKeys::MD_AbsoluteInBytes, prevIn);
        store(*target, UsageKeys::MD_AbsoluteOutBytes, prevOut);
        store(*target, UsageKeys::MD_AbsoluteInPkts, prevInPkts);
        store(*target, UsageKeys::MD_AbsoluteOutPkts, prevOutPkts);
        store(*target, UsageKeys::MD_AverageInPktSize, 1000.0);
        store(*target, UsageKeys::MD_AverageOutPktSize, 1000.0);
        store(*target, UsageKeys::MD_AveragePktSizeSampleCount, 5000);

        int refreshes = 0;
        // The callback refers to a counter local to this pass of the loop, so the observer is
        // removed right after the poll.
        const auto token = NotificationCenter::defaultCenter().addObserver(
            UsageAccountingKeys::RefreshHistoryWindowsNotification, nullptr, [&](const Notification &) { ++refreshes; });
        LogCapture log;
        const double scale = 2.0;
        poll(*totals, prevIn + c.inStep, prevOut + 1000, prevInPkts + c.inPktStep, prevOutPkts + 1, scale);
        NotificationCenter::defaultCenter().removeObserver(token);

        // The new sample enters the average before the estimate is made. Its bytes per packet are
        // an integer division, and the test has to repeat that to hit the same value.
        const double average = (1000.0 * 5000 + double(c.inStep / c.inPktStep)) / 5001;
        const double estimate = double(c.inPktStep) * average;
        // The estimate is truncated after it is added to the previous counter, and the result is
        // truncated again after scaling. Computing it in another order could differ by a byte.
        const double usedIn = c.estimated ? double(qint64(double(prevIn) + estimate) - prevIn) : double(c.inStep);
        EXPECT_DOUBLE_EQ(totals->usageAnytimeInBytes(), double(qint64(usedIn * scale)));
        // The totals never include an estimate.
        EXPECT_EQ(totals->totalInBytes(), qint64(double(c.inStep) * scale));
        EXPECT_EQ(totals->absoluteInBytes(), c.estimated ? qint64(double(prevIn) + estimate) : prevIn + c.inStep);

        const auto history = historyOf(*target);
        ASSERT_EQ(history->missing.size(), 1);
        // The history gets the unscaled amount, although this poll runs with a scale of 2; the
        // plan usage above has the scale applied.
        EXPECT_DOUBLE_EQ(history->missing.at(0).in, double(qint64(c.estimated ? estimate : double(c.inStep))));
        EXPECT_EQ(history->missing.at(0).estimated, c.estimated);
        EXPECT_EQ(refreshes, 1);
        EXPECT_TRUE(log.contains(QStringLiteral("Usage measured for Home Router while away (In/Out): %1 / %2")
                                     .arg(KTTotals::totalAsFormattedString(double(c.inStep)),
                                          KTTotals::totalAsFormattedString(1000))));
        EXPECT_EQ(log.containsSubstring(QStringLiteral("estimating downloaded data for the period")), c.estimated);
        EXPECT_FALSE(totals->checkForMissingUsage());
    }
}

// Counters below the stored ones after a gap mean that usage before the restart is lost. The plan
// usage stays at the 1000000 counted earlier, the base drops to the new reading, and the user is
// warned.
TEST_F(Totals, RouterRebootRaisesTheInaccuracyWarningAndRebases)
{
    const auto target = makeUsageMonitor();
    const auto totals = totalsOf(*target);
    poll(*totals, 5000000, 2000000, 5000, 2000, 1.0);
    poll(*totals, 6000000, 2500000, 6000, 2500, 1.0);
    totals->setCheckForMissingUsage(true);

    int warnings = 0, refreshes = 0;
    auto &center = NotificationCenter::defaultCenter();
    const auto t1 = center.addObserver(UsageAccountingKeys::RaiseUsageMonitorInaccuracyWarning, nullptr,
                                       [&](const Notification &) { ++warnings; });
    const auto t2 = center.addObserver(UsageAccountingKeys::RefreshHistoryWindowsNotification, nullptr,
                                       [&](const Notification &) { ++refreshes; });
    poll(*totals, 3000, 1000, 3, 1, 1.0);
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(refreshes, 1);
    EXPECT_DOUBLE_EQ(totals->usageAnytimeInBytes(), 1000000);
    EXPECT_EQ(totals->absoluteInBytes(), 3000);
    const auto history = historyOf(*target);
    ASSERT_EQ(history->missing.size(), 1);
    EXPECT_EQ(history->missing.at(0).in, 0) << "a fall is no usage: the history gets what the plan usage got";
    EXPECT_FALSE(history->missing.at(0).estimated);

    // With the warning switched off nothing is raised.
    Configuration::set(Keys::UsageMonitorRestartInaccuracyWarn, false);
    // The check was cleared by the previous poll and has to be set again, otherwise the missing
    // warning would prove nothing.
    totals->setCheckForMissingUsage(true);
    poll(*totals, 10, 10, 1, 0, 1.0);
    EXPECT_EQ(warnings, 1);
    center.removeObserver(t1);
    center.removeObserver(t2);
}

// A correction states the whole usage, but only the download part is changed to reach it. With
// uploads counted, 10 GB wanted and 3 GB uploaded leave 7 GB; with 2 GB wanted the difference
// would be negative and becomes 0. With uploads not counted the wanted value is the download part
// itself.
TEST_F(Totals, CorrectionsSetTheDownloadPart)
{
    struct Case {
        bool uploadsCounted;
        double upload, wanted, download;
    };
    const Case cases[] = {
        {true, 3 * GB, 10 * GB, 7 * GB},
        {true, 3 * GB, 2 * GB, 0},      // never below zero
        {false, 3 * GB, 2 * GB, 2 * GB},
    };
    const auto target = makeUsageMonitor();
    const auto totals = totalsOf(*target);
    for (const Case &c : cases) {
        Configuration::set(Keys::UsageMonitorUploadsCounted, c.uploadsCounted);
        totals->setAnytimeOutBytes(c.upload);
        totals->setPeakOutBytes(c.upload);
        totals->setOverrideAnytimeUsageValue(c.wanted);
        totals->setOverridePeakUsageValue(c.wanted);
        EXPECT_DOUBLE_EQ(totals->usageAnytimeInBytes(), c.download);
        EXPECT_DOUBLE_EQ(totals->usagePeakInBytes(), c.download);
        EXPECT_DOUBLE_EQ(totals->usageAnytimeOutBytes(), c.upload);
        // A value entered by hand could not be measured again after a crash, so it goes to the
        // file at once.
        EXPECT_TRUE(app.metadata.lastImmediate);
    }
    // A corrected (double) value keeps counting at the next poll.
    totals->setOverrideAnytimeUsageValue(0.5 * GB);
    // This poll primes the counters and the next one adds 1000. The last case left uploads
    // uncounted, so the full 0.5 GB is the download part.
    poll(*totals, 1000, 1000, 10, 10, 1.0);
    poll(*totals, 2000, 1000, 20, 10, 1.0);
    EXPECT_DOUBLE_EQ(totals->usageAnytimeInBytes(), 0.5 * GB + 1000);
}

TEST_F(Totals, ResetsClearTheValuesAndTheTriggerMarks)
{
    QVariantMap trigger = Configuration::newUsageMonitorTrigger();
    trigger.insert(Keys::UsageTriggerHasFired, true);
    Configuration::set(Keys::UsageTriggers, QVariantList{trigger});
    const auto target = makeUsageMonitor();
    const auto totals = totalsOf(*target);
    poll(*totals, 1000, 1000, 10, 10, 1.0);
    poll(*totals, 5000, 3000, 20, 20, 1.0);
    ASSERT_EQ(totals->totalInBytes(), 4000);

    // The clock moves before the reset, so the new reset date can be told apart from the one given
    // at creation.
    setNow(at(2024, 5, 20, 9, 30));
    totals->resetTotals();
    EXPECT_EQ(totals->totalInBytes(), 0);
    EXPECT_EQ(totals->totalOutBytes(), 0);
    EXPECT_EQ(totals->totalsLastResetDate(), now);
    EXPECT_DOUBLE_EQ(stored(*target, UsageKeys::MD_TotalsLastResetTimestamp).toDouble(), UsageClock::referenceSeconds(now));
    // The next reset is counted from the new date: a reset on May 20 leads to the start of June 1.
    EXPECT_EQ(totals->totalsNextResetDate(), at(2024, 6, 1, 0));

    totals->resetUsage();
    EXPECT_DOUBLE_EQ(totals->usageAnytimeInBytes(), 0);
    EXPECT_DOUBLE_EQ(totals->usageAnytimeOutBytes(), 0);
    EXPECT_EQ(totals->usageLastResetDate(), now);
    EXPECT_EQ(totals->usageNextResetDate(), at(2024, 6, 1, 0));
    // A fired mark that outlived the reset would keep the trigger silent in the new period.
    EXPECT_FALSE(Configuration::getObject(Keys::UsageTriggers).toList().at(0).toMap().value(Keys::UsageTriggerHasFired).toBool());
    EXPECT_EQ(KTUsageTotals::timestampAsFormattedString(0), QStringLiteral("-"));
    EXPECT_EQ(KTUsageTotals::dateAsFormattedString(QDateTime()), QStringLiteral("-"));
}

TEST_F(Totals, ThePollFeedsTheTotalsAndARebuiltObjectContinues)
{
    const auto target = makeUsageMonitor();
    target->scriptBytes(100000, 50000);
    target->scriptBytes(130000, 60000);
    target->runPoll();
    target->runPoll();
    EXPECT_EQ(totalsOf(*target)->totalInBytes(), 30000);

    // A reconfiguration builds new totals that read the same entry.
    target->setConfiguration(target->configuration());
    // Another 10000 bytes are counted only if the new object reads the base of 130000 from the
    // store; starting afresh it would prime and stay at 30000. The totals are fetched again after
    // the rebuild, since a pointer taken before may refer to the replaced object.
    target->scriptBytes(140000, 60000);
    target->runPoll();
    EXPECT_EQ(totalsOf(*target)->totalInBytes(), 40000);
    EXPECT_DOUBLE_EQ(totalsOf(*target)->usageAnytimeInBytes(), 40000);
}

// Every target's poll of a tick runs at once and they share the store, so a
// poll hands the store its figures in one change; what another writer
// stored between two polls is what the next poll adds to.
TEST_F(Totals, APollStoresItsFiguresInOneChangeAndBuildsOnOtherWritersValues)
{
    const auto target = makeUsageMonitor();
    const auto totals = totalsOf(*target);
    poll(*totals, 100000, 20000, 100, 40, 1.0);
    poll(*totals, 110000, 21000, 110, 42, 1.0);
    ASSERT_EQ(totals->totalInBytes(), 10000);

    // Changes and writes are counted apart: one change may carry many values, and that is what
    // keeps other writers from slipping in halfway through a poll.
    const int changes = app.metadata.changes;
    const int writes = app.metadata.writes;
    poll(*totals, 120000, 22000, 120, 44, 1.0);
    EXPECT_EQ(app.metadata.changes - changes, 1) << "one change for the whole poll";
    EXPECT_GE(app.metadata.writes - writes, 9) << "totals, usage, counters and averages";
    EXPECT_EQ(stored(*target, TargetKeys::MD_TotalInBytes).toLongLong(), 20000) << "in the store after the poll";
    EXPECT_EQ(stored(*target, UsageKeys::MD_AbsoluteInBytes).toLongLong(), 120000);

    // Another writer between two polls.
    store(*target, TargetKeys::MD_TotalInBytes, qlonglong(5));
    store(*target, TargetKeys::MD_UsageAnytimeOutBytes, qlonglong(7));
    // The sums start from the stored 5 and 7, not from what the object last computed. A remembered
    // total of 20000 would give 21000 here and undo the other writer's value.
    poll(*totals, 121000, 22500, 121, 45, 1.0);
    EXPECT_EQ(totals->totalInBytes(), 5 + 1000);
    EXPECT_EQ(totals->usageAnytimeOutBytes(), 7 + 500);
    EXPECT_EQ(stored(*target, TargetKeys::MD_TotalInBytes).toLongLong(), 5 + 1000);
}
