/*
 * Exercises the controller's locks and timers when the configuration is reloaded, when the
 * application quits and when history windows are refreshed. Reloading takes the update locks,
 * stops polling, lets the targets be swapped and then starts polling again; quitting takes the
 * locks for good and terminates a little later. Some tests hold a lock on a second thread to see
 * whether the controller waits or carries on. History windows are replaced by a counting panel,
 * and their tests follow one panel through bursts of requests and through rebuilt targets.
 */
#include "HistoryWindowPanel.h"
#include "MainWindowFixture.h"

#include "NotificationCenter.h"
#include "TargetCollection.h"

#include <QElapsedTimer>
#include <QThread>
#include <thread>

namespace {
// The counters belong to the test and are held by reference, since the maker hands the panel
// itself over to the controller.
class CountingHistoryWindow : public HistoryWindowPanel
{
public:
    explicit CountingHistoryWindow(std::atomic<int> &automatic, std::atomic<int> &manual, std::atomic<int> &grabs)
        : automatic(automatic), manual(manual), grabs(grabs)
    {
    }
    bool hasWindow() const override { return true; }
    void showWindow() override {}
    // Both operands are lvalues of the same type, so the increment acts on the chosen counter
    // itself and not on a copy.
    void updateGraph(bool isAutomatic) override { ++(isAutomatic ? automatic : manual); }
    void grabDrawingLock() override { ++grabs; }
    std::atomic<int> &automatic;
    std::atomic<int> &manual;
    std::atomic<int> &grabs;
};
} // namespace

using ReloadAndQuitTest = MainWindowFixture;

// Splits a reload into its begin and end halves, so that the state between them can be inspected.
TEST_F(ReloadAndQuitTest, ReloadStopsThePollTimersUnderBothLocksAndRestartsThem)
{
    host.setTargets({make({})});
    controller->loadView();
    ASSERT_TRUE(controller->isMonitoredTargetsTimerRunning());

    ASSERT_TRUE(controller->beginConfigurationReload());
    EXPECT_FALSE(controller->isMonitoredTargetsTimerRunning());
    EXPECT_FALSE(controller->isSysInfoTimerRunning());
    EXPECT_TRUE(controller->isOccasionalTimerRunning()) << "the occasional and history timers keep running";
    // A failed tryLock shows that the lock is still held after beginConfigurationReload has
    // returned; it stays so until endConfigurationReload.
    EXPECT_FALSE(controller->monitoredTargetsUpdateLock().tryLock());
    EXPECT_FALSE(controller->sysInfoUpdateLock().tryLock());

    auto replacement = make({});
    // The targets are swapped while no poll can run, and the end of the reload must pick up the
    // new list.
    host.setTargets({replacement});
    controller->endConfigurationReload();
    EXPECT_TRUE(controller->isMonitoredTargetsTimerRunning());
    EXPECT_TRUE(controller->isSysInfoTimerRunning());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return replacement->updates >= 1; }, 1000))
        << "restarting the poll timer polls the new targets at once";
    EXPECT_EQ(controller->detailedCollectionView()->targets(), MonitoredTarget::TargetList{replacement});
}

TEST_F(ReloadAndQuitTest, ReloadWaitsUntilItHoldsBothLocks)
{
    auto old = make({});
    host.setTargets({old});
    controller->startMonitoredTargetsTimer();

    std::atomic<bool> release{false};
    std::atomic<bool> held{false};
    // The lock is taken and released on the same thread, as a mutex requires, and the two flags
    // pass the timing between the threads.
    std::thread holder([&] {
        controller->monitoredTargetsUpdateLock().lock();
        held = true;
        while (!release)
            QThread::msleep(5);
        controller->monitoredTargetsUpdateLock().unlock();
    });
    // Without this wait the reload could win the race for the lock, and the test would not see it
    // blocked.
    while (!held)
        QThread::msleep(1);

    bool rebuilt = false;
    bool timerStoppedDuringRebuild = false;
    // The call returns although the lock is busy, and the callback runs later from the event loop.
    // The captured locals must therefore live until it has run.
    controller->performConfigurationReload([&] {
        rebuilt = true;
        timerStoppedDuringRebuild = !controller->isMonitoredTargetsTimerRunning();
    });
    TestSupport::spin(100);
    EXPECT_FALSE(rebuilt) << "no reload without the monitored-targets lock";
    release = true;
    // Joining first makes sure that the lock has been given up before the wait for the rebuild
    // starts.
    holder.join();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return rebuilt; }, 1000));
    EXPECT_TRUE(timerStoppedDuringRebuild);
    EXPECT_TRUE(controller->isMonitoredTargetsTimerRunning());
    EXPECT_TRUE(controller->monitoredTargetsUpdateLock().tryLock()) << "released afterwards";
    // Undoes the successful tryLock above, so that the controller finds the lock free during
    // teardown.
    controller->monitoredTargetsUpdateLock().unlock();
}

// Quitting with all locks free: the timers checked first stop at once, while the history timer is
// checked only after the termination.
TEST_F(ReloadAndQuitTest, QuitKeepsTheLocksStopsEveryTimerAndTerminatesShortlyAfter)
{
    auto target = make({});
    host.setTargets({target});
    std::atomic<int> automatic{0}, manual{0}, grabs{0};
    MainWindowServices::setHistoryWindowMaker([&](const std::shared_ptr<MonitoredTarget> &) {
        return std::make_unique<CountingHistoryWindow>(automatic, manual, grabs);
    });
    controller->loadView();
    controller->showHistoryWindow(target);
    // The history timer must be seen running first, or its stopped state at the end would prove
    // nothing.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller->isHistoryTimerRunning(); }, 1000));

    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    controller->quit();
    EXPECT_TRUE(host.closingSet);
    EXPECT_EQ(grabs, 1) << "the history graph's drawing lock is taken";
    EXPECT_FALSE(controller->isMonitoredTargetsTimerRunning());
    EXPECT_FALSE(controller->isSysInfoTimerRunning());
    EXPECT_FALSE(controller->isOccasionalTimerRunning());
    // No lock was busy, so the message that QuitLogsEveryBusyLockAndGoesOn expects must not
    // appear.
    EXPECT_FALSE(log.containsSubstring(QStringLiteral("Unable to get")));

    const int updates = target->updates;
    // The ticks are called by hand because the timers have stopped. With the locks still held by
    // quit(), they must return without polling the target.
    controller->pollTick();
    controller->updateSysInfo();
    controller->updateOccasionalTimer();
    EXPECT_EQ(target->updates, updates) << "no tick runs after quitting took the locks";

    ASSERT_TRUE(TestSupport::waitUntil([&] { return host.terminations == 1; }, 1000));
    // The clock was started before quit(), so the bounds cover the whole delay: termination must
    // come neither at once nor late.
    EXPECT_GE(clock.elapsed(), 95);
    EXPECT_LT(clock.elapsed(), 600);
    EXPECT_FALSE(controller->isHistoryTimerRunning());
}

// The second thread lets go only after quit() has returned. A quit() that waited for the locks
// without limit would therefore hang this test.
TEST_F(ReloadAndQuitTest, QuitLogsEveryBusyLockAndGoesOn)
{
    host.setTargets({make({})});
    std::atomic<bool> release{false};
    std::atomic<bool> held{false};
    std::thread holder([&] {
        controller->monitoredTargetsUpdateLock().lock();
        controller->rearrangeCollectionViewsLock().lock();
        held = true;
        while (!release)
            QThread::msleep(5);
        controller->rearrangeCollectionViewsLock().unlock();
        controller->monitoredTargetsUpdateLock().unlock();
    });
    while (!held)
        QThread::msleep(1);
    LogCapture log;
    controller->quit();
    // The holder leaves this one lock free, so only the other two may be reported.
    EXPECT_FALSE(log.contains(QStringLiteral("Unable to get sysinfoUpdateLock!")));
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to get monitoredTargetsUpdateLock!")));
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to get rearrangeCollectionViewsLock!")));
    release = true;
    holder.join();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return host.terminations == 1; }, 1000));

    bool rebuilt = false;
    // The lock is free again by now, so it is the quitting state that must keep the callback from
    // running.
    controller->performConfigurationReload([&] { rebuilt = true; });
    TestSupport::spin(50);
    EXPECT_FALSE(rebuilt) << "no reload once quitting has begun";
}

// Seven requests are made, five from the second thread and two from this one. They must merge into
// a single refresh.
TEST_F(ReloadAndQuitTest, HistoryWindowRefreshRequestsFromAnyThreadCoalesce)
{
    auto target = make({});
    host.setTargets({target});
    std::atomic<int> automatic{0}, manual{0}, grabs{0};
    MainWindowServices::setHistoryWindowMaker([&](const std::shared_ptr<MonitoredTarget> &) {
        return std::make_unique<CountingHistoryWindow>(automatic, manual, grabs);
    });
    controller->showHistoryWindow(target);
    // Drops the refreshes that opening the window may have counted, so that only the requests
    // below are measured.
    manual = 0;
    std::thread a([&] {
        for (int i = 0; i < 5; ++i)
            controller->refreshAllHistoryWindows();
    });
    controller->refreshAllHistoryWindows();
    // This thread runs no event loop between the first request and spin(), so the whole burst is
    // queued before a refresh can be handled here.
    a.join();
    controller->refreshAllHistoryWindows();
    TestSupport::spin(300);
    EXPECT_EQ(manual, 1) << "a burst ends in one refresh";
    EXPECT_EQ(automatic, 0);
}

// Windows are found by TargetUuid and not by object: new targets with the same identifiers must
// lead to the same panel. The count of maker calls tells a reused window from a new one.
TEST_F(ReloadAndQuitTest, HistoryWindowsBelongToTheTargetIdentityAcrossReloads)
{
    std::atomic<int> automatic{0}, manual{0}, grabs{0};
    int made = 0;
    MainWindowServices::setHistoryWindowMaker([&](const std::shared_ptr<MonitoredTarget> &) {
        ++made;
        return std::make_unique<CountingHistoryWindow>(automatic, manual, grabs);
    });
    auto first = make({{Keys::TargetUuid, QStringLiteral("U-1")}});
    auto other = make({{Keys::TargetUuid, QStringLiteral("U-2")}});
    host.setTargets({first, other});
    controller->showHistoryWindow(first);
    HistoryWindowPanel *panel = controller->historyWindowFor(first.get());
    ASSERT_TRUE(panel);

    // A reload: new targets with the same identities.
    auto rebuilt = make({{Keys::TargetUuid, QStringLiteral("U-1")}});
    auto rebuiltOther = make({{Keys::TargetUuid, QStringLiteral("U-2")}});
    host.setTargets({rebuilt, rebuiltOther});
    // Gives up the test's own reference to the old target, so that the lookup below does not rely
    // on the test keeping it alive.
    first.reset();
    EXPECT_EQ(controller->historyWindowFor(rebuilt.get()), panel);
    manual = 0;
    controller->refreshAllHistoryWindows();
    TestSupport::spin(300);
    EXPECT_EQ(manual, 1) << "the rebuilt target's window is refreshed";
    controller->showHistoryWindow(rebuilt);
    EXPECT_EQ(made, 1) << "showing it again reuses the window";
    EXPECT_EQ(controller->historyWindowFor(rebuilt.get()), panel);

    // U-2 never had a window, so closing it must leave the window of U-1 alone.
    controller->closeHistoryWindow(rebuiltOther.get());
    EXPECT_TRUE(controller->historyWindowFor(rebuilt.get())) << "a target without a window closes nothing";
    controller->closeHistoryWindow(rebuilt.get());
    EXPECT_FALSE(controller->historyWindowFor(rebuilt.get()));
    controller->showHistoryWindow(rebuilt);
    EXPECT_EQ(made, 2) << "a closed window is made anew";
}
