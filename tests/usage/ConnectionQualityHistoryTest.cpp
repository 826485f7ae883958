/*
 * Checks how the connection quality store turns latency samples into means and loss fractions, and
 * how these survive the way from the running bucket to rows and back to entries. A test sets the
 * fixture's clock, hands samples to add, where -1 stands for a lost packet, and calls performTip,
 * which writes the bucket as a row when a period ends. The clock has to be set before the call it
 * should affect, because the store takes its time from there. Reads of past ranges first move it
 * to 2030, so that no step counts as the current one and picks up the running bucket.
 */
#include "HistoryFixture.h"

#include <cmath>

#include "KTConnectionQualityHistoryEntry.h"

namespace {
// Hands out the store's runningLock so that a test can hold it while a sample arrives. The
// inherited constructors let it be built straight from a Setup.
class LockableQualityHistory : public KTConnectionQualityHistory
{
public:
    using KTConnectionQualityHistory::KTConnectionQualityHistory;
    QMutex &lock() { return runningLock; }
};
} // namespace

class ConnectionQualityHistoryTest : public HistoryFixture
{
protected:
    // Minute ticks at second 59; before each, the samples the function gives for that minute.
    void tick(KTConnectionQualityHistory &store, const QString &from, const QString &to,
              const std::function<QList<qint64>(const QDateTime &)> &samples)
    {
        store.setRefreshIntervalSecs(1);
        // The end is exclusive. With a start at second 59, every fifth tick lands on the last
        // second of a five-minute period, such as 12:04:59, which is the time a fine row carries.
        for (QDateTime t = utc(from); t < utc(to); t = t.addSecs(60)) {
            // The clock moves first, so the samples and the tip after them belong to the same
            // minute.
            at(t);
            for (const qint64 sample : samples(t))
                store.add(sample, 1);
            store.performTip();
        }
    }
};

TEST_F(ConnectionQualityHistoryTest, SamplesKeepTheMeanOfThePeriodAndTheLossFraction)
{
    struct Case {
        const char *name;
        QList<qint64> samples;
        QList<qint64> averages; // after each sample
        qint64 lost, sent;
        float loss;
    };
    // A loss counts as sent but leaves the mean alone: 20000 and 30000 give 25000, the -1 keeps it
    // there, and 40000 makes it 90000 / 3 = 30000, with 1 of 4 lost. Means round to the nearest
    // whole number: 1 and 2 give 1.5, so 2, and 158 + 12 + 12 = 182 over 3 gives 61.
    const QList<Case> cases{
        {"answers and one loss", {20000, 30000, -1, 40000}, {20000, 25000, 25000, 30000}, 1, 4, 0.25f},
        {"the mean is rounded, not truncated term by term", {1, 2}, {1, 2}, 0, 2, 0.0f},
        {"small samples after a large one still move the mean", {158, 12, 12, 12, 12, 12, 12, 12, 12, 12},
         {158, 85, 61, 49, 41, 36, 33, 30, 28, 27}, 0, 10, 0.0f},
        {"only losses", {-1, -1, -1}, {0, 0, 0}, 3, 3, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto store = quality();
        for (int i = 0; i < c.samples.size(); ++i) {
            store->add(c.samples.at(i), 7);
            // Checked after each sample, so a rounding error shows at the sample where it starts
            // and not only in the final figure.
            EXPECT_EQ(store->averageResponseTime(), c.averages.at(i)) << i;
        }
        EXPECT_EQ(store->lostPackets(), c.lost);
        EXPECT_EQ(store->totalSentPackets(), c.sent);
        EXPECT_FLOAT_EQ(store->packetLossPercentage(), c.loss);
        // The log made for the newest store also records the losses, as -1 and in their place in
        // the order.
        EXPECT_EQ(lastLog->latencySamples, c.samples);
        EXPECT_EQ(store->refreshIntervalSecs(), c.lost == c.sent ? 0u : 7u) << "lost samples leave the interval alone";
    }
}

TEST_F(ConnectionQualityHistoryTest, AFiveMinuteRowIsTheMeanOfItsMicrosecondSamples)
{
    // Loopback latencies: 10 to 16 us, one a second for five minutes, after a
    // first slow answer. The row is their mean, not a mean stuck near the start.
    auto store = quality();
    store->add(158, 1);
    double sum = 158;
    // The 299 samples hold 42 full cycles of 10 to 16 (42 * 91 = 3822) and then 10 to 14 (60).
    // With the first 158 that makes 4040, and 4040 / 300 = 13.47 gives 13.
    for (int i = 0; i < 299; ++i) {
        const qint64 sample = 10 + i % 7;
        store->add(sample, 1);
        sum += double(sample);
    }
    EXPECT_EQ(store->averageResponseTime(), qint64(std::llround(sum / 300.0)));
    EXPECT_EQ(store->averageResponseTime(), 13);
}

TEST_F(ConnectionQualityHistoryTest, ASampleThatFindsTheLockBusyIsDropped)
{
    // Built directly because the fixture's quality() returns the base type, which has no lock().
    auto store = std::make_shared<LockableQualityHistory>(setup());
    // The test's own thread holds the mutex, so add has to give up at once when it can't get it.
    // Waiting for the lock would hang here for good.
    store->lock().lock();
    store->add(5000, 1);
    store->lock().unlock();
    EXPECT_EQ(store->totalSentPackets(), 0);
    EXPECT_TRUE(lastLog->latencySamples.isEmpty());
}

TEST_F(ConnectionQualityHistoryTest, FineRowsHoldTheBucketAndPeriodsWithoutSamplesWriteNone)
{
    auto store = quality();
    tick(*store, "2024-03-10 12:00:59", "2024-03-10 12:30:00", [](const QDateTime &t) -> QList<qint64> {
        const int minute = t.time().minute();
        if (minute >= 10 && minute < 15)
            return {};   // nothing measured from 12:09:59 to 12:14:59
        if (minute >= 15 && minute < 20)
            return {-1}; // only losses
        return {20000};
    });
    const QList<HistoryRow> rows = allRows(*store, KTHistoryStore::Fine);
    // Six periods end in this half hour but only five rows exist: 12:14:59 is absent because its
    // bucket held no sample.
    EXPECT_EQ(rowTimes(rows), (QStringList{"2024-03-10 12:04:59", "2024-03-10 12:09:59", "2024-03-10 12:19:59",
                                           "2024-03-10 12:24:59", "2024-03-10 12:29:59"}));
    EXPECT_EQ(rows.at(0).averageResponseTime, 20000);
    EXPECT_FLOAT_EQ(rows.at(0).packetLossPercentage, 0.0f);
    // The row of 12:19:59 had samples, all lost. It therefore exists, with mean 0 and loss 1,
    // unlike the silent period before it.
    EXPECT_EQ(rows.at(2).averageResponseTime, 0);
    EXPECT_FLOAT_EQ(rows.at(2).packetLossPercentage, 1.0f);
    // The period without samples still moved the fine level on.
    EXPECT_EQ(store->getLastTipTime(KTHistoryStore::Fine), utc("2024-03-10 12:29:59"));
    // The tip at 12:29:59 moved the last samples into a row and left the bucket empty.
    EXPECT_EQ(store->totalSentPackets(), 0);

    at("2030-01-01 00:00:00");
    // The three steps start at 12:05, 12:10 and 12:15. The first and last find the rows of
    // 12:09:59 and 12:19:59, the middle one finds none.
    const auto entries =
        store->getConnectionQualityDataForDateRange(utc("2024-03-10 12:05:00"), utc("2024-03-10 12:20:00"), 0);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_TRUE(entries.at(0)->haveData());
    EXPECT_FALSE(entries.at(1)->haveData()) << "no sample, no data";
    EXPECT_TRUE(entries.at(2)->haveData());
}

TEST_F(ConnectionQualityHistoryTest, RollUpsAverageTheRowsThatExist)
{
    auto store = quality();
    // Hour 12 has rows of 10, 20 and 30 ms and nine silent periods; hour 13
    // has nothing at all.
    tick(*store, "2024-03-10 11:00:59", "2024-03-10 14:00:00", [](const QDateTime &t) -> QList<qint64> {
        if (t.time().hour() == 11)
            return {5000};
        // Integer division gives one value per five-minute period: minute 7 yields 7 / 5 + 1 = 2,
        // so 20000.
        if (t.time().hour() == 12 && t.time().minute() < 15)
            return {qint64((t.time().minute() / 5 + 1) * 10000)};
        // Minutes 15 to 19 add a fourth row, with one loss and one answer per minute: mean 40000,
        // loss 0.5.
        if (t.time().hour() == 12 && t.time().minute() < 20)
            return {-1, 40000};
        return {};
    });
    const QList<HistoryRow> medium = allRows(*store, KTHistoryStore::Medium);
    EXPECT_EQ(rowTimes(medium), (QStringList{"2024-03-10 11:59:59", "2024-03-10 12:59:59"}));
    ASSERT_EQ(medium.size(), 2);
    EXPECT_EQ(medium.at(0).averageResponseTime, 5000);
    // (10,000 + 20,000 + 30,000 + 40,000) / 4; loss (0 + 0 + 0 + 0.5) / 4
    EXPECT_EQ(medium.at(1).averageResponseTime, 25000);
    EXPECT_FLOAT_EQ(medium.at(1).packetLossPercentage, 0.125f);
    // Hour 13 wrote no row, yet the medium level's last tip moved to its end, as the fine level's
    // does in a silent period.
    EXPECT_EQ(store->getLastTipTime(KTHistoryStore::Medium), utc("2024-03-10 13:59:59"));
}

TEST_F(ConnectionQualityHistoryTest, ADayStepIsTheRunningMeanOfItsHourlyRows)
{
    auto store = quality();
    // The end at 00:00:30 shuts out the 00:00:59 tick. The last tick is therefore 23:59:59, which
    // completes the day's 24th hourly row.
    tick(*store, "2024-03-09 23:00:59", "2024-03-11 00:00:30", [](const QDateTime &t) -> QList<qint64> {
        return {qint64(1000 * (t.time().hour() + 1))};
    });
    at("2030-01-01 00:00:00");
    const auto days = store->getConnectionQualityDataForDateRange(utc("2024-03-10 00:00:00"), utc("2024-03-11 00:00:00"), 3);
    ASSERT_EQ(days.size(), 1);
    const QList<HistoryRow> hours =
        store->fetchPeriodData(utc("2024-03-10 00:00:00"), utc("2024-03-11 00:00:00"), "MediumGrainedPingStore");
    ASSERT_EQ(hours.size(), 24);
    // Repeats the expected folding in whole numbers, where each division truncates by itself: rows
    // of 1000 and 2000 give 1000, then 1000 - 500 + 1000 = 1500. A plain sum divided by 24 could
    // differ by a few units.
    qint64 mean = 0;
    for (int n = 1; n <= hours.size(); ++n)
        mean = mean - mean / n + hours.at(n - 1).averageResponseTime / n;
    EXPECT_EQ(days.at(0)->averageResponseTime(), mean);
    // Rules out a step that merely shows its last row. Hours run from 1000 to 24000, so the day's
    // mean is near 12500.
    EXPECT_NE(days.at(0)->averageResponseTime(), hours.last().averageResponseTime);
    EXPECT_NEAR(double(days.at(0)->averageResponseTime()), 12500.0, 30.0);
}

TEST_F(ConnectionQualityHistoryTest, TheCurrentStepWeighsTheRunningBucketAsOneMoreRow)
{
    auto store = quality();
    tick(*store, "2024-03-10 12:00:59", "2024-03-10 12:10:00",
         [](const QDateTime &) -> QList<qint64> { return {30000}; });
    // The clock stands inside both the quarter from 12:00 and the five minutes from 12:10, so both
    // reads below include the bucket.
    at("2024-03-10 12:10:10");
    store->add(60000, 1);
    store->add(-1, 1);

    const auto quarters =
        store->getConnectionQualityDataForDateRange(utc("2024-03-10 12:00:00"), utc("2024-03-10 12:15:00"), 1);
    ASSERT_EQ(quarters.size(), 1);
    // Two rows of 30 ms, then the bucket (60 ms, half lost) as a third.
    EXPECT_EQ(quarters.at(0)->averageResponseTime(), 40000);
    EXPECT_NEAR(quarters.at(0)->packetLossPercentage(), 0.5f / 3.0f, 1e-6);

    const auto fives =
        store->getConnectionQualityDataForDateRange(utc("2024-03-10 12:10:00"), utc("2024-03-10 12:15:00"), 0);
    ASSERT_EQ(fives.size(), 1);
    EXPECT_EQ(fives.at(0)->averageResponseTime(), 60000) << "a step without rows takes the running values";
    EXPECT_FLOAT_EQ(fives.at(0)->packetLossPercentage(), 0.5f);

    // After the reset the step is still the current one, but it has neither rows nor samples to
    // show.
    store->reset();
    const auto silent =
        store->getConnectionQualityDataForDateRange(utc("2024-03-10 12:10:00"), utc("2024-03-10 12:15:00"), 0);
    EXPECT_FALSE(silent.at(0)->haveData()) << "nothing measured yet";
}

TEST_F(ConnectionQualityHistoryTest, EntryMeansAndTexts)
{
    auto make = [](qint64 rt, float loss) {
        return std::make_shared<KTConnectionQualityHistoryEntry>(
            QVariantMap{{"averageResponseTime", rt}, {"packetLossPercentage", loss}}, utc("2024-03-10 12:00:00"),
            utc("2024-03-10 12:05:00"));
    };
    // The capture must exist before the entries do, because their constructor writes the line
    // checked below.
    LogCapture log;
    const KTConnectionQualityHistoryEntry::List entries{make(10000, 0.0f), make(20000, 0.25f), make(30000, 0.5f)};
    EXPECT_TRUE(log.containsSubstring("initWithData: {averageResponseTime = 10000; packetLossPercentage = 0"));
    EXPECT_EQ(KTConnectionQualityHistoryEntry::averageResponseTimes(entries), 20000);
    EXPECT_FLOAT_EQ(KTConnectionQualityHistoryEntry::averagePacketLossPercentages(entries), 0.25f);
    // An empty list gives 0, with no division by its size.
    EXPECT_EQ(KTConnectionQualityHistoryEntry::averageResponseTimes({}), 0);
    EXPECT_FLOAT_EQ(KTConnectionQualityHistoryEntry::averagePacketLossPercentages({}), 0.0f);
    EXPECT_EQ(entries.at(1)->description(), "startDate: 2024-03-10 12:00:00 +0000 endDate: 2024-03-10 12:05:00 +0000 "
                                            "averageResponseTime: 20000 packetLossPercentage: 0.250000");
}
