/*
 * Checks what a bandwidth store returns for a date range: how the range is cut into steps, which
 * rows and running bytes each step sums, and how entries turn sums into rates. Tests fill a store
 * minute by minute through tick, read it with getBandwidthDataForDateRange and compare the entries
 * with raw rows or worked figures. The level argument picks the step: 0 is five minutes, 1 a
 * quarter of an hour, 2 an hour, 3 a day and 4 a month. The step that contains the clock's time
 * also takes the running bucket, so where the clock stands before a read decides the result.
 */
#include "HistoryFixture.h"

#include "KTBandwidthHistoryEntry.h"

class HistoryReadBackTest : public HistoryFixture
{
protected:
    // Minute ticks at second 59 from `from` to `to` (exclusive), each counting perTick bytes in and out.
    void tick(KTBandwidthHistory &store, const QDateTime &from, const QDateTime &to, qint64 perTick)
    {
        store.setRefreshIntervalSecs(1);
        // One tick a minute, so a full five-minute row holds 5 * perTick bytes and an hourly row
        // 60 * perTick.
        for (QDateTime t = from; t < to; t = t.addSecs(60)) {
            at(t);
            countBytes(store, perTick);
            store.performTip();
        }
    }
    static void countBytes(KTBandwidthHistory &store, qint64 bytes)
    {
        // The same count goes both ways, so tests that look only at the bytes in still know the
        // bytes out.
        store.addDeltas(quint64(bytes), quint64(bytes), 1.0, 1);
    }
    // Sums raw rows over a half-open span: a row at from counts, a row at to doesn't. Neighbouring
    // spans therefore share no row, just like the steps it is compared with.
    static quint64 rowSum(const QList<HistoryRow> &rows, const QDateTime &from, const QDateTime &to)
    {
        quint64 sum = 0;
        for (const HistoryRow &row : rows)
            if (row.dateTime >= ReferenceDate::toSeconds(from) && row.dateTime < ReferenceDate::toSeconds(to))
                sum += quint64(row.bytesIn);
        return sum;
    }
    static QString local(const QDateTime &t) { return t.toLocalTime().toString("yyyy-MM-dd HH:mm"); }
    // A step's end is the next one's start. A gap would lose rows and an overlap would count them
    // twice.
    static void expectContiguous(const KTBandwidthHistoryEntry::List &entries)
    {
        for (int i = 1; i < entries.size(); ++i)
            EXPECT_EQ(entries.at(i - 1)->endDate(), entries.at(i)->startDate()) << i;
    }
    qint64 counter = 1000;
};

TEST_F(HistoryReadBackTest, UnknownLevelsAndMissingDatesGiveNothing)
{
    auto store = bandwidth();
    // Both dates are valid and in order, so each empty answer below comes from the bad level or
    // the missing date alone.
    const QDateTime a = utc("2024-03-10 10:00:00"), b = utc("2024-03-10 12:00:00");
    EXPECT_TRUE(store->getDataForDateRange(a, b, 5).isEmpty());
    EXPECT_TRUE(store->getDataForDateRange(a, b, -1).isEmpty());
    EXPECT_TRUE(store->getDataForDateRange(QDateTime(), b, 0).isEmpty());
    EXPECT_TRUE(store->getDataForDateRange(a, QDateTime(), 0).isEmpty());
    EXPECT_TRUE(store->fetchPeriodData(QDateTime(), b, "FineGrainedStore").isEmpty());
    EXPECT_TRUE(store->getAllEntriesSince(QDateTime(), "FineGrainedStore").isEmpty());
}

TEST_F(HistoryReadBackTest, StepsStartAtTheTruncatedStartAndMayReachPastTheEnd)
{
    struct Case {
        int lod;
        const char *start, *end;
        int steps;
        const char *firstStart, *firstEnd, *lastEnd;
    };
    // Levels 0 and 1 cut the start to the whole minute, not to a multiple of their length:
    // 12:07:30.500 becomes 12:07, and five steps reach 12:32, past the end at 12:30. Hours, days
    // and months go back to the start of their unit, so 31 January to 2 March covers three whole
    // months, up to 1 April.
    const Case cases[] = {
        {0, "2024-03-10 12:07:30.500", "2024-03-10 12:30:00", 5, "2024-03-10 12:07", "2024-03-10 12:12",
         "2024-03-10 12:32"},
        {1, "2024-03-10 12:07:30", "2024-03-10 13:00:00", 4, "2024-03-10 12:07", "2024-03-10 12:22", "2024-03-10 13:07"},
        {2, "2024-03-10 12:07:30", "2024-03-10 14:00:00", 2, "2024-03-10 12:00", "2024-03-10 13:00", "2024-03-10 14:00"},
        {3, "2024-03-10 12:07:30", "2024-03-12 01:00:00", 3, "2024-03-10 00:00", "2024-03-11 00:00", "2024-03-13 00:00"},
        {4, "2024-01-31 12:00:00", "2024-03-02 00:00:00", 3, "2024-01-01 00:00", "2024-02-01 00:00", "2024-04-01 00:00"},
    };
    auto store = bandwidth();
    // Later than every range in the table, so no step is the current one and haveData stays false
    // throughout.
    at("2030-01-01 00:00:00");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lod);
        const auto entries = store->getBandwidthDataForDateRange(utc(c.start), utc(c.end), c.lod);
        ASSERT_EQ(entries.size(), c.steps);
        EXPECT_EQ(local(entries.first()->startDate()), c.firstStart);
        EXPECT_EQ(local(entries.first()->endDate()), c.firstEnd);
        EXPECT_EQ(local(entries.last()->endDate()), c.lastEnd);
        expectContiguous(entries);
        for (const auto &entry : entries)
            EXPECT_FALSE(entry->haveData());
    }
}

TEST_F(HistoryReadBackTest, ARangeWithoutRowsHasDataOnlyInTheCurrentStep)
{
    auto store = bandwidth();
    // 11:02 lies in the step from 11:00 to 11:05, which is number 12 after twelve steps of the
    // hour before. That step counts as having data even though its sum is 0.
    at("2024-03-10 11:02:00");
    const auto entries = store->getBandwidthDataForDateRange(utc("2024-03-10 10:00:00"), utc("2024-03-10 12:00:00"), 0);
    ASSERT_EQ(entries.size(), 24);
    for (int i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries.at(i)->haveData(), i == 12) << i;
    EXPECT_EQ(entries.at(12)->sumBytesIn(), 0u);
}

TEST_F(HistoryReadBackTest, FineLevelsFoldEveryRowOfTheStepAndTheRunningBucket)
{
    auto store = bandwidth();
    // The 47 ticks of minutes 0 to 46 make nine rows of 500 bytes, the last at 10:44:59, and leave
    // two ticks of 100 in the bucket.
    tick(*store, utc("2024-03-10 10:00:59"), utc("2024-03-10 10:47:00"), 100);
    at("2024-03-10 10:47:00");
    countBytes(*store, 42);
    // Still inside the step from 10:45, so the read adds the bucket to that step and to no other.
    at("2024-03-10 10:47:10");
    const QList<HistoryRow> fine = allRows(*store, KTHistoryStore::Fine);

    const auto fives = store->getBandwidthDataForDateRange(utc("2024-03-10 10:00:00"), utc("2024-03-10 11:00:00"), 0);
    ASSERT_EQ(fives.size(), 12);
    EXPECT_EQ(fives.at(0)->sumBytesIn(), 500u); // the 10:04:59 row
    EXPECT_EQ(fives.at(8)->sumBytesIn(), 500u); // the 10:44:59 row
    // 10:45 .. 10:50 holds the running bucket: the 10:45:59 and 10:46:59 ticks and 42 more.
    EXPECT_EQ(fives.at(9)->sumBytesIn(), 242u);
    EXPECT_TRUE(fives.at(9)->haveData());
    EXPECT_FALSE(fives.at(10)->haveData());

    const auto quarters =
        store->getBandwidthDataForDateRange(utc("2024-03-10 10:00:00"), utc("2024-03-10 11:00:00"), 1);
    ASSERT_EQ(quarters.size(), 4);
    // Three rows of 500. The last quarter has no row yet and shows only the bucket.
    EXPECT_EQ(quarters.at(0)->sumBytesIn(), 1500u);
    EXPECT_EQ(quarters.at(3)->sumBytesIn(), 242u);
    EXPECT_EQ(KTBandwidthHistoryEntry::sumBytesIn(quarters),
              rowSum(fine, utc("2024-03-10 10:00:00"), utc("2024-03-10 11:00:00")) + 242u);
}

TEST_F(HistoryReadBackTest, TheCurrentHourAndDayAreBuiltFromFineRowsAndTheBucket)
{
    auto store = bandwidth();
    // The last tick, at 12:09:59, completes a row, so the bucket is empty when the 77 bytes
    // arrive.
    tick(*store, utc("2024-03-10 09:00:59"), utc("2024-03-10 12:10:00"), 100);
    at("2024-03-10 12:10:10");
    countBytes(*store, 77);
    at("2024-03-10 12:10:30");
    // Writes the 77 bytes as a fine row at 12:10:30 and sums the hour so far into an hourly row.
    // The current hour must not add that hourly row to its fine rows, or the early bytes would
    // count twice.
    store->tipAllBuckets(); // a partial hourly row inside the current hour
    tick(*store, utc("2024-03-10 12:10:59"), utc("2024-03-10 12:20:00"), 100);
    at("2024-03-10 12:20:10");
    countBytes(*store, 250);
    at("2024-03-10 12:20:30");

    const auto hours = store->getBandwidthDataForDateRange(utc("2024-03-10 10:00:00"), utc("2024-03-10 13:00:00"), 2);
    ASSERT_EQ(hours.size(), 3);
    EXPECT_EQ(hours.at(0)->sumBytesIn(), 6000u); // the 10:59:59 hourly row
    EXPECT_EQ(hours.at(1)->sumBytesIn(), 6000u); // the 11:59:59 hourly row
    // 12:04:59, 12:09:59, 12:10:30 (77), 12:14:59, 12:19:59, then the bucket.
    EXPECT_EQ(hours.at(2)->sumBytesIn(), 500u + 500u + 77u + 500u + 500u + 250u);

    // The day is still running, so the partial hourly row must not be counted here either: three
    // full hours give 18000 and the current one 2327, together 20327.
    const auto days = store->getBandwidthDataForDateRange(utc("2024-03-10 00:00:00"), utc("2024-03-11 00:00:00"), 3);
    ASSERT_EQ(days.size(), 1);
    EXPECT_EQ(days.at(0)->sumBytesIn(),
              rowSum(allRows(*store, KTHistoryStore::Fine), utc("2024-03-10 00:00:00"), utc("2024-03-11 00:00:00")) +
                  250u);
    const auto months = store->getBandwidthDataForDateRange(utc("2024-03-01 00:00:00"), utc("2024-04-01 00:00:00"), 4);
    ASSERT_EQ(months.size(), 1);
    // The month holds no other day with rows, so both levels must reach the same total by their
    // different steps.
    EXPECT_EQ(months.at(0)->sumBytesIn(), days.at(0)->sumBytesIn());
}

TEST_F(HistoryReadBackTest, StepsFollowTheLocalCalendarAcrossDaylightSavingChanges)
{
    setZone("Europe/Berlin");
    struct Case {
        const char *name;
        const char *fromUtc, *toUtc; // rows are written over this span
        int lod;
        int steps;
        QList<qint64> stepSeconds; // expected length of each step, or one length for all
        QStringList localStarts;   // the first few step starts, local time
    };
    // Berlin puts its clocks back in autumn, so 02:00 comes twice and that day lasts 25 hours,
    // 90000 seconds. In spring 02:00 is skipped and the day has 23 hours, 82800 seconds. The hour
    // steps themselves remain 3600 seconds long in both cases.
    const QList<Case> cases{
        {"autumn, 5 minutes", "2024-10-26 23:00:00", "2024-10-27 03:00:00", 0, 48, {300},
         {"2024-10-27 01:00", "2024-10-27 01:05"}},
        {"autumn, hours", "2024-10-26 23:00:00", "2024-10-27 03:00:00", 2, 4, {3600},
         {"2024-10-27 01:00", "2024-10-27 02:00", "2024-10-27 02:00", "2024-10-27 03:00"}},
        {"autumn, days", "2024-10-25 22:00:00", "2024-10-28 23:00:00", 3, 3, {86400, 90000, 86400},
         {"2024-10-26 00:00", "2024-10-27 00:00", "2024-10-28 00:00"}},
        {"spring, 5 minutes", "2024-03-31 00:00:00", "2024-03-31 02:00:00", 0, 24, {300},
         {"2024-03-31 01:00", "2024-03-31 01:05"}},
        {"spring, hours", "2024-03-31 00:00:00", "2024-03-31 02:00:00", 2, 2, {3600},
         {"2024-03-31 01:00", "2024-03-31 03:00"}},
        {"spring, days", "2024-03-29 23:00:00", "2024-04-01 22:00:00", 3, 3, {86400, 82800, 86400},
         {"2024-03-30 00:00", "2024-03-31 00:00", "2024-04-01 00:00"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The uuid is the same for each case, so a shared folder would mix their rows in one file.
        directory = TestSupport::tempPath("dst");
        auto store = bandwidth();
        const QDateTime from = utc(c.fromUtc), to = utc(c.toUtc);
        // Starts an hour and one second early, which puts the ticks on second 59, and runs an hour
        // past the end. Rows therefore lie on both sides of the range and would raise the sum if a
        // step reached too far.
        tick(*store, from.addSecs(-3600 - 1), to.addSecs(3600), 100);
        at("2030-01-01 00:00:00");
        const auto entries = store->getBandwidthDataForDateRange(from, to, c.lod);
        ASSERT_EQ(entries.size(), c.steps);
        expectContiguous(entries);
        for (int i = 0; i < entries.size(); ++i) {
            // A single length in the table applies to every step; otherwise there is one per step.
            const qint64 expected = c.stepSeconds.size() == 1 ? c.stepSeconds.first() : c.stepSeconds.at(i);
            EXPECT_EQ(entries.at(i)->startDate().secsTo(entries.at(i)->endDate()), expected) << i;
        }
        for (int i = 0; i < c.localStarts.size(); ++i)
            EXPECT_EQ(local(entries.at(i)->startDate()), c.localStarts.at(i)) << i;
        // Every stored row of the range is counted exactly once.
        const auto level = c.lod <= 1 ? KTHistoryStore::Fine : KTHistoryStore::Medium;
        // Compared with a separate sum over the raw rows, so a row that fell into no step or into
        // two would show.
        EXPECT_EQ(KTBandwidthHistoryEntry::sumBytesIn(entries), rowSum(allRows(*store, level), from, to));
        // A check that doesn't rely on the rows: 100 bytes a minute over the four autumn hours
        // make 240 * 100 = 24000.
        if (c.lod == 0)
            EXPECT_EQ(KTBandwidthHistoryEntry::sumBytesIn(entries), quint64(from.secsTo(to) / 60) * 100u);
    }
}

TEST_F(HistoryReadBackTest, HourStepsFollowLocalHoursInAZoneWithAHalfHourOffset)
{
    setZone("Asia/Kolkata");
    auto store = bandwidth();
    tick(*store, utc("2024-03-09 22:00:59"), utc("2024-03-10 04:00:00"), 100);
    at("2030-01-01 00:00:00");
    // Midnight UTC is 05:30 in Kolkata. The hour steps go back to 05:00 local, 23:30 UTC, and it
    // takes four of them to cover the end at 03:00 UTC.
    const QDateTime from = utc("2024-03-10 00:00:00"), to = utc("2024-03-10 03:00:00");
    const auto hours = store->getBandwidthDataForDateRange(from, to, 2);
    ASSERT_EQ(hours.size(), 4);
    EXPECT_EQ(local(hours.first()->startDate()), "2024-03-10 05:00");
    EXPECT_EQ(hours.first()->startDate(), utc("2024-03-09 23:30:00"));
    expectContiguous(hours);
    // Five-minute steps only drop the seconds, so they start at 05:30 exactly: 180 minutes give 36
    // steps and 18000 bytes.
    const auto fives = store->getBandwidthDataForDateRange(from, to, 0);
    ASSERT_EQ(fives.size(), 36);
    EXPECT_EQ(local(fives.first()->startDate()), "2024-03-10 05:30");
    EXPECT_EQ(KTBandwidthHistoryEntry::sumBytesIn(fives), 18000u);
}

// ---------------------------------------------------------------- entries

TEST_F(HistoryReadBackTest, BandwidthEntryRatesUseThePartOfTheStepAlreadyPast)
{
    const QDateTime start = utc("2024-03-10 12:00:00"), end = utc("2024-03-10 12:05:00");
    KTBandwidthHistoryEntry entry({{"sumBytesIn", 3000}, {"sumBytesOut", 600}, {"haveData", true}}, start, end);
    EXPECT_TRUE(entry.haveData());
    // At 13:00 the step is over, so its full length counts: 3000 bytes over 300 seconds.
    EXPECT_DOUBLE_EQ(entry.inBytesSec(utc("2024-03-10 13:00:00")), 10.0);
    EXPECT_DOUBLE_EQ(entry.outBytesSec(utc("2024-03-10 13:00:00")), 2.0);
    // Only 100 seconds of the step have passed at 12:01:40, so the same 3000 bytes make 30 a
    // second.
    EXPECT_DOUBLE_EQ(entry.inBytesSec(utc("2024-03-10 12:01:40")), 30.0);
    EXPECT_DOUBLE_EQ(KTBandwidthHistoryEntry().inBytesSec(), 0.0);

    LogCapture log;
    // Start and end are equal, so there is no time to divide by. The rate is 0 and the log says
    // why.
    KTBandwidthHistoryEntry empty({{"sumBytesIn", 10}}, start, start);
    EXPECT_DOUBLE_EQ(empty.inBytesSec(utc("2024-03-10 13:00:00")), 0.0);
    EXPECT_TRUE(log.contains("KTHistoryEntry: calculateBytesSec: distance between startDate and endDate not > 0."));
}

TEST_F(HistoryReadBackTest, BandwidthEntryMeansTruncateEachRateAsTheyAreSummed)
{
    // Passed as the current time, so each entry's rate is taken over its full 300 seconds.
    const QDateTime past = utc("2030-01-01 00:00:00");
    auto make = [](qint64 in, qint64 out) {
        return std::make_shared<KTBandwidthHistoryEntry>(QVariantMap{{"sumBytesIn", in}, {"sumBytesOut", out}},
                                                        utc("2024-03-10 12:00:00"), utc("2024-03-10 12:05:00"));
    };
    const KTBandwidthHistoryEntry::List entries{make(3270, 300), make(6270, 0)}; // 10.9 and 20.9 B/s in
    // 10.9 counts as 10 and 20.9 as 20, so the mean is 30 / 2 = 15. Outgoing rates are 1 and 0,
    // and 1 / 2 gives 0 in whole numbers.
    EXPECT_EQ(KTBandwidthHistoryEntry::avgInBytesSec(entries, past), 15u);
    EXPECT_EQ(KTBandwidthHistoryEntry::avgOutBytesSec(entries, past), 0u);
    EXPECT_EQ(KTBandwidthHistoryEntry::sumBytesIn(entries), 9540u);
    EXPECT_EQ(KTBandwidthHistoryEntry::sumBytesOut(entries), 300u);
    EXPECT_EQ(KTBandwidthHistoryEntry::avgInBytesSec({}, past), 0u);
    EXPECT_EQ(make(1, 2)->description(), "startDate: 2024-03-10 12:00:00 +0000 endDate: 2024-03-10 12:05:00 +0000 "
                                         "sumBytesIn: 1 sumBytesOut: 2 estimated: 0");
}

TEST_F(HistoryReadBackTest, EstimatedRowsMarkTheirSteps)
{
    auto store = bandwidth();
    at("2024-03-10 12:04:59");
    // Sets the fine level's last tip without writing a row, which is why the first step below has
    // no data.
    store->stampLastTipTime(KTHistoryStore::Fine);
    at("2024-03-10 12:14:59");
    // Ten minutes have passed since the stamp, so the 2000 bytes spread over two five-minute rows
    // of 1000 each, both marked as estimated.
    store->addMissingUsage(2000, 2000, true);
    at("2030-01-01 00:00:00");
    const auto entries = store->getBandwidthDataForDateRange(utc("2024-03-10 12:00:00"), utc("2024-03-10 12:15:00"), 0);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_FALSE(entries.at(0)->estimated());
    EXPECT_FALSE(entries.at(0)->haveData());
    EXPECT_TRUE(entries.at(1)->estimated());
    EXPECT_TRUE(entries.at(2)->estimated());
    EXPECT_EQ(entries.at(2)->sumBytesIn(), 1000u);
}

TEST_F(HistoryReadBackTest, AnEndDateInsideTheLastStepKeepsThatStepsRows)
{
    // A day shown up to 23:59:59: the row written at the last second of its
    // last 5-minute bucket (and of its last hour) belongs to that step.
    auto store = bandwidth();
    tick(*store, utc("2024-03-10 22:00:59"), utc("2024-03-11 00:01:00"), 100);
    // Half an hour into the next day, so the 100 bytes of the 00:00:59 tick, still in the bucket,
    // belong to no step of the range.
    at("2024-03-11 00:30:00");
    // The end equals the time of the day's last row. A read that stopped before the end date, and
    // not at the end of its last step, would miss that row.
    const QDateTime start = utc("2024-03-10 00:00:00"), end = utc("2024-03-10 23:59:59");
    const auto fives = store->getBandwidthDataForDateRange(start, end, 0);
    ASSERT_EQ(fives.size(), 288);
    EXPECT_EQ(fives.last()->sumBytesIn(), 500u) << "the 23:59:59 row";
    const auto hours = store->getBandwidthDataForDateRange(start, end, 2);
    ASSERT_EQ(hours.size(), 24);
    EXPECT_EQ(hours.last()->sumBytesIn(), 6000u);
    // Two hours of ticks at 100 bytes a minute: 120 * 100.
    EXPECT_EQ(KTBandwidthHistoryEntry::sumBytesIn(fives), 12000u);
}
