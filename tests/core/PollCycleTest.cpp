/*
 * Drives a counter target through scripted readings at set clock times and checks what comes out
 * of each poll. A first reading goes to the totals and session sums, a second primes the in and
 * out series, and a later one gives a rate, the growth divided by the seconds that passed. History
 * entries and data log lines are handed to the main queue, so they show up only after
 * drainMainQueue(). Tests that use pollAt() run the poll directly on the test thread, while those
 * that call update() go through the target's own queue and have to wait for it.
 */
#include "TargetFixture.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DispatchQueue.h"
#include "GraphDataArray.h"
#include "KTLogger.h"
#include "LogCapture.h"
#include "RecordingCollection.h"

#include <future>
#include <thread>

class PollTest : public TargetFixture
{
protected:
    void SetUp() override
    {
        // The base set-up registers the kinds and the makers of totals and history that make()
        // depends on, so it has to run first. Logging is switched on because state codes are
        // dropped without it.
        TargetFixture::SetUp();
        target = make({{TargetKeys::LoggingEnabled, true}});
    }

    // The fixture holds the only lasting reference, which lets a test destroy the target by
    // resetting this pointer.
    std::shared_ptr<FakeCounterTarget> target;

    // Lets the main-queue work of the polls run.
    static void drainMainQueue() { TestSupport::spin(20); }
};

// With no earlier reading there is nothing to subtract from, so one poll yields neither a rate nor
// a history entry. The poll time is still kept as the start of the next interval: 5000 ms is
// stored as 5000000000 ns.
TEST_F(PollTest, FirstPollFeedsOnlyTheTotals)
{
    target->script(MonitoredTarget::CounterReading{1000, 2000, 10, 20});
    pollAt(*target, 5000);
    drainMainQueue();

    const auto readings = totalsOf(*target)->all();
    ASSERT_EQ(readings.size(), 1);
    EXPECT_EQ(readings[0], (RecordingTotals::Reading{1000, 2000, 10, 20}));
    EXPECT_EQ(target->sessionInBytes(), 1000u);
    EXPECT_EQ(target->sessionOutBytes(), 2000u);
    EXPECT_TRUE(target->inDataArray()->data().empty());
    EXPECT_TRUE(target->outDataArray()->data().empty());
    EXPECT_EQ(target->inDataArray()->previousValue(), 0) << "the first poll does not even prime the series";
    EXPECT_FALSE(target->hasPolledTargetSucccess());
    EXPECT_TRUE(historyOf(*target)->added.isEmpty());
    EXPECT_EQ(target->previousUpdateAbsoluteTimeNano(), 5000000000ull);
}

// Rates use the real time between polls: in grows from 2000 to 6000 in two seconds, so 4000 / 2 =
// 2000 per second, and out gives 2000 / 2 = 1000. The stamp of a sample is its poll time in
// nanoseconds, here 4e9.
TEST_F(PollTest, LaterPollsGiveRatesAndFeedHistoryOnTheMainQueue)
{
    target->scriptBytes(1000, 500);
    pollAt(*target, 1000);
    target->scriptBytes(2000, 1000); // primes the series
    pollAt(*target, 2000);
    target->scriptBytes(6000, 3000);
    pollAt(*target, 4000);

    EXPECT_EQ(target->inDataArray()->data(), std::vector<double>{2000.0});
    EXPECT_EQ(target->outDataArray()->data(), std::vector<double>{1000.0});
    EXPECT_EQ(target->inDataArray()->timestamps(), std::vector<double>{4e9});
    EXPECT_TRUE(target->hasPolledTargetSucccess());
    EXPECT_EQ(totalsOf(*target)->all().size(), 3);
    // The session sum adds up the readings themselves, 1000 + 2000 + 6000, not their growth.
    EXPECT_EQ(target->sessionInBytes(), 9000u);

    const auto history = historyOf(*target);
    EXPECT_TRUE(history->added.isEmpty()) << "history is fed on the main queue";
    drainMainQueue();
    // The history gets what the counters grew by from the second poll on.
    ASSERT_EQ(history->added.size(), 2);
    // Entries hold bytes and seconds, not rates: 1000 bytes in 1 s from the second poll, then 4000
    // in and 2000 out in 2 s from the third.
    EXPECT_EQ(history->added[0].in, 1000);
    EXPECT_EQ(history->added[0].seconds, 1);
    EXPECT_EQ(history->added[1].in, 4000);
    EXPECT_EQ(history->added[1].out, 2000);
    EXPECT_EQ(history->added[1].seconds, 2);
    EXPECT_EQ(history->added[1].scale, 1.0);
}

TEST_F(PollTest, ScaleFactorMultipliesRates)
{
    target->setScaleFactor(8.0);
    target->scriptBytes(1000, 1000);
    pollAt(*target, 1000);
    target->scriptBytes(1000, 1000);
    pollAt(*target, 2000);
    // Inbound grows by 100 in one second, and 100 * 8 = 800. The two equal readings before it only
    // set the base and prime the series, so they leave no sample.
    target->scriptBytes(1100, 1000);
    pollAt(*target, 3000);
    EXPECT_EQ(target->inDataArray()->data(), std::vector<double>{800.0});
}

// A gap has to exceed 30 times the refresh interval: at 1000 ms, 30000 ms still passes and 30001
// ms does not. The gap is cut to whole milliseconds before the comparison, so 30000999999 ns
// counts as 30000. At 500 ms the limit is 15000 ms, and at 2000 ms it is 60000 ms, which 59999
// stays under.
TEST_F(PollTest, GapLimitIsThirtyIntervalsInWholeMilliseconds)
{
    struct Case {
        qint64 refreshInterval;
        quint64 gapNs;
        bool gap;
        const char *line;
    } cases[] = {
        {1000, 30000000000ull, false, nullptr},
        {1000, 30000999999ull, false, nullptr}, // 30000 whole milliseconds
        {1000, 30001000000ull, true,
         "(Fake target) Anomolous delay (30001 ms) between previous poll and this one - enabling "
         "checkForMissingUsage (was already: 0)"},
        {500, 15001000000ull, true,
         "(Fake target) Anomolous delay (15001 ms) between previous poll and this one - enabling "
         "checkForMissingUsage (was already: 0)"},
        {2000, 59999000000ull, false, nullptr},
    };
    for (const Case &c : cases) {
        Configuration::set(Keys::RefreshInterval, c.refreshInterval);
        // A new target for each case, so that checkForMissingUsage starts out off and the message
        // ends in 0.
        const auto t = make({});
        t->scriptBytes(1000, 1000);
        clock->store(10000000000ull);
        t->runPoll();
        // Started after the first poll, so it holds only the lines of the poll under test.
        LogCapture log;
        // The clock is set directly because pollAt() takes whole milliseconds and could not
        // express 30000999999 ns.
        clock->store(10000000000ull + c.gapNs);
        t->runPoll();
        EXPECT_EQ(totalsOf(*t)->checkForMissingUsage(), c.gap) << c.gapNs;
        if (c.gap)
            EXPECT_EQ(log.systemLogLines(), QStringList{QString::fromLatin1(c.line)});
        else
            EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    }
    // The setting is static and would otherwise change the gap limit for the tests that follow.
    Configuration::set(Keys::RefreshInterval, QVariant());
}

// The growth across a gap never becomes a rate in the series. The reading at 48 s only serves as
// the new base, so the poll at 49 s gives 91000 - 90000 = 1000 in and 90500 - 90000 = 500 out.
TEST_F(PollTest, GapIsFilledWithErrorSamplesAndItsReadingOnlyPrimes)
{
    target->scriptBytes(1000, 1000);
    pollAt(*target, 1000);
    target->scriptBytes(2000, 2000);
    pollAt(*target, 2000);
    target->scriptBytes(4000, 4000);
    pollAt(*target, 3000); // one rate sample at 3 s
    ASSERT_EQ(target->inDataArray()->data().size(), 1u);

    // On before the gap, so the message has to end in 1: it reports the earlier state and is
    // written even when the flag is already set.
    totalsOf(*target)->setCheckForMissingUsage(true);
    LogCapture log;
    target->scriptBytes(90000, 90000);
    pollAt(*target, 48000); // 45 s later
    EXPECT_EQ(log.systemLogLines(),
              QStringList{"(Fake target) Anomolous delay (45000 ms) between previous poll and this one - enabling "
                          "checkForMissingUsage (was already: 1)"});

    for (const auto &series : {target->inDataArray(), target->outDataArray()}) {
        const auto &data = series->data();
        const auto &stamps = series->timestamps();
        // Error samples at 1000 ms steps from the last stamp (3 s) up to now (48 s), then nothing for the reading.
        ASSERT_EQ(data.size(), 1u + 44u);
        // Sample 0 is the real rate from 3 s. The 44 after it are stamped 4 s to 47 s, and 48 s,
        // the time of the poll itself, gets none.
        for (size_t i = 1; i < data.size(); ++i) {
            EXPECT_EQ(data[i], -1.0);
            EXPECT_EQ(stamps[i], 3e9 + double(i) * 1e9);
        }
    }

    target->scriptBytes(91000, 90500);
    pollAt(*target, 49000);
    EXPECT_EQ(target->inDataArray()->data().back(), 1000.0);
    EXPECT_EQ(target->outDataArray()->data().back(), 500.0);

    // The totals still saw every reading, across the gap too.
    EXPECT_EQ(totalsOf(*target)->all().size(), 5);
    drainMainQueue();
    // Four entries for five polls, as the first had nothing to compare with. Entry 2 comes from
    // the fourth poll and spans the whole gap, 48 - 3 = 45 seconds.
    EXPECT_EQ(historyOf(*target)->added.size(), 4);
    EXPECT_EQ(historyOf(*target)->added[2].seconds, 45);
}

// A failed read still counts as a poll: it moves the poll time on, hands -1 to totals, series and
// history, and logs code 5. It also undoes the priming, so 5000 at 4 s gives no rate, and 6000 at
// 5 s gives 1000.
TEST_F(PollTest, FailedReadGivesErrorSamplesAndReportsTargetIsDown)
{
    target->scriptBytes(1000, 1000);
    pollAt(*target, 1000);
    target->scriptBytes(2000, 2000);
    pollAt(*target, 2000);
    target->scriptFailure();
    pollAt(*target, 3000);

    EXPECT_EQ(totalsOf(*target)->all().back(), (RecordingTotals::Reading{-1, -1, -1, -1}));
    EXPECT_EQ(target->inDataArray()->data(), std::vector<double>{-1.0});
    EXPECT_EQ(target->outDataArray()->data(), std::vector<double>{-1.0});
    EXPECT_TRUE(target->hasPolledTargetSucccess());
    EXPECT_EQ(target->previousUpdateAbsoluteTimeNano(), 3000000000ull);
    EXPECT_EQ(target->sessionInBytes(), 3000u) << "a failed read adds nothing to the session sums";

    const auto logger = historyOf(*target)->recordingLogger;
    drainMainQueue();
    EXPECT_EQ(logger->bandwidthCodes, QList<qint64>{5});
    EXPECT_EQ(logger->lines, QStringList{"Target is down"});
    EXPECT_EQ(historyOf(*target)->added.back().in, -1);

    // The first good reading after the failure only primes; the next one gives a rate.
    target->scriptBytes(5000, 5000);
    pollAt(*target, 4000);
    target->scriptBytes(6000, 5500);
    pollAt(*target, 5000);
    EXPECT_EQ(target->inDataArray()->data(), (std::vector<double>{-1.0, 1000.0}));
    // The data log's last state row says the target is up again, once.
    drainMainQueue();
    EXPECT_EQ(logger->lines, (QStringList{"Target is down", "Target is up"}));

    // Also when the recovery was reported elsewhere (the probe) and a late poll failed after it.
    target->logBandwidthStateChange(5);
    target->logBandwidthStateChange(3);
    target->scriptFailure();
    pollAt(*target, 6000);
    target->scriptBytes(7000, 6000);
    pollAt(*target, 7000);
    drainMainQueue();
    EXPECT_EQ(logger->lines.last(), QStringLiteral("Target is up"));
    // Two lines were there before; the codes logged by hand add down and up, the failed poll
    // another down and the good one another up.
    EXPECT_EQ(logger->lines.size(), 6);
}

TEST_F(PollTest, StateCodesReachTheDataLogOnlyWhenLoggingIsOn)
{
    target->logBandwidthStateChange(1);
    target->logBandwidthStateChange(3);
    target->logConnectionQualityStateChange(5);
    const auto logger = historyOf(*target)->recordingLogger;
    EXPECT_TRUE(logger->lines.isEmpty()) << "state codes are written on the main queue";
    drainMainQueue();
    EXPECT_EQ(logger->lines, (QStringList{"Corvane started", "Target is up", "Destination in unreachable"}));

    // The switch is read from the live record, so the existing target obeys it: code 8 adds no
    // line and the count stays at 3.
    target->configuration()->setValue(TargetKeys::LoggingEnabled, false);
    target->logBandwidthStateChange(8);
    drainMainQueue();
    EXPECT_EQ(logger->lines.size(), 3);
}

// The position in each list is the code, so the order of the texts matters. The two tables are
// separate: 5 means "Target is down" for bandwidth but "Destination in unreachable" for connection
// quality.
TEST(DataLogTexts, StateCodeTable)
{
    const QStringList bandwidth{"", "Corvane started", "Corvane is stopping", "Target is up", "Interface is up",
                                "Target is down", "Interface is down", "Target is inactive", "Target is unreachable",
                                "Mac is going to sleep", "Mac woke from sleep"};
    for (int code = 0; code < bandwidth.size(); ++code)
        EXPECT_EQ(KTLogger::bandwidthStateText(code), bandwidth[code]) << code;
    const QStringList quality{"", "Corvane started", "Corvane stopped", "Mac woke from sleep", "Mac went to sleep",
                              "Destination in unreachable", "Destination is reachable"};
    for (int code = 0; code < quality.size(); ++code)
        EXPECT_EQ(KTLogger::connectionQualityStateText(code), quality[code]) << code;
    // Codes outside a table yield no text: 11 and 7 are one past the last entry, and -1 lies below
    // the first.
    EXPECT_EQ(KTLogger::bandwidthStateText(11), QString());
    EXPECT_EQ(KTLogger::bandwidthStateText(-1), QString());
    EXPECT_EQ(KTLogger::connectionQualityStateText(7), QString());
}

// The directions prime separately. Inbound falling from 50000 to 100 gives no sample at all, not
// even an error one, while outbound in the same poll gives 60000 - 50000 = 10000. The low reading
// becomes the new base, hence 600 - 100 = 500 next.
TEST_F(PollTest, CounterThatWentBackwardsRePrimes)
{
    target->scriptBytes(1000, 1000);
    pollAt(*target, 1000);
    target->scriptBytes(50000, 50000);
    pollAt(*target, 2000);
    target->scriptBytes(100, 60000); // the device restarted its inbound counter
    pollAt(*target, 3000);
    EXPECT_TRUE(target->inDataArray()->data().empty());
    EXPECT_EQ(target->outDataArray()->data(), std::vector<double>{10000.0});
    target->scriptBytes(600, 61000);
    pollAt(*target, 4000);
    EXPECT_EQ(target->inDataArray()->data(), std::vector<double>{500.0});
}

// The exchange comes before the reading is passed on, so totals and series both see it. When
// swapped, the in rate comes from the out counter, 4900 - 2900 = 2000, and the out rate from the
// in counter, 300 - 200 = 100.
TEST_F(PollTest, SwapUpDownExchangesBytesAndPackets)
{
    struct Case {
        QVariant swap;
        bool swapped;
    } cases[] = {{1, true}, {QStringLiteral("1"), true}, {0, false}, {2, false}, {QVariant(), false}};
    for (const Case &c : cases) {
        QVariantMap values;
        // An invalid QVariant stands for a record without the key, which means no swap, just like
        // 0 and 2.
        if (c.swap.isValid())
            values.insert(TargetKeys::SwapUpDown, c.swap);
        const auto t = make(values);
        t->script(MonitoredTarget::CounterReading{100, 900, 1, 9});
        pollAt(*t, 1000);
        t->script(MonitoredTarget::CounterReading{200, 2900, 2, 29});
        pollAt(*t, 2000);
        t->script(MonitoredTarget::CounterReading{300, 4900, 3, 49});
        pollAt(*t, 3000);
        const auto first = totalsOf(*t)->all().first();
        if (c.swapped) {
            EXPECT_EQ(first, (RecordingTotals::Reading{900, 100, 9, 1}));
            EXPECT_EQ(t->inDataArray()->data(), std::vector<double>{2000.0});
            EXPECT_EQ(t->outDataArray()->data(), std::vector<double>{100.0});
        } else {
            EXPECT_EQ(first, (RecordingTotals::Reading{100, 900, 1, 9}));
            EXPECT_EQ(t->inDataArray()->data(), std::vector<double>{100.0});
        }
    }
}

// The two conditions are tried one at a time, so each has to stop the poll by itself. A poll that
// is turned away does not read the counters and leaves the previous poll time at 0.
TEST_F(PollTest, DisabledOrNotReadyTargetIsNotPolled)
{
    target->scriptBytes(1000, 1000);
    target->ready = false;
    pollAt(*target, 1000);
    target->ready = true;
    target->configuration()->setValue(TargetKeys::TargetEnabled, false);
    pollAt(*target, 2000);
    EXPECT_EQ(target->reads, 0);
    EXPECT_TRUE(totalsOf(*target)->all().isEmpty());
    EXPECT_EQ(target->previousUpdateAbsoluteTimeNano(), 0u);
}

// A preview still reads, sums its session (1000 + 2000 + 3000 = 6000) and gets a rate from the
// third poll, 3000 - 2000 = 1000.
TEST_F(PollTest, AssistantPreviewFeedsSeriesButNeverTotalsOrHistory)
{
    target->setIsConfigurationAssistant(true);
    target->scriptBytes(1000, 1000);
    pollAt(*target, 1000);
    target->scriptBytes(2000, 2000);
    pollAt(*target, 2000);
    target->scriptBytes(3000, 3000);
    pollAt(*target, 3000);
    drainMainQueue();
    EXPECT_EQ(target->inDataArray()->data(), std::vector<double>{1000.0});
    EXPECT_EQ(target->sessionInBytes(), 6000u);
    EXPECT_TRUE(totalsOf(*target)->all().isEmpty());
    EXPECT_TRUE(historyOf(*target)->added.isEmpty());
}

// The observer notes the series size at the moment it is called, which shows whether the sample
// was already in. The first poll announces nothing, the second announces a change although priming
// adds no sample, and the third goes from 0 to 1.
TEST_F(PollTest, SeriesChangesAreAnnouncedAroundTheAdditions)
{
    QStringList seen;
    target->setSeriesChangeObserver([&](MonitoredTarget::SeriesChange change) {
        seen.append(change == MonitoredTarget::SeriesChange::WillChange
                        ? QStringLiteral("will %1").arg(target->inDataArray()->data().size())
                        : QStringLiteral("did %1").arg(target->inDataArray()->data().size()));
    });
    target->scriptBytes(1000, 1000);
    pollAt(*target, 1000);
    target->scriptBytes(2000, 2000);
    pollAt(*target, 2000);
    target->scriptBytes(3000, 3000);
    pollAt(*target, 3000);
    EXPECT_EQ(seen, (QStringList{"will 0", "did 0", "will 0", "did 1"}));
}

TEST_F(PollTest, LearnedMaximumRisesToTheSeriesMaximum)
{
    Configuration::set(Keys::SmoothingIntervals, 0); // raw samples, so the series maximum is the largest rate
    const auto t = make({{TargetKeys::TargetUuid, QStringLiteral("AUTO")}});
    qint64 counter = 1000;
    t->scriptBytes(counter, counter);
    pollAt(*t, 1000);
    // The second poll only primes the series, so the counters need not move here.
    t->scriptBytes(counter, counter);
    pollAt(*t, 2000);
    const qint64 rates[] = {100, 5000, 100};
    quint64 at = 2000;
    for (qint64 rate : rates) {
        counter += rate;
        at += 1000;
        t->scriptBytes(counter, counter);
        pollAt(*t, at);
    }
    drainMainQueue();
    // The mean of the last values (1733) exceeded 0, so the maximum became the series' largest value.
    EXPECT_EQ(t->inboundBandwidthAutoMax(), std::optional<double>(5000.0));
    // The learned value also goes to the metadata store, with the immediate flag left off.
    EXPECT_EQ(app.metadata.get(TargetKeys::MD_InboundBandwidthAutoMax, t->configuration()).toDouble(), 5000.0);
    EXPECT_FALSE(app.metadata.lastImmediate);

    // Lower means leave it where it is.
    for (int i = 0; i < 12; ++i) {
        counter += 10;
        at += 1000;
        t->scriptBytes(counter, counter);
        pollAt(*t, at);
    }
    drainMainQueue();
    EXPECT_EQ(t->inboundBandwidthAutoMax(), std::optional<double>(5000.0));
    Configuration::set(Keys::SmoothingIntervals, QVariant());
}

TEST_F(PollTest, UpdateRunsThePollOnTheTargetsQueue)
{
    QString label;
    std::promise<void> done;
    target->setSeriesChangeObserver([&](MonitoredTarget::SeriesChange) {});
    target->scriptBytes(1000, 1000);
    clock->store(1000000000ull);
    target->update();
    // update() only queues the poll. This block runs behind it on the same queue, so once sync()
    // returns the poll has finished and its results can be read.
    target->updateQueue().sync([&] { label = DispatchQueue::currentLabel(); });
    EXPECT_EQ(target->reads, 1);
    EXPECT_EQ(label, target->updateQueue().label());
    EXPECT_EQ(target->previousUpdateAbsoluteTimeNano(), 1000000000ull);
}

TEST_F(PollTest, DroppedTargetIsNeverPolledOrCalledBackAfterwards)
{
    // A poll waiting behind slow work on the queue when the target is dropped.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    target->updateQueue().async([gate] { gate.wait(); });
    target->scriptBytes(1000, 1000);
    target->update();
    // The reset below blocks the main thread until the target's queue is empty, so the gate has to
    // be opened from another thread or the test would hang.
    std::thread opener([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.set_value();
    });
    std::weak_ptr<FakeCounterTarget> weak = target;
    FakeCounterTarget *raw = target.get();
    // Read while the target is still alive; the count is 0 because the gate holds the poll back.
    const int readsBefore = raw->reads;
    target.reset(); // destroyed here, on the main thread, after the queue ran dry
    // The thread refers to the local promise, and destroying a std::thread that is still joinable
    // ends the program.
    opener.join();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(readsBefore, 0);

    // Main-queue work of a target dropped after its poll does nothing.
    auto second = make({});
    second->scriptBytes(1000, 1000);
    pollAt(*second, 1000);
    second->scriptBytes(2000, 2000);
    pollAt(*second, 2000);
    second->logBandwidthStateChange(5);
    // Held separately, so the recordings can still be looked at once the target is gone.
    const auto history = historyOf(*second);
    // Dropped before the main queue runs, while the second poll's history entry and the state line
    // are still waiting there.
    second.reset();
    drainMainQueue();
    EXPECT_TRUE(history->added.isEmpty());
    EXPECT_TRUE(history->recordingLogger->lines.isEmpty());
}

TEST_F(PollTest, TickWhilePollInFlightIsSkippedAndCountedAndTheNextRateUsesTheRealInterval)
{
    target->scriptBytes(1000, 1000);
    pollAt(*target, 1000);
    target->scriptBytes(2000, 2000);
    pollAt(*target, 2000); // primes the series

    // A poll stuck behind a slow agent: the ticks of the next seconds find
    // it still in flight and are skipped, never queued behind it.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    target->updateQueue().async([gate] { gate.wait(); });
    const LogCapture log;
    // The skip line is a debug message, so debug output is on just while the ticks are made.
    SystemLog::setDebugEnabled(true);
    clock->store(4000000000ull);
    target->scriptBytes(6000, 4000);
    // This tick goes in flight behind the gate; the next two find it there and are only counted.
    target->update();
    EXPECT_TRUE(target->isPollInFlight());
    target->update();
    target->update();
    SystemLog::setDebugEnabled(false);
    EXPECT_EQ(target->skippedPolls(), 2u);
    EXPECT_TRUE(log.contains(QStringLiteral("(Fake target) Poll still in flight: tick skipped (2 skipped so far)")));
    release.set_value();
    target->updateQueue().sync([] {});
    EXPECT_FALSE(target->isPollInFlight());
    EXPECT_EQ(target->reads, 3) << "one poll ran for the three ticks";
    // 4000 bytes in, 2000 out over the two seconds that really passed.
    EXPECT_EQ(target->inDataArray()->data(), std::vector<double>{2000.0});
    EXPECT_EQ(target->outDataArray()->data(), std::vector<double>{1000.0});

    // The next tick polls again.
    target->scriptBytes(7000, 5000);
    clock->store(5000000000ull);
    // The finished poll cleared the in-flight state, so this tick is accepted: reads goes from 3
    // to 4 and the skip count stays at 2.
    target->update();
    target->updateQueue().sync([] {});
    EXPECT_EQ(target->reads, 4);
    EXPECT_EQ(target->skippedPolls(), 2u);
}
