/*
 * Checks what each periodic tick of the main window's controller does to its targets, and how the
 * timers behind those ticks start, repeat and stop. Most tests hand a list of targets to the host,
 * call one tick directly and read the counters that the targets, totals, histories and triggers
 * keep, so no real time has to pass. The ticks share two locks: the poll, device-information and
 * occasional ticks skip a busy one, while the history tick waits for it. The tests that deal with
 * threads or real timers use generous time limits instead of exact ones.
 */
#include "HistoryTimerSource.h"
#include "MainWindowFixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <thread>

using TicksTest = MainWindowFixture;

// Being enabled and being in error are judged separately: the failed target gets no poll but still
// has its totals checked, and the disabled one gets neither.
TEST_F(TicksTest, PollTickPollsEnabledHealthyTargetsAndChecksTotalsOfEveryEnabledOne)
{
    auto healthy = make({});
    auto failed = make({});
    failed->error = true;
    auto disabled = make({{Keys::TargetEnabled, false}});
    host.setTargets({healthy, failed, disabled});

    controller->pollTick();

    EXPECT_EQ(healthy->updates, 1);
    EXPECT_EQ(failed->updates, 0) << "a target in error is left to the device-information tick";
    EXPECT_EQ(disabled->updates, 0);
    EXPECT_EQ(totalsOf(*healthy)->totalsResetChecks, 1);
    EXPECT_EQ(totalsOf(*failed)->totalsResetChecks, 1);
    EXPECT_EQ(totalsOf(*disabled)->totalsResetChecks, 0);
}

// Each tick runs on the thread that already holds the lock, so a tick that waited for it instead
// of trying it would hang the test here. A skipped tick must also leave the lock usable for the
// next one.
TEST_F(TicksTest, TicksThatTryTheirLockSkipWhileItIsBusyAndRunAgainAfterwards)
{
    auto target = make({{QStringLiteral("TestUsageMonitor"), true}});
    // The error makes the device-information tick probe this target. It also keeps the poll tick
    // from polling it, so that case counts checks of the totals instead.
    target->error = true;
    host.setTargets({target});

    struct Case {
        const char *name;
        QMutex &(KTCollectionViewController::*lock)();
        std::function<void()> tick;
        std::function<int()> effect;
    };
    // The poll and the occasional tick share one lock, and the device-information tick has its
    // own. Each row pairs a tick with a counter that it raises by exactly one.
    const std::vector<Case> cases = {
        {"poll", &KTCollectionViewController::monitoredTargetsUpdateLock, [&] { controller->pollTick(); },
         [&] { return totalsOf(*target)->totalsResetChecks.load(); }},
        {"device information", &KTCollectionViewController::sysInfoUpdateLock, [&] { controller->updateSysInfo(); },
         [&] { return target->probes.load(); }},
        {"occasional", &KTCollectionViewController::monitoredTargetsUpdateLock,
         [&] { controller->updateOccasionalTimer(); }, [&] { return triggersOf(*target)->checks.load(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows work on the same target, so the effect is measured as a difference and not as
        // an absolute count.
        const int before = c.effect();
        QMutex &lock = (controller.get()->*c.lock)();
        lock.lock();
        c.tick();
        EXPECT_EQ(c.effect(), before) << "skipped while the lock is held";
        lock.unlock();
        c.tick();
        EXPECT_EQ(c.effect(), before + 1);
    }
}

// A probe needs a target that is enabled, in error and reachable. Each of the last three targets
// breaks one of these conditions, so the first two are the ones probed.
TEST_F(TicksTest, DeviceInformationTickProbesFailedTargetsThatCanBeReached)
{
    auto local = make({});
    auto quality = make({{Keys::TargetType, QStringLiteral("connectionquality")}});
    auto snmpWithoutWatcher = make({{Keys::TargetType, QStringLiteral("snmp")}});
    auto disabled = make({{Keys::TargetEnabled, false}});
    auto healthy = make({});
    for (auto &t : {local, quality, snmpWithoutWatcher, disabled})
        t->error = true;
    host.setTargets({local, quality, snmpWithoutWatcher, disabled, healthy});

    controller->updateSysInfo();

    EXPECT_EQ(local->probes, 1);
    EXPECT_EQ(quality->probes, 1);
    EXPECT_EQ(snmpWithoutWatcher->probes, 0) << "no watcher counts as not reachable";
    EXPECT_EQ(disabled->probes, 0);
    EXPECT_EQ(healthy->probes, 0);
}

TEST_F(TicksTest, DeviceInformationTickSkipsSnmpTargetsWhoseSystemInformationIsUnread)
{
    // Marked as the usage monitor so that a usage reset check would be counted if the tick went on
    // with this target; for an ordinary target the 0 below would prove nothing.
    auto snmp = make({{Keys::TargetType, QStringLiteral("snmp")}, {QStringLiteral("TestUsageMonitor"), true}});
    snmp->error = true;
    host.setTargets({snmp});
    // The check answers "not read yet" but still fills in a description, and the tick is expected
    // to put that text into its log line.
    MainWindowServices::setSnmpSysInfoCheck([](const MonitoredTarget &, QString &sysDesc) {
        sysDesc = QStringLiteral("Linux router 6.1");
        return false;
    });
    LogCapture log;
    controller->updateSysInfo();
    EXPECT_TRUE(log.contains(QStringLiteral("snmpSysInfo not initted: Linux router 6.1")));
    EXPECT_EQ(totalsOf(*snmp)->usageResetChecks, 0) << "nothing else is done for that target";
}

TEST_F(TicksTest, UsageResetOfTheUsageMonitorTargetIsCheckedEveryDeviceTickWithoutTheUsageStrip)
{
    auto usage = make({{QStringLiteral("TestUsageMonitor"), true}});
    auto other = make({});
    host.setTargets({usage, other});
    // Makes sure there is no usage strip, so the two checks counted below must come from the tick
    // itself, one for each call.
    ASSERT_EQ(controller->usageMonitorViewController(), nullptr);
    controller->updateSysInfo();
    controller->updateSysInfo();
    EXPECT_EQ(totalsOf(*usage)->usageResetChecks, 2);
    EXPECT_EQ(totalsOf(*other)->usageResetChecks, 0);
}

TEST_F(TicksTest, FirstDeviceTickEndsTheStartingPhaseAndRequestsARelayout)
{
    host.setTargets({make({})});
    EXPECT_TRUE(controller->isStarting());
    controller->updateSysInfo();
    EXPECT_FALSE(controller->isStarting());
    EXPECT_TRUE(controller->isRearrangePending());
}

// Unlike the poll tick, this one does not look at whether a target is enabled, so both counters
// rise.
TEST_F(TicksTest, OccasionalTickChecksTriggersOfEveryTargetEnabledOrNot)
{
    auto enabled = make({{QStringLiteral("TestUsageMonitor"), true}});
    auto disabled = make({{QStringLiteral("TestUsageMonitor"), true}, {Keys::TargetEnabled, false}});
    host.setTargets({enabled, disabled});
    controller->updateOccasionalTimer();
    EXPECT_EQ(triggersOf(*enabled)->checks, 1);
    EXPECT_EQ(triggersOf(*disabled)->checks, 1);
}

// A target with a missing-usage check pending must not have its bucket closed, as that would
// overwrite the last tip time the check relies on. Such a target is passed over with one warning
// while the others go on.
TEST_F(TicksTest, HistoryTickClosesBucketsButNotBeforeAPendingMissingUsageCheck)
{
    auto polled = make({});
    auto waiting = make({});
    waiting->name = QStringLiteral("Router");
    totalsOf(*waiting)->setCheckForMissingUsage(true);
    auto invisibleWaiting = make({{Keys::TargetEnabled, false}});
    totalsOf(*invisibleWaiting)->setCheckForMissingUsage(true);
    host.setTargets({polled, waiting, invisibleWaiting});

    LogCapture log;
    controller->updateHistoryTimer();

    EXPECT_EQ(historyOf(*polled)->tips, 1);
    EXPECT_EQ(historyOf(*waiting)->tips, 0);
    EXPECT_EQ(historyOf(*invisibleWaiting)->tips, 1) << "only visible targets wait";
    EXPECT_EQ(log.count(QStringLiteral("Warning: was going to performTip for 'Router' before checkForMissingUsage had "
                                       "run - would have corrupted lastTipTime. Target may not currently be responding.")),
              1);

    // Once a poll has succeeded the target no longer holds back its history, and the next tick
    // closes its bucket.
    waiting->setHasPolledTargetSucccess(true);
    controller->updateHistoryTimer();
    EXPECT_EQ(historyOf(*waiting)->tips, 1);
}

// The tick blocks here, so it runs on a thread of its own while the test holds the lock.
TEST_F(TicksTest, HistoryTickWaitsForTheTargetsLockAndGivesUpWhenCancelled)
{
    auto target = make({});
    host.setTargets({target});
    controller->monitoredTargetsUpdateLock().lock();
    std::thread tick([&] { controller->updateHistoryTimer(); });
    QThread::msleep(100);
    EXPECT_EQ(historyOf(*target)->tips, 0) << "waiting while the lock is held";
    controller->monitoredTargetsUpdateLock().unlock();
    tick.join();
    EXPECT_EQ(historyOf(*target)->tips, 1);

    controller->monitoredTargetsUpdateLock().lock();
    std::atomic<bool> cancelled{false};
    std::thread abandoned([&] { controller->updateHistoryTimer([&] { return cancelled.load(); }); });
    QThread::msleep(50);
    cancelled = true;
    // The lock is still held at this point, so the join can return only because the tick noticed
    // the cancellation and gave up. Unlocking first would let it finish normally and prove
    // nothing.
    abandoned.join();
    controller->monitoredTargetsUpdateLock().unlock();
    EXPECT_EQ(historyOf(*target)->tips, 1);
}

TEST_F(TicksTest, HistoryTickKeepsItsTargetsAliveWhenTheListIsReplacedUnderIt)
{
    auto first = make({});
    // A weak pointer shows whether the target still exists without keeping it alive. Its history
    // is held separately, so the counter can be read after the target is gone.
    std::weak_ptr<TickTarget> second;
    std::shared_ptr<CountingHistory> secondHistory;
    {
        auto secondTarget = make({});
        second = secondTarget;
        secondHistory = historyOf(*secondTarget);
        host.setTargets({first, secondTarget});
    }
    // A reload replacing the list while the tick walks it.
    historyOf(*first)->onTip = [&] { host.setTargets({}); };
    // The first target's tip empties the host's list in the middle of the walk. From then on only
    // the tick's own hold on the second target can keep it alive, and that must end with the tick.
    std::thread tick([&] { controller->updateHistoryTimer(); });
    tick.join();
    EXPECT_EQ(secondHistory->tips, 1) << "the dropped target was still walked, alive";
    EXPECT_TRUE(second.expired()) << "and released once the tick was done";
    TestSupport::spin(20); // its destruction runs on the main thread
}

TEST(HistoryTimerSourceTest, FirstFireFallsInTheLastSecondOfTheMinute)
{
    const QDateTime base = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00.000Z"), Qt::ISODateWithMs);
    struct Case {
        qint64 offsetMs;
        // Every row equals 59 minus the whole seconds already passed, in milliseconds: a start at
        // 30.400 s waits 29,000 ms and fires at 59.400 s. From second 59 on the delay is 0.
        qint64 expected;
    } cases[] = {{30400, 29000}, {0, 59000}, {59000, 0}, {59999, 0}, {1500, 58000}};
    for (const Case &c : cases) {
        const qint64 startMs = base.toMSecsSinceEpoch() + c.offsetMs;
        EXPECT_EQ(HistoryTimerSource::firstFireDelayMs(startMs), c.expected) << c.offsetMs;
        // First fire at about second 59 and the start's fraction of a second.
        const QDateTime fire = QDateTime::fromMSecsSinceEpoch(startMs + c.expected, Qt::UTC);
        EXPECT_EQ(fire.time().second(), 59);
    }
}

TEST(HistoryTimerSourceTest, FiresRepeatedlyOffTheMainThreadUntilCancelled)
{
    std::atomic<int> fires{0};
    // Starts as true and is only ever set to false, so a single fire on the main thread is enough
    // to fail the check at the end.
    std::atomic<bool> offMain{true};
    auto source = std::make_unique<HistoryTimerSource>(
        [&](const HistoryTimerSource::CancelCheck &) {
            ++fires;
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                offMain = false;
        },
        30, 40);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return fires >= 3; }, 2000));
    source->cancel();
    const int atCancel = fires;
    QThread::msleep(120);
    // One more fire is allowed because a callback may already be under way when cancel() is
    // called.
    EXPECT_LE(fires, atCancel + 1);
    EXPECT_TRUE(offMain);
    source.reset();
}

TEST_F(TicksTest, PollTimerTicksAtOnceThenEveryRefreshInterval)
{
    Configuration::set(Keys::RefreshInterval, qint64(100));
    auto target = make({});
    host.setTargets({target});
    QElapsedTimer clock;
    clock.start();
    controller->startMonitoredTargetsTimer();
    EXPECT_EQ(controller->monitoredTargetsTimerInterval(), 100);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return target->updates >= 1; }, 1000));
    EXPECT_LT(clock.elapsed(), 90) << "the first tick does not wait for the interval";
    // Waits until 540 ms after the start. With ticks at 0, 100, up to 500 ms that makes six, and
    // the bounds leave room for one more or less.
    TestSupport::spin(540 - int(clock.elapsed()));
    EXPECT_GE(target->updates, 5);
    EXPECT_LE(target->updates, 7);
    controller->stopMonitoredTargetsTimer();
}

TEST_F(TicksTest, StartingEveryTimerTwiceCreatesEachOnceAndStoppingStopsAll)
{
    auto target = make({});
    // A target in error is what the device-information tick probes, so the probe counter shows how
    // often that tick has run.
    target->error = true;
    host.setTargets({target});
    controller->setTimerScheduleForTesting(60, 60, 5000, 5000);
    controller->startAllTimers();
    controller->startAllTimers();
    // The history timer's state is waited for, both here and after stopping, while the other three
    // are checked at once.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller->isHistoryTimerRunning(); }, 1000));
    EXPECT_TRUE(controller->isMonitoredTargetsTimerRunning());
    EXPECT_TRUE(controller->isSysInfoTimerRunning());
    EXPECT_TRUE(controller->isOccasionalTimerRunning());
    // The extra device tick 250 ms after the start probes once (the 3 s
    // interval is stretched here); the history source fires every 60 ms.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return target->probes >= 1 && historyOf(*target)->tips >= 3; }, 2000));
    // Longer than the 250 ms delay of the extra tick, so one from the second start would have
    // raised the count to 2 by now.
    TestSupport::spin(300);
    EXPECT_EQ(target->probes, 1) << "the second start made no second timer and no second extra tick";
    controller->stopAllTimers();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !controller->isHistoryTimerRunning(); }, 1000));
    EXPECT_FALSE(controller->isMonitoredTargetsTimerRunning());
    EXPECT_FALSE(controller->isSysInfoTimerRunning());
    EXPECT_FALSE(controller->isOccasionalTimerRunning());
    const int tips = historyOf(*target)->tips;
    // At least two 60 ms intervals pass here, so a history source that was still running would
    // change the count.
    TestSupport::spin(150);
    EXPECT_EQ(historyOf(*target)->tips, tips);
}
