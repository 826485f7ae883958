/*
 * Tests the series behind the graphs: how readings become raw and smoothed samples, how old
 * samples are dropped, and what the range readers return. Counter readings need an earlier reading
 * to form a rate, while absolute readings are samples at once; -1 marks an error in both. Most
 * tests feed a series one reading per second and compare its data, timestamps or maxima. The last
 * two cover a writer running beside several readers, and copies of the newest samples.
 */
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "GraphDataArray.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {
// Timestamps and elapsed times are in nanoseconds.
constexpr quint64 kSecond = 1000000000ull;

// Fixes the two settings the series depends on, three smoothing intervals and a 1000 ms refresh,
// and empties them afterwards, because Configuration is shared by the tests of the process. Tests
// that need raw values set the intervals to 0 themselves.
class GraphDataArrayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Configuration::set(Keys::SmoothingIntervals, qint64(3));
        Configuration::set(Keys::RefreshInterval, qint64(1000));
    }
    void TearDown() override
    {
        Configuration::set(Keys::SmoothingIntervals, QVariant());
        Configuration::set(Keys::RefreshInterval, QVariant());
    }

    // The elapsed time is passed apart from the timestamp and stays one second unless given, so a
    // rate equals the plain difference of two readings.
    static void addCounter(GraphDataArray &series, qint64 value, quint64 at, quint64 delta = kSecond)
    {
        series.add(value, true, &delta, &at, 1.0);
    }
    static void addAbsolute(GraphDataArray &series, qint64 value, quint64 at)
    {
        const quint64 delta = 0;
        series.add(value, false, &delta, &at, 1.0);
    }
};
} // namespace

TEST_F(GraphDataArrayTest, CountersPrimeThenGiveRatesAndErrorsRePrime)
{
    Configuration::set(Keys::SmoothingIntervals, qint64(0));
    GraphDataArray series;
    // 1000 primes, 3000 gives 2000, and -1 is stored as an error and drops the base. So 5000
    // primes again and 7000 gives 2000. The priming readings at seconds 1 and 4 leave no sample,
    // which is why those timestamps are missing.
    const qint64 readings[] = {1000, 3000, -1, 5000, 7000};
    for (int i = 0; i < 5; ++i)
        addCounter(series, readings[i], (i + 1) * kSecond);
    EXPECT_EQ(series.data(), (std::vector<double>{2000.0, -1.0, 2000.0}));
    EXPECT_EQ(series.timestamps(), (std::vector<double>{2e9, 3e9, 5e9}));

    // A counter that went backwards adds nothing and re-primes.
    GraphDataArray wrap;
    addCounter(wrap, 1000, kSecond);
    addCounter(wrap, 5000, 2 * kSecond);
    // 100 is below 5000 and becomes the new base without a sample; the next rate is 1100 - 100 =
    // 1000.
    addCounter(wrap, 100, 3 * kSecond);
    addCounter(wrap, 1100, 4 * kSecond);
    EXPECT_EQ(wrap.data(), (std::vector<double>{4000.0, 1000.0}));

    // -1 on a fresh series is an error sample at once; a zero elapsed time forms no rate.
    GraphDataArray fresh;
    addCounter(fresh, -1, kSecond);
    EXPECT_EQ(fresh.data(), (std::vector<double>{-1.0}));
    // The reading of 100 primes, and 200 with no elapsed time would mean dividing by zero, so the
    // error stays the only sample.
    addCounter(fresh, 100, 2 * kSecond);
    addCounter(fresh, 200, 2 * kSecond, 0);
    EXPECT_EQ(fresh.data().size(), 1u);

    // Scale factor and a rate of exactly 0.
    GraphDataArray scaled;
    const quint64 dt = kSecond, t1 = kSecond, t2 = 2 * kSecond, t3 = 3 * kSecond;
    scaled.add(1000, true, &dt, &t1, 8.0);
    // (2000 - 1000) * 8 per second gives 8000. The equal reading after it is a real rate of 0 and
    // must be stored, not skipped.
    scaled.add(2000, true, &dt, &t2, 8.0);
    scaled.add(2000, true, &dt, &t3, 8.0);
    EXPECT_EQ(scaled.data(), (std::vector<double>{8000.0, 0.0}));
}

TEST_F(GraphDataArrayTest, AbsoluteReadingsAreSamplesWithoutPriming)
{
    GraphDataArray latency(GraphDataArray::Latency);
    addAbsolute(latency, 12000, kSecond);
    addAbsolute(latency, -1, 2 * kSecond);
    addAbsolute(latency, 15000, 3 * kSecond);
    EXPECT_EQ(latency.data(), (std::vector<double>{12000.0, -1.0, 15000.0}));
}

TEST_F(GraphDataArrayTest, MovingAverageIsOverTheSamplesThatExistZerosIncluded)
{
    // With three intervals, a smoothed value is the mean of the new sample and up to three before
    // it. Errors leave both the sum and the divisor: 100, -1, 300 and then 500 give 900 / 3 = 300.
    struct Case {
        std::vector<qint64> held; // absolute samples already in the series
        qint64 next;
        double smoothed;
    } cases[] = {
        {{100, 200, 300}, 400, 250.0},
        {{100}, 300, 200.0},
        {{0, 0, 0}, 300, 75.0},
        {{300, 300, 300}, 0, 225.0}, // a new 0 is a sample too
        {{-1, -1, -1}, 2, 2.0},      // error samples are gaps, not readings
        {{100, -1, 300}, 500, 300.0},
    };
    for (const Case &c : cases) {
        GraphDataArray series(GraphDataArray::Latency);
        quint64 t = kSecond;
        for (qint64 v : c.held)
            addAbsolute(series, v, t += kSecond);
        addAbsolute(series, c.next, t += kSecond);
        EXPECT_DOUBLE_EQ(series.smoothedData().back(), c.smoothed) << c.next;
    }
}

TEST_F(GraphDataArrayTest, SmoothedSamplesCarryTheBytesOfTheRawOnes)
{
    for (qint64 intervals : {1, 3, 5}) {
        SCOPED_TRACE(intervals);
        Configuration::set(Keys::SmoothingIntervals, intervals);
        // From the first samples on, a steady rate reads as itself.
        GraphDataArray steady;
        steady.addCounted(std::nullopt, 0, kSecond, 1.0); // primes
        for (quint64 i = 2; i < 6; ++i)
            steady.addCounted(1000000, kSecond, i * kSecond, 1.0);
        EXPECT_EQ(steady.smoothedData(), std::vector<double>(4, 1000000.0));

        // A 5,000,000-byte burst in one second between quiet ones.
        GraphDataArray burst;
        burst.addCounted(std::nullopt, 0, kSecond, 1.0);
        // The burst lands at index 6, since the priming call leaves no sample. At least five
        // samples precede it, so the divisor is already full, and six follow, so the window passes
        // over it completely. With three intervals, indexes 6 to 9 each hold 1250000, which adds
        // up to the raw 5000000; a shorter tail would cut that sum.
        const quint64 deltas[] = {0, 0, 0, 0, 0, 0, 5000000, 0, 0, 0, 0, 0, 0};
        quint64 t = kSecond;
        for (quint64 d : deltas)
            burst.addCounted(d, kSecond, t += kSecond, 1.0);
        double raw = 0, smoothed = 0;
        for (double v : burst.data())
            raw += v;
        for (double v : burst.smoothedData())
            smoothed += v;
        EXPECT_DOUBLE_EQ(raw, 5000000.0);
        EXPECT_DOUBLE_EQ(smoothed, 5000000.0);
        EXPECT_DOUBLE_EQ(burst.smoothedData()[6], 5000000.0 / double(intervals + 1));
    }
}

TEST_F(GraphDataArrayTest, FillErrorValuesStampsOneErrorPerWholeInterval)
{
    GraphDataArray series(GraphDataArray::Latency);
    addAbsolute(series, 5000, 10 * kSecond);
    // 3.5 seconds after the only sample: three whole intervals get an error each, and the
    // remaining half second gets none.
    const quint64 until = 13500000000ull;
    series.fillErrorValues(&until, 1.0);
    EXPECT_EQ(series.data(), (std::vector<double>{5000.0, -1.0, -1.0, -1.0}));
    EXPECT_EQ(series.timestamps(), (std::vector<double>{10e9, 11e9, 12e9, 13e9}));

    GraphDataArray empty;
    series.fillErrorValues(nullptr, 1.0);
    // An empty series has no last timestamp to count intervals from, so it receives a single
    // error.
    empty.fillErrorValues(&until, 1.0);
    EXPECT_EQ(empty.data(), (std::vector<double>{-1.0}));
}

TEST_F(GraphDataArrayTest, MaximaAndRangeReaders)
{
    Configuration::set(Keys::SmoothingIntervals, qint64(0));
    GraphDataArray empty;
    // maxForSize() never goes below 30, even without samples, whereas maxForTimeRange() gives 0
    // here.
    EXPECT_EQ(empty.maxForSize(10), 30);
    EXPECT_EQ(empty.maxForTimeRange(60), 0);
    EXPECT_FALSE(empty.numberAtIndex(0).isValid());
    EXPECT_EQ(empty.earliestDatapointForTimespan(10), GraphDataArray::NotFound);
    EXPECT_TRUE(empty.latestDataInRange(0, 10).empty());

    GraphDataArray series(GraphDataArray::Latency);
    const qint64 values[] = {10, 500, 20, 25, 90};
    for (int i = 0; i < 5; ++i)
        addAbsolute(series, values[i], (i + 1) * kSecond);
    EXPECT_EQ(series.maxForSize(5), 500);
    EXPECT_EQ(series.maxForSize(2), 90);
    EXPECT_EQ(series.maxForSize(1000), 500);
    EXPECT_EQ(series.maxForRange(3, 2), 500); // indexes 3, 2, 1 scanned downwards
    EXPECT_EQ(series.maxForRange(4, 1), 90);
    EXPECT_EQ(series.maxForRange(1, 5), 500);  // index 0 is never scanned
    // Only index 0 is left to scan and it is skipped, so the lower limit of 30 is the result.
    EXPECT_EQ(series.maxForRange(0, 5), 30);
    EXPECT_EQ(series.maxForRange(4, 10), 500);
    // The newest sample is at second 5, so the cutoff is 2.5 and the 500 at second 2 falls
    // outside.
    EXPECT_EQ(series.maxForTimeRange(2.5), 90);
    EXPECT_EQ(series.maxForTimeRange(100), 500); // cutoff before the oldest: yMax
    // The oldest sample, 10, is left out although the range covers all five.
    EXPECT_EQ(series.latestDataInRange(0, 10), (std::vector<double>{500, 20, 25, 90}));
    // An index past the end reads the newest sample.
    EXPECT_EQ(series.numberAtIndex(99).toDouble(), 90.0);
    // The result is the first index strictly newer than the cutoff. A span of 2 puts the cutoff at
    // second 3, held by index 2, so the answer is 3. A span of 0 has nothing newer and gives the
    // count, 5; a cutoff before the oldest sample gives NotFound.
    EXPECT_EQ(series.earliestDatapointForTimespan(0), 5);
    EXPECT_EQ(series.earliestDatapointForTimespan(2), 3);
    EXPECT_EQ(series.earliestDatapointForTimespan(10), GraphDataArray::NotFound);
    EXPECT_EQ(series.yMax(), 500);

    GraphDataArray small(GraphDataArray::Latency);
    for (int i = 0; i < 4; ++i)
        addAbsolute(small, 5 + i, (i + 1) * kSecond);
    EXPECT_EQ(small.maxForSize(4), 30);
}

TEST_F(GraphDataArrayTest, CountModeDropsTheOldestSample)
{
    GraphDataArray series(GraphDataArray::Latency);
    // One more than the limit of 382 samples. The value 1 from second 1 must leave the values, the
    // timestamps and the smoothed data together, or their indexes would no longer match.
    for (int i = 1; i <= 383; ++i)
        addAbsolute(series, i, quint64(i) * kSecond);
    ASSERT_EQ(series.data().size(), 382u);
    EXPECT_EQ(series.data().front(), 2.0);
    EXPECT_EQ(series.timestamps().front(), 2e9);
    EXPECT_EQ(series.smoothedData().size(), 382u);
}

TEST_F(GraphDataArrayTest, TimeWindowCutsToTheWindowPlusTheSmoothingIntervals)
{
    GraphDataArray series(GraphDataArray::Latency);
    // The span is in minutes. At i = 63 the samples cover 63 seconds, more than 60 + 2, and the
    // series is cut to 60 + 3 samples, the 3 being the smoothing intervals from SetUp(). Each
    // later sample then pushes out one old one.
    series.setMaxTimespan(1);
    std::vector<size_t> sizes;
    for (int i = 0; i <= 70; ++i) {
        addAbsolute(series, 100 + i, quint64(i) * kSecond);
        sizes.push_back(series.data().size());
    }
    for (int i = 0; i <= 62; ++i)
        EXPECT_EQ(sizes[size_t(i)], size_t(i + 1)) << i; // no cut while the span is within the window (+2 late)
    for (int i = 63; i <= 70; ++i)
        EXPECT_EQ(sizes[size_t(i)], 63u) << i;

    GraphDataArray wide(GraphDataArray::Latency);
    wide.setMaxTimespan(15);
    // The last sample is at second 900, exactly 15 minutes after the first, so nothing is cut.
    for (int i = 0; i < 901; ++i)
        addAbsolute(wide, 100, quint64(i) * kSecond);
    EXPECT_EQ(wide.data().size(), 901u); // far past the count limit until the span exceeds 15 minutes
}

TEST_F(GraphDataArrayTest, ClearResetAndDescription)
{
    GraphDataArray series;
    addCounter(series, 1000, kSecond);
    addCounter(series, 3000, 2 * kSecond);
    EXPECT_EQ(series.description(), QStringLiteral("Data :\n 2000000000: 2000\n"));
    // reset() forgets the counter base but keeps the samples. Without that, 9000 would add a
    // second sample of 6000. clear() below drops the samples and their maximum as well.
    series.reset();
    addCounter(series, 9000, 3 * kSecond); // primes again
    EXPECT_EQ(series.data().size(), 1u);
    series.clear();
    EXPECT_TRUE(series.isEmpty());
    EXPECT_EQ(series.yMax(), 0);
    EXPECT_EQ(series.timeRange(), 0.0f);
}

// One writer and several readers at once; run under ThreadSanitizer with -DCORVANE_TSAN=ON.
TEST_F(GraphDataArrayTest, OneWriterAndConcurrentReaders)
{
    GraphDataArray series;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= 20000; ++i) {
            const quint64 dt = kSecond, t = quint64(i) * kSecond;
            // Every 97th reading is an error, so the readers also meet the error and re-prime
            // paths while the series is being trimmed.
            series.add(i % 97 == 0 ? -1 : qint64(i) * 1000, true, &dt, &t, 1.0);
        }
        done = true;
    });
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            // The flag is set after the last add, so the readers overlap the writer's whole run
            // and then stop by themselves.
            while (!done) {
                series.maxForSize(100);
                series.maxForTimeRange(30);
                series.getMostRecentSmoothedValue(10, 0);
                series.yMax();
                series.rawYMax();
                series.latestDataInRange(0, 60);
                series.latestTimestampsInRange(0, 60);
                series.latestAsNumber();
                series.numberAtIndex(series.count() / 2);
                series.timestampAtIndex(5);
                series.earliestDatapointForTimespan(30);
                series.latestAsFormattedString();
                series.trimToSize();
                // A snapshot is one moment of the series: a value for every
                // timestamp, and the timestamps in order.
                const GraphDataArray copy = series.snapshot();
                const std::vector<double> values = copy.data(), stamps = copy.timestamps();
                if (values.size() != stamps.size() || !std::is_sorted(stamps.begin(), stamps.end()))
                    ++torn;
            }
        });
    writer.join();
    for (auto &t : readers)
        t.join();
    EXPECT_EQ(torn, 0);
    // Trimming by the readers must not take the series below its limit.
    EXPECT_EQ(series.count(), 382u);
}

// A copy of the newest samples reads the end of the series as the series
// does: its newest value, its text and its runs (which leave out the oldest
// sample they are given).
TEST_F(GraphDataArrayTest, SnapshotOfTheNewestReadsTheEndAsTheSeriesDoes)
{
    GraphDataArray series(382, GraphDataArray::Bandwidth);
    // Squares make every rate different: from 3000 at i = 2 up to 79000 at i = 40, 39 samples in
    // all. A copy shifted by one sample could not pass by chance.
    for (quint64 i = 1; i <= 40; ++i)
        addCounter(series, qint64(i * i) * 1000, i * kSecond);
    for (const quint64 run : {quint64(1), quint64(10), quint64(38), quint64(39), quint64(60)}) {
        // One sample more than the run, because a run leaves out its oldest. Smoothed values must
        // be copied, not worked out anew: the newest is the mean of 73000, 75000, 77000 and 79000,
        // which is 76000, while the two samples kept for a run of 1 would give 78000. Runs of 39
        // and 60 ask for more than exists and get the whole series.
        const GraphDataArray tail = series.snapshotOfNewest(run + 1);
        EXPECT_EQ(tail.count(), std::min<quint64>(run + 1, series.count())) << run;
        EXPECT_EQ(tail.latestAsNumber(), series.latestAsNumber()) << run;
        EXPECT_EQ(tail.latestAsFormattedString(), series.latestAsFormattedString()) << run;
        EXPECT_EQ(tail.latestDataInRange(0, qint64(run)), series.latestDataInRange(0, qint64(run))) << run;
        EXPECT_EQ(tail.latestUnsmoothedDataInRange(0, qint64(run)), series.latestUnsmoothedDataInRange(0, qint64(run)))
            << run;
        EXPECT_EQ(tail.latestTimestampsInRange(0, qint64(run)), series.latestTimestampsInRange(0, qint64(run))) << run;
    }
    // No series gives a null result, whereas an empty series gives a copy with no samples.
    EXPECT_FALSE(GraphDataArray::snapshotOf(nullptr, 5));
    EXPECT_EQ(GraphDataArray::snapshotOf(std::make_shared<GraphDataArray>(), 5)->count(), 0u);
}
