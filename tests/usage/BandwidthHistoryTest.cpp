/*
 * Checks how a bandwidth history store turns polled byte counts into rows at its three levels:
 * five minutes, an hour and a day. A test typically sets the fixture's clock with at(), counts
 * bytes with addDeltas(), ticks with performTip() and then reads the rows or the running bucket
 * back. The clock has to be set before the tick or stamp it is meant for, since due times and row
 * dates follow it. The groups cover when a tick is due, what a poll adds, how finer rows are
 * summed into coarser ones, and how usage missed between ticks is spread over the gap.
 */
#include "HistoryFixture.h"

#include "HistoryDatabase.h"
#include "KTBandwidthHistoryEntry.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace {
// A store whose running-values lock the test can hold.
class LockableBandwidthHistory : public KTBandwidthHistory
{
public:
    using KTBandwidthHistory::KTBandwidthHistory;
    // Hands out the store's own mutex, so a test can hold it while a poll comes in.
    QMutex &lock() { return runningLock; }
};

qint64 sumIn(const QList<HistoryRow> &rows)
{
    qint64 sum = 0;
    for (const HistoryRow &row : rows)
        sum += row.bytesIn;
    return sum;
}
} // namespace

class BandwidthHistoryTest : public HistoryFixture
{
protected:
    // Minute ticks at the given second from `from` (inclusive) to `to`
    // (exclusive); every tick first counts `perTick` bytes in.
    void tickEveryMinute(KTBandwidthHistory &store, const QString &from, const QString &to, qint64 perTick = 0)
    {
        // Starting at second 59 puts each tick in the last second of a minute, which is where a
        // store polling once a second looks for the end of a period.
        for (QDateTime t = utc(from); t < utc(to); t = t.addSecs(60)) {
            at(t);
            // Counted before the tip, so a tick's own bytes belong to the row that the tick
            // writes: at 100 bytes per tick, five ticks make a five-minute row of 500.
            if (perTick)
                store.addDeltas(quint64(perTick), quint64(perTick), 1.0, 1);
            store.performTip();
        }
    }
};

// ---------------------------------------------------------------- tip schedule

TEST_F(BandwidthHistoryTest, FirstTickOfANewStoreStampsEveryLevel)
{
    // Every level starts together, so the hourly and daily levels take every
    // finer row from the first one on.
    auto store = bandwidth();
    // With no earlier tip there is no period to close, so the tick records the time at each level
    // and writes no fine row. The database file exists afterwards all the same.
    at("2024-03-10 12:00:59");
    store->performTip();
    EXPECT_EQ(store->getLastTipTime(KTHistoryStore::Fine), now());
    EXPECT_EQ(store->getLastTipTime(KTHistoryStore::Medium), now());
    EXPECT_EQ(store->getLastTipTime(KTHistoryStore::Coarse), now());
    EXPECT_TRUE(allRows(*store, KTHistoryStore::Fine).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(directory + "/" + uuid + ".sqllite"));
}

TEST_F(BandwidthHistoryTest, OneSecondPollsTipAtTheLastSecondOfEachPeriodInUtc)
{
    auto store = bandwidth();
    store->setRefreshIntervalSecs(1);
    tickEveryMinute(*store, "2024-03-10 12:00:59", "2024-03-11 14:00:00");

    // The tick at 12:00:59 only stamps, so the first row is that of 12:04:59. It is due just 240 s
    // after the stamp, because the end of the period counts and not only the time elapsed. The run
    // crosses midnight once, hence the single daily row.
    QStringList fine;
    for (QDateTime t = utc("2024-03-10 12:04:59"); t < utc("2024-03-11 14:00:00"); t = t.addSecs(300))
        fine << t.toString("yyyy-MM-dd HH:mm:ss");
    QStringList medium;
    for (QDateTime t = utc("2024-03-10 12:59:59"); t < utc("2024-03-11 14:00:00"); t = t.addSecs(3600))
        medium << t.toString("yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(rowTimes(allRows(*store, KTHistoryStore::Fine)), fine);
    EXPECT_EQ(rowTimes(allRows(*store, KTHistoryStore::Medium)), medium);
    EXPECT_EQ(rowTimes(allRows(*store, KTHistoryStore::Coarse)), QStringList{"2024-03-10 23:59:59"});
}

TEST_F(BandwidthHistoryTest, TicksOneSecondLateStillTipOncePerPeriod)
{
    auto store = bandwidth();
    store->setRefreshIntervalSecs(1);
    tickEveryMinute(*store, "2024-03-10 12:00:00", "2024-03-10 14:06:00");
    const QStringList fine = rowTimes(allRows(*store, KTHistoryStore::Fine));
    // Ticks at second 00 miss the last second of the period, so here the elapsed time makes them
    // due: 12:05:00 is 300 s after the stamp at 12:00:00. Rows every five minutes from 12:05 to
    // 14:05 make 25.
    ASSERT_EQ(fine.size(), 25);
    EXPECT_EQ(fine.first(), "2024-03-10 12:05:00");
    EXPECT_EQ(fine.at(1), "2024-03-10 12:10:00");
    EXPECT_EQ(fine.last(), "2024-03-10 14:05:00");
    EXPECT_EQ(rowTimes(allRows(*store, KTHistoryStore::Medium)),
              (QStringList{"2024-03-10 13:00:00", "2024-03-10 14:00:00"}));
}

TEST_F(BandwidthHistoryTest, DueTestFollowsThePollIntervalAndTheElapsedTime)
{
    struct Case {
        const char *name;
        quint64 refresh;
        const char *lastTip;
        const char *tick;
        bool due;
    };
    // The first three cases and the last all tick 240 s after the last tip, so only the poll
    // interval and the second of the tick tell them apart. With a 10 s poll, 12:04:50 is one poll
    // before the boundary and due, while 12:04:59 is not.
    const Case cases[] = {
        {"last second of the period", 1, "2024-03-10 12:00:59", "2024-03-10 12:04:59", true},
        {"last poll interval of a 10 s poll", 10, "2024-03-10 12:00:50", "2024-03-10 12:04:50", true},
        {"second 59 with a 10 s poll, too early", 10, "2024-03-10 12:00:59", "2024-03-10 12:04:59", false},
        {"aligned but only one interval since the tip", 1, "2024-03-10 12:04:58", "2024-03-10 12:04:59", false},
        {"299 s since the last tip", 1, "2024-03-10 12:00:00", "2024-03-10 12:04:59.500", true},
        {"aligned tick 298 s after the tip", 1, "2024-03-10 12:00:01", "2024-03-10 12:04:59", true},
        {"mid-period, 4 minutes since the tip", 1, "2024-03-10 12:01:30", "2024-03-10 12:05:30", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The store's file lies under this directory, so it is changed before bandwidth() makes
        // the store of the case.
        directory = TestSupport::tempPath("due");
        auto store = bandwidth();
        store->setRefreshIntervalSecs(c.refresh);
        at(c.lastTip);
        ASSERT_TRUE(store->stampLastTipTime(KTHistoryStore::Fine));
        at(c.tick);
        // The 5 is the period in minutes and has to fit the level asked about.
        EXPECT_EQ(store->checkLastTipTime(KTHistoryStore::Fine, 5), c.due);
    }
}

// ---------------------------------------------------------------- polls and buckets

TEST_F(BandwidthHistoryTest, PollsAddWhatTheyCountedTimesTheScale)
{
    struct Poll {
        std::optional<quint64> in, out;
        double scale;
        qint64 seconds;
    };
    struct Case {
        const char *name;
        QList<Poll> polls;
        qint64 bucketIn, bucketOut;
        // The interval expected after the polls: the seconds of the last poll that counted
        // something, or still 0 when none did.
        quint64 refresh;
    };
    // An empty optional means the direction was not counted, which differs from a count of zero: a
    // poll of two zeros still sets the refresh interval, a poll of two empties does not.
    const std::optional<quint64> nothing;
    // The truncated case works out as 3 * 0.5 = 1.5, kept as 1, and 5 * 0.5 = 2.5, kept as 2. The
    // large delta, 2 to the power of 40, does not fit in 32 bits.
    const QList<Case> cases{
        {"nothing counted adds nothing", {{nothing, nothing, 1.0, 1}}, 0, 0, 0},
        {"each direction on its own", {{1000, nothing, 1.0, 2}, {nothing, 500, 1.0, 3}}, 1000, 500, 3},
        {"zero bytes are a count", {{0, 0, 1.0, 1}, {0, 700, 1.0, 1}}, 0, 700, 1},
        {"the scale factor multiplies the delta", {{1000, 1000, 8.0, 1}}, 8000, 8000, 1},
        {"a fractional product is truncated", {{3, 5, 0.5, 1}}, 1, 2, 1},
        {"large deltas are kept whole", {{quint64(1) << 40, 1, 1.0, 1}}, qint64(1) << 40, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto store = bandwidth();
        for (const Poll &p : c.polls)
            store->addDeltas(p.in, p.out, p.scale, p.seconds);
        EXPECT_EQ(store->inBytesBucket(), c.bucketIn);
        EXPECT_EQ(store->outBytesBucket(), c.bucketOut);
        EXPECT_EQ(lastLog->inBytes, c.bucketIn);
        EXPECT_EQ(lastLog->outBytes, c.bucketOut);
        EXPECT_EQ(store->refreshIntervalSecs(), c.refresh);
    }
}

TEST_F(BandwidthHistoryTest, APollThatFindsTheLockBusyIsCountedWithTheNext)
{
    auto store = std::make_shared<LockableBandwidthHistory>(setup());
    // The test's own thread holds the mutex, so a poll that waited for it would hang the test.
    // addDeltas() has to return at once and leave its bytes to a later poll.
    store->lock().lock();
    store->addDeltas(1000, 1000, 1.0, 1);
    store->lock().unlock();
    EXPECT_EQ(store->inBytesBucket(), 0);
    // This poll gets the lock and brings in both intervals: 1000 held back and 1000 of its own
    // make 2000.
    store->addDeltas(1000, 1000, 1.0, 1);
    EXPECT_EQ(store->inBytesBucket(), 2000);
}

TEST_F(BandwidthHistoryTest, ResetKeepsTheBytesAlreadyCounted)
{
    auto store = bandwidth();
    store->addDeltas(1000, 1000, 1.0, 1);
    store->reset();
    EXPECT_EQ(store->inBytesBucket(), 1000);
}

TEST_F(BandwidthHistoryTest, TheIntervalThatSpansATipIsCountedInTheNextBucket)
{
    auto store = bandwidth();
    store->setRefreshIntervalSecs(1);
    at("2024-03-10 12:00:59");
    store->performTip();
    store->addDeltas(1000, 1000, 1.0, 1);
    at("2024-03-10 12:04:59");
    store->performTip();
    // The tip moved the first 1000 bytes into a row and emptied the bucket, so this poll opens the
    // next period with 500 in and 600 out.
    store->addDeltas(500, 600, 1.0, 1);
    EXPECT_EQ(store->inBytesBucket(), 500);
    EXPECT_EQ(store->outBytesBucket(), 600);
    const QList<HistoryRow> rows = allRows(*store, KTHistoryStore::Fine);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).bytesIn, 1000);
    EXPECT_FALSE(rows.at(0).estimated);
}

TEST_F(BandwidthHistoryTest, AFailedSaveKeepsTheBucketForTheNextTip)
{
    auto store = bandwidth();
    store->setRefreshIntervalSecs(1);
    at("2024-03-10 12:00:59");
    store->performTip();
    store->addDeltas(1000, 1000, 1.0, 1);

    // Another process holds the write lock through the tick.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(store->storePath().toUtf8().constData(), &other), SQLITE_OK);
    // An exclusive transaction on a second connection makes the store's write fail just as one
    // from another process would.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    LogCapture log;
    at("2024-03-10 12:04:59");
    store->performTip();
    EXPECT_TRUE(log.containsSubstring("Fine-grained bucket: couldn't save: "));
    // The bucket is emptied only by a save that succeeded; clearing it earlier would lose these
    // 1000 bytes.
    EXPECT_EQ(store->inBytesBucket(), 1000);
    // The lock has to be gone before the next tick, or that save would fail as well.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    store->addDeltas(400, 400, 1.0, 1);
    // The failed period gets no row of its own. Its 1000 bytes and the 400 counted since go into
    // one row of 1400, dated at the tick that saved them.
    at("2024-03-10 12:09:59");
    store->performTip();
    const QList<HistoryRow> rows = allRows(*store, KTHistoryStore::Fine);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).bytesIn, 1400);
    EXPECT_EQ(rowTimes(rows), QStringList{"2024-03-10 12:09:59"});
    EXPECT_EQ(store->inBytesBucket(), 0);
}

// ---------------------------------------------------------------- roll-ups

TEST_F(BandwidthHistoryTest, RollUpsSumTheRowsWrittenSinceTheLevelsLastTip)
{
    auto store = bandwidth();
    store->setRefreshIntervalSecs(1);
    tickEveryMinute(*store, "2024-03-10 11:00:59", "2024-03-11 01:00:00", 100);

    const QList<HistoryRow> fine = allRows(*store, KTHistoryStore::Fine);
    const QList<HistoryRow> medium = allRows(*store, KTHistoryStore::Medium);
    const QList<HistoryRow> coarse = allRows(*store, KTHistoryStore::Coarse);
    // One row for each hour end from 11:59:59 to 00:59:59 of the next day.
    ASSERT_EQ(medium.size(), 14);
    // Each hourly row holds the fine rows after the previous hourly row, up
    // to and including the one of its own tick; each row is counted once.
    for (int i = 1; i < medium.size(); ++i) {
        qint64 sum = 0;
        for (const HistoryRow &row : fine)
            if (row.dateTime > medium.at(i - 1).dateTime && row.dateTime <= medium.at(i).dateTime)
                sum += row.bytesIn;
        EXPECT_EQ(medium.at(i).bytesIn, sum) << i;
        EXPECT_EQ(medium.at(i).bytesIn, 6000) << i; // twelve 5-minute rows of 500 bytes
        EXPECT_FALSE(medium.at(i).estimated);
    }
    ASSERT_EQ(coarse.size(), 1);
    EXPECT_EQ(rowTimes(coarse), QStringList{"2024-03-10 23:59:59"});
    // The hourly row of 00:59:59 is later than the daily row and stays out of the sum. The one of
    // 23:59:59 was written at the same tick as the daily row and is part of it, so finer levels
    // have to be written before coarser ones.
    qint64 dayHours = 0;
    for (const HistoryRow &row : medium)
        if (row.dateTime <= coarse.first().dateTime)
            dayHours += row.bytesIn;
    EXPECT_EQ(coarse.first().bytesIn, dayHours);
}

TEST_F(BandwidthHistoryTest, SleepWritesPartialRowsThatTheReadBackCombines)
{
    auto store = bandwidth();
    store->setRefreshIntervalSecs(1);
    tickEveryMinute(*store, "2024-03-10 11:00:59", "2024-03-10 12:20:00", 100);
    at("2024-03-10 12:20:30");
    // Writes a row at each level whether or not its period is over, which is why even the daily
    // level has one dated 12:20:30.
    store->tipAllBuckets();
    EXPECT_EQ(rowTimes(allRows(*store, KTHistoryStore::Coarse)), QStringList{"2024-03-10 12:20:30"});
    tickEveryMinute(*store, "2024-03-10 12:20:59", "2024-03-10 13:01:00", 100);

    const QList<HistoryRow> medium = allRows(*store, KTHistoryStore::Medium);
    EXPECT_EQ(rowTimes(medium),
              (QStringList{"2024-03-10 11:59:59", "2024-03-10 12:20:30", "2024-03-10 12:59:59"}));
    // 12:20:59 .. 12:59:59 ticks, 100 bytes each, no tick lost between rows.
    EXPECT_EQ(medium.at(2).bytesIn, 40 * 100);
    // The partial hour holds the 20 ticks from 12:00:59 to 12:19:59.
    EXPECT_EQ(medium.at(1).bytesIn, 20 * 100);

    at("2024-03-10 13:30:00");
    // Asked for with 2, the hour comes back as one entry that joins the rows of 12:20:30 and
    // 12:59:59: 2000 + 4000 = 6000. Asked for with 0, the finer entries have to add up to the same
    // total.
    const auto hours = store->getBandwidthDataForDateRange(utc("2024-03-10 12:00:00"), utc("2024-03-10 13:00:00"), 2);
    ASSERT_EQ(hours.size(), 1);
    EXPECT_EQ(hours.at(0)->sumBytesIn(), 6000u);
    const auto fives = store->getBandwidthDataForDateRange(utc("2024-03-10 12:00:00"), utc("2024-03-10 13:00:00"), 0);
    EXPECT_EQ(KTBandwidthHistoryEntry::sumBytesIn(fives), 6000u);
}

// ---------------------------------------------------------------- missed usage

TEST_F(BandwidthHistoryTest, MissedUsageIsSpreadOverTheMissedPeriodsOfEachLevel)
{
    // The levels are stamped from coarse to fine so that the clock only moves forward. Each gets a
    // gap of its own up to 13:04:59: 13 hours 5 minutes for the day, 65 minutes for the hour and
    // 60 minutes for the fine level.
    auto store = bandwidth();
    at("2024-03-09 23:59:59");
    store->stampLastTipTime(KTHistoryStore::Coarse);
    at("2024-03-10 11:59:59");
    store->stampLastTipTime(KTHistoryStore::Medium);
    at("2024-03-10 12:04:59");
    store->stampLastTipTime(KTHistoryStore::Fine);
    store->addDeltas(500, 500, 1.0, 1);

    at("2024-03-10 13:04:59");
    // Each level receives the full amount over its own gap. The fine one has 60 / 5 = 12 periods,
    // so a row gets 780000 / 12 = 65000 in and 78000 / 12 = 6500 out.
    store->addMissingUsage(780000.0, 78000.0, true);

    struct Expected {
        const char *time;
        qint64 in, out;
    };
    const QList<HistoryRow> fine = allRows(*store, KTHistoryStore::Fine);
    ASSERT_EQ(fine.size(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(rowTimes({fine.at(i)}).first(),
                  utc("2024-03-10 12:09:59").addSecs(300 * i).toString("yyyy-MM-dd HH:mm:ss"));
        EXPECT_EQ(fine.at(i).bytesIn, 65000);
        EXPECT_EQ(fine.at(i).bytesOut, 6500);
        EXPECT_TRUE(fine.at(i).estimated);
    }
    // The hourly level: 60/65 in the 12:59:59 row, the rest dated now
    // (the share is computed from the period count in single precision).
    const QList<HistoryRow> medium = allRows(*store, KTHistoryStore::Medium);
    ASSERT_EQ(medium.size(), 2);
    EXPECT_EQ(rowTimes(medium), (QStringList{"2024-03-10 12:59:59", "2024-03-10 13:04:59"}));
    EXPECT_NEAR(double(medium.at(0).bytesIn), 720000.0, 1.0);
    EXPECT_NEAR(double(medium.at(1).bytesIn), 60000.0, 1.0);
    // The split between the two rows may be off by a byte, but their sum has to be exact: what
    // rounding takes from one row must turn up in the other.
    EXPECT_EQ(medium.at(0).bytesIn + medium.at(1).bytesIn, 780000);
    EXPECT_EQ(medium.at(0).bytesOut + medium.at(1).bytesOut, 78000);
    const QList<HistoryRow> coarse = allRows(*store, KTHistoryStore::Coarse);
    // The gap is shorter than a day, so the whole amount lands in one row dated now.
    ASSERT_EQ(coarse.size(), 1);
    EXPECT_EQ(rowTimes(coarse), QStringList{"2024-03-10 13:04:59"});
    EXPECT_EQ(coarse.at(0).bytesIn, 780000);
    EXPECT_TRUE(coarse.at(0).estimated);

    for (const auto level : {KTHistoryStore::Fine, KTHistoryStore::Medium, KTHistoryStore::Coarse})
        EXPECT_EQ(store->getLastTipTime(level), now());
    EXPECT_EQ(store->inBytesBucket(), 500) << "the bytes counted before stay for the next tip";

    // The next hourly roll-up does not count the inserted fine rows again:
    // it holds the bucket's bytes only.
    store->setRefreshIntervalSecs(1);
    // The 500 bytes go into a fine row of 13:09:59. The inserted rows are dated no later than the
    // hourly stamp of 13:04:59, so the roll-up at 13:59:59, which takes only later rows, passes
    // them by.
    at("2024-03-10 13:09:59");
    store->performTip();
    at("2024-03-10 13:59:59");
    store->performTip();
    EXPECT_EQ(allRows(*store, KTHistoryStore::Medium).last().bytesIn, 500);
}

TEST_F(BandwidthHistoryTest, MissedUsageEdgeCases)
{
    struct Case {
        const char *name;
        const char *lastTip; // fine level; nullptr: never tipped
        double in, out;
        QStringList rowTimes;
        QList<qint64> rowsIn;
        // Whether the fine level's last tip time equals the current time afterwards. With negative
        // counts nothing is inserted and the old stamp stays, so a gap that could not be filled is
        // not marked as done.
        bool stamped;
    };
    // The last case spans 750 s, or 2.5 periods: 5000 / 2.5 = 2000 for each whole period, and the
    // remaining 1000 in a row dated now. Gaps shorter than one period get just that closing row.
    const QList<Case> cases{
        {"a last tip in the future: one row dated now", "2024-03-10 14:00:00", 5000, 5000,
         {"2024-03-10 13:04:59"}, {5000}, true},
        {"negative counts insert nothing", "2024-03-10 12:04:59", -1, 5000, {}, {}, false},
        {"a level never tipped: one row dated now", nullptr, 5000, 5000, {"2024-03-10 13:04:59"}, {5000}, true},
        {"no time since the last tip: one row dated now", "2024-03-10 13:04:59", 5000, 5000,
         {"2024-03-10 13:04:59"}, {5000}, true},
        {"half a period: one row dated now", "2024-03-10 13:02:29", 5000, 5000, {"2024-03-10 13:04:59"}, {5000}, true},
        {"two and a half periods", "2024-03-10 12:52:29", 5000, 5000,
         {"2024-03-10 12:57:29", "2024-03-10 13:02:29", "2024-03-10 13:04:59"}, {2000, 2000, 1000}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        directory = TestSupport::tempPath("missed");
        auto store = bandwidth();
        if (c.lastTip) {
            at(c.lastTip);
            store->stampLastTipTime(KTHistoryStore::Fine);
        }
        store->addDeltas(500, 500, 1.0, 1);
        // Sets the clock back in the case stamped at 14:00:00, which is how a last tip in the
        // future comes about.
        at("2024-03-10 13:04:59");
        store->addMissingUsage(c.in, c.out, false);
        const QList<HistoryRow> rows = allRows(*store, KTHistoryStore::Fine);
        EXPECT_EQ(rowTimes(rows), c.rowTimes);
        QList<qint64> in;
        for (const HistoryRow &row : rows)
            in << row.bytesIn;
        EXPECT_EQ(in, c.rowsIn);
        EXPECT_EQ(store->getLastTipTime(KTHistoryStore::Fine) == now(), c.stamped);
        EXPECT_EQ(store->inBytesBucket(), 500) << "the running bucket is kept in every case";
    }
}

TEST_F(BandwidthHistoryTest, FinerGrainedMissingDataAddsTheRangesBytesAndLogsThem)
{
    auto store = bandwidth();
    at("2024-03-10 12:04:59");
    store->stampLastTipTime(KTHistoryStore::Fine);
    at("2024-03-10 12:19:59");
    // The 15 minutes since the stamp become three rows of 1000 * 1024 bytes, dated 12:09:59,
    // 12:14:59 and 12:19:59.
    store->addMissingUsage(3000.0 * 1024, 0, false);
    // Starts above zero to show that the call adds to the caller's totals instead of replacing
    // them.
    double in = 1024, out = 0;
    LogCapture log;
    store->getFinerGrainedMissingData(KTHistoryStore::Fine, utc("2024-03-10 12:05:00"), utc("2024-03-10 12:15:00"),
                                      in, out);
    // Only the first two rows lie between 12:05 and 12:15, so 2000 * 1024 bytes are added to the
    // 1024 already there.
    EXPECT_EQ(in, 1024 + 2000.0 * 1024);
    EXPECT_TRUE(log.contains("(null): getting finer grained history data from FineGrainedStore"));
    EXPECT_TRUE(log.contains("(null): start date: 2024-03-10 12:05:00 +0000 end date: 2024-03-10 12:15:00 +0000"));
    EXPECT_TRUE(log.contains("(null): 2.0 MB bytes in, 0.0 KB bytes out"));
}
