/*
 * Checks how absolute byte counters and their timestamps become rates, totals and mini-graph
 * samples. Readings are fed to a record in time order, because each is measured against the one
 * before it, and the first has nothing to be measured against.
 */
#include "GraphDataArray.h"
#include "UpnpThroughput.h"

#include <gtest/gtest.h>

namespace {
// Timestamps are in nanoseconds, so 5900 * 1000000 is 5.9 s.
constexpr quint64 Second = 1000000000ULL;
constexpr quint64 Start = 1000 * Second;
} // namespace

TEST(UpnpThroughput, RatesTotalsAndPriming)
{
    UpnpThroughput record;
    record.addReading(800, 5000, Start);
    EXPECT_EQ(record.inBytesSec(), 0.0) << "the first reading only primes";
    EXPECT_EQ(record.previousInBytes(), 800.0);
    // 990 - 800 = 190 bytes in one second; the outbound counter stays at 5000.
    record.addReading(990, 5000, Start + Second);
    EXPECT_DOUBLE_EQ(record.inBytesSec(), 190.0);
    EXPECT_DOUBLE_EQ(record.totalBytesIn(), 190.0);
    EXPECT_TRUE(record.hasReportedInBytesReceived());
    EXPECT_FALSE(record.hasReportedOutBytesReceived()) << "a counter that does not move reports no rate";
    EXPECT_EQ(record.outBytesSec(), 0.0);
    // Every pass after the first adds one mini-graph sample to each side.
    EXPECT_EQ(record.inDataArray().data(), std::vector<double>{190.0});
    EXPECT_EQ(record.outDataArray().data(), std::vector<double>{0.0});
    record.addReading(1090, 5500, Start + 2 * Second);
    EXPECT_EQ(record.inDataArray().data(), (std::vector<double>{190.0, 100.0}));
    EXPECT_EQ(record.outDataArray().data(), (std::vector<double>{0.0, 500.0}));
}

TEST(UpnpThroughput, GapsRestartsAndSilentReadings)
{
    // Each case follows a first reading of 800. 1390 after 5.9 s gives 590 / 5.9 = 100 bytes per
    // second, while at 6.0 s even the stored counter goes back to 0. A drop to 100 becomes the new
    // base, but a reading of 0 leaves 800 in place. The stored time moves on in all four.
    struct Case {
        const char *what;
        double second;
        quint64 secondAt;
        double expectedRate;
        double expectedTotal;
        double expectedPrevious;
    } cases[] = {
        {"5.9 s still measures", 1390, Start + 5900 * 1000000ULL, 590 / 5.9, 590, 1390},
        {"6.0 s clears", 1390, Start + 6 * Second, 0, 0, 0},
        {"counter restart", 100, Start + Second, 0, 0, 100},
        {"silent gateway reads 0", 0, Start + Second, 0, 0, 800},
    };
    for (const Case &c : cases) {
        UpnpThroughput record;
        record.addReading(800, 0, Start);
        record.addReading(c.second, 0, c.secondAt);
        EXPECT_NEAR(record.inBytesSec(), c.expectedRate, 1e-9) << c.what;
        EXPECT_EQ(record.totalBytesIn(), c.expectedTotal) << c.what;
        EXPECT_EQ(record.previousInBytes(), c.expectedPrevious) << c.what;
        EXPECT_EQ(record.previousAbsoluteTime(), double(c.secondAt)) << c.what;
    }
    // After a restart the next pass measures from the new counter.
    UpnpThroughput record;
    // The fall from 5000 to 100 adds nothing to the total; only 400 - 100 = 300 counts.
    record.addReading(5000, 0, Start);
    record.addReading(100, 0, Start + Second);
    record.addReading(400, 0, Start + 2 * Second);
    EXPECT_DOUBLE_EQ(record.inBytesSec(), 300.0);
    EXPECT_DOUBLE_EQ(record.totalBytesIn(), 300.0);
}
