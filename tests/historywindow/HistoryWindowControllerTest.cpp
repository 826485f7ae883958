// The history window controller: loading and closing, fetches off the main
// thread with the waiting overlay, refresh rules and the custom-dates sheet.

#include "HistoryWindowFixture.h"
#include "AppControllerInterface.h"
#include "KTHistoryCustomDatesWindowController.h"
#include "KTHistoryGraphWaitingOverlay.h"
#include "NotificationCenter.h"
#include "UsageKeys.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QMainWindow>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {
// The running application's target list, as the lookups by "TargetUuid" see it.
class TargetListApp : public AppControllerInterface
{
public:
    QList<std::shared_ptr<MonitoredTarget>> monitoredTargets() const override { return targets; }
    KTMetadataController *metadataController() const override { return nullptr; }
    bool uiIsDarkMode() const override { return false; }
    // Public so that a test can replace the list while a window is open, as a configuration reload
    // does.
    QList<std::shared_ptr<MonitoredTarget>> targets;
};

// Fixes the clock for the whole suite and supplies a host whose fetch can be held open, so that
// the state during a fetch can be examined.
class HistoryWindowControllerTest : public HistoryWindowFixture
{
protected:
    void SetUp() override
    {
        HistoryWindowFixture::SetUp();
        // With this time, Last 6 Hours runs from 04:05:00 to 10:07:42 on the same day.
        at(local(QStringLiteral("2024-06-12 10:07:42")));
    }

    // A store read that waits until the test lets it go.
    struct BlockedFetch {
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        // Starts as true so that a fetch which never ran cannot pass the check for running off the
        // main thread.
        std::atomic<bool> onMainThread{true};
        std::atomic<int> calls{0};
        // The flag is never reset, so after one call later fetches on the same object pass
        // straight through.
        void letGo()
        {
            {
                // Setting the flag under the mutex keeps a waiter from testing it as false and
                // then missing the notification before it has gone to sleep.
                std::lock_guard<std::mutex> lock(mutex);
                release = true;
            }
            released.notify_all();
        }
    };
    // The fetch holds a reference to blocked, which must therefore outlive the controller. The
    // tests declare it before the window, so it is destroyed after it.
    KTHistoryWindowController::Host blockedHost(BlockedFetch &blocked)
    {
        KTHistoryWindowController::Host host;
        host.fetch = [&blocked](const QDateTime &, const QDateTime &, int) {
            blocked.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            // Counted after onMainThread is stored, so a test that has seen calls reach 1 can rely
            // on the thread result.
            ++blocked.calls;
            std::unique_lock<std::mutex> lock(blocked.mutex);
            // The predicate covers spurious wake-ups and the case where letGo() ran before the
            // wait began.
            blocked.released.wait(lock, [&] { return blocked.release; });
            return KTHistoryGraph::Entries{};
        };
        // Reads the fixture's clock at each call, so a later change of the time is seen without
        // building a new host.
        host.clock = [c = clock] { return QDateTime::fromMSecsSinceEpoch(c->load()); };
        // An empty optional means there is no usage range to offer.
        host.usageDateRange = [] { return std::optional<std::pair<QDateTime, QDateTime>>(); };
        return host;
    }
};

TEST_F(HistoryWindowControllerTest, LoadingChoosesTheModeAndClosingRecordsIt)
{
    const auto target = makeTarget(false, {{Keys::HistoryGraphWhat, 0}});
    KTHistoryWindowController &window = openWindow(target);
    EXPECT_EQ(window.historyGraph()->graphWhat(), KTHistoryGraph::AverageSpeeds)
        << "a bandwidth target opens on average speeds";
    // isHidden() reports whether the widget itself was hidden, so the answer does not depend on
    // its parent being on screen.
    EXPECT_FALSE(window.segmentBarType()->isHidden());
    EXPECT_TRUE(target->configuration()->boolValue(Keys::HistoryWindowIsVisible));
    EXPECT_GE(saves, 1);
    EXPECT_FALSE(window.waitingOverlay()->isVisible()) << "the first fetch hides the overlay";

    // Loading may save more than once, so the count is taken just before closing to prove that
    // closing saves exactly once.
    const int before = saves;
    window.window()->close();
    EXPECT_FALSE(target->configuration()->boolValue(Keys::HistoryWindowIsVisible));
    EXPECT_EQ(saves, before + 1);
    EXPECT_TRUE(window.hasWindow()) << "closing keeps the controller and its window";

    // Quitting leaves the flag set so the window opens again at the next start.
    window.showWindow();
    // The close above cleared the flag; it is set here explicitly so that the final check depends
    // only on what closing does while quitting.
    target->configuration()->setValue(Keys::HistoryWindowIsVisible, true);
    quitting = true;
    window.window()->close();
    EXPECT_TRUE(target->configuration()->boolValue(Keys::HistoryWindowIsVisible));

    // The stored graph kind is 1 this time, yet a latency target must still open on connection
    // quality, where the segment bar type does not apply.
    const auto latency = makeTarget(true, {{Keys::HistoryGraphWhat, 1}});
    KTHistoryWindowController &quality = openWindow(latency);
    EXPECT_EQ(quality.historyGraph()->graphWhat(), KTHistoryGraph::ConnectionQuality);
    EXPECT_TRUE(quality.segmentBarType()->isHidden());
}

TEST_F(HistoryWindowControllerTest, FetchRunsOffTheMainThreadBehindTheWaitingOverlay)
{
    const auto target = makeTarget();
    BlockedFetch blocked;
    // Built directly with the blocked host, so the test regains control while the first fetch is
    // still waiting.
    KTHistoryWindowController window(target, blockedHost(blocked));
    window.window()->show();
    // Waiting for the call count ensures the worker is inside the fetch before anything about the
    // running state is checked.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return blocked.calls.load() == 1; }));
    EXPECT_FALSE(blocked.onMainThread.load());
    // The interface keeps running while the store is read.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    // Runs the event loop for 400 ms while the fetch is held. About 20 ticks would be ideal;
    // asking for 5 leaves room for a slow machine, whereas a read on the main thread would give
    // none.
    TestSupport::spin(400);
    EXPECT_GE(ticks, 5);
    EXPECT_TRUE(window.isFetching());
    EXPECT_TRUE(window.historyGraph()->isUpdating());
    EXPECT_TRUE(window.waitingOverlay()->isVisible());
    EXPECT_TRUE(window.waitingOverlay()->isSpinning());
    blocked.letGo();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return window.completedFetches() == 1; }));
    EXPECT_FALSE(window.waitingOverlay()->isVisible());
    EXPECT_FALSE(window.historyGraph()->isUpdating());
    // The render time includes the wait for the store, not only the drawing: the fetch was held
    // for about 0.4 s, and 0.35 allows for timer tolerance.
    EXPECT_GE(window.graphRenderTime(), 0.35);
}

TEST_F(HistoryWindowControllerTest, AFetchThatFinishesWhileQuittingHoldsTheLockDoesNotHang)
{
    const auto target = makeTarget();
    BlockedFetch blocked;
    KTHistoryWindowController window(target, blockedHost(blocked));
    window.window()->show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return blocked.calls.load() == 1; })) << "the fetch started";
    // Quit takes the drawing lock for good; then the fetch lands, and the
    // window's own choices change, on the same (main) thread.
    window.grabDrawingLock();
    // Released only after the lock is taken, so that the result must arrive while the lock is
    // held.
    blocked.letGo();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return window.completedFetches() == 1; }))
        << "the fetch's result was handed to the graph without a hang";
    // These setters run on the thread that already holds the drawing lock. If one of them waited
    // for that lock, the test would hang here rather than report a failed expectation.
    window.historyGraph()->setGraphLoD(2);
    window.historyGraph()->setGraphData({});
    window.historyGraph()->setStartDate(QDateTime::currentDateTime());
    // The setters must not release the lock either, as quitting keeps it for good.
    EXPECT_TRUE(window.historyGraph()->isLockGrabbed());
}

TEST_F(HistoryWindowControllerTest, QuickFetchesNeverShowTheOverlayAndStaleOnesAreDropped)
{
    const auto target = makeTarget();
    KTHistoryWindowController &window = openWindow(target);
    const int before = window.completedFetches();
    // Two refreshes at once: only the newer result is drawn.
    window.updateGraph(false);
    // Called before the event loop runs again, so the first request is already outdated when its
    // result arrives, and the completed count rises by one, not two.
    window.updateGraph(false);
    ASSERT_TRUE(waitForFetch(window, before + 1));
    // Gives a late result from the first request time to show up; without this pause the equality
    // below could pass too early.
    TestSupport::spin(50);
    EXPECT_EQ(window.completedFetches(), before + 1);
    EXPECT_FALSE(window.waitingOverlay()->isVisible());
}

TEST_F(HistoryWindowControllerTest, AutomaticRefreshRefusedAfterASlowRender)
{
    const auto target = makeTarget();
    KTHistoryWindowController &window = openWindow(target);
    // Sets a long render time directly instead of making the test wait through one.
    window.setGraphRenderTime(12.0);
    const int before = window.completedFetches();
    {
        // The capture is confined to this block, so only messages from the automatic refresh are
        // examined.
        LogCapture log;
        window.updateGraph(true);
        EXPECT_TRUE(log.contains(QStringLiteral(
            "History auto-refresh disabled for 'Home Router'; excessively long render time (12.000000 s)")));
    }
    // A refused refresh must not start a fetch at all, which is why this is checked at once
    // without waiting.
    EXPECT_FALSE(window.isFetching());
    // A manual refresh renders again; a fast render lets the automatic ones through.
    window.updateGraph(false);
    ASSERT_TRUE(waitForFetch(window, before + 1));
    // The manual refresh replaces the 12 seconds with its own measured time, and this is what lets
    // the next automatic one run.
    EXPECT_LT(window.graphRenderTime(), 10.0);
    window.updateGraph(true);
    EXPECT_TRUE(waitForFetch(window, before + 2));

    // The store's finished 5-minute bucket asks this target's window (and no other) for a refresh.
    NotificationCenter::defaultCenter().post(UsageKeys::HistoryFineGrainedTipNotification, nullptr,
                                             {{TargetKeys::TargetUuid, QStringLiteral("00000000-0000-4000-8000-000000000000")}});
    // A refresh that does not happen gives no signal to wait for, so the loop runs briefly before
    // the count is compared.
    TestSupport::spin(50);
    EXPECT_EQ(window.completedFetches(), before + 2);
    NotificationCenter::defaultCenter().post(UsageKeys::HistoryFineGrainedTipNotification, nullptr,
                                             {{TargetKeys::TargetUuid, uuid}});
    EXPECT_TRUE(waitForFetch(window, before + 3));
}

TEST_F(HistoryWindowControllerTest, ResizingHidesBothPanelsUntilTheNextHover)
{
    const auto target = makeTarget();
    KTHistoryWindowController &window = openWindow(target);
    EXPECT_TRUE(window.historyGraph()->headerOverlay()->isVisible());
    window.window()->resize(900, 500);
    // Lets the resize and its follow-up events be handled before the panels are examined.
    TestSupport::spin(20);
    EXPECT_FALSE(window.historyGraph()->headerOverlay()->isVisible());
    EXPECT_FALSE(window.historyGraph()->detailOverlay()->isVisible());
    EXPECT_EQ(window.historyGraph()->graphAreaRect().width(), window.historyGraph()->width() - 56 - 20);
    // Hiding the detail panel is what brings the header back; the resize alone leaves both hidden.
    window.historyGraph()->hideDetailOverlay();
    EXPECT_TRUE(window.historyGraph()->headerOverlay()->isVisible());
    // The header slides back at the new width.
    EXPECT_EQ(ViewAnimator::targetGeometry(window.historyGraph()->headerOverlay()).width(),
              window.historyGraph()->width() - 56);
}

TEST_F(HistoryWindowControllerTest, CustomDatesSheet)
{
    const auto target = makeTarget();
    KTHistoryWindowController &window = openWindow(target);
    KTHistoryGraph *graph = window.historyGraph();
    // Copied before the sheet opens, as the reference values that Cancel must leave untouched.
    const QDateTime oldStart = graph->startDate(), oldEnd = graph->endDate();

    // Choosing the custom period opens the sheet with the graph's dates; Cancel changes nothing.
    window.popupPeriod()->setCurrentIndex(HistoryPeriods::Custom);
    graph->setGraphPeriod(HistoryPeriods::Custom);
    // Calls the selection handler directly, after popup and graph both hold the custom period, as
    // it would find them after a user's choice.
    window.popupSelected(window.popupPeriod());
    // The sheet may appear only after the event loop has run, so the test waits for it instead of
    // reading the pointer at once.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return window.customDatesWindowController() != nullptr; }));
    KTHistoryCustomDatesWindowController *sheet = window.customDatesWindowController();
    EXPECT_TRUE(sheet->window()->isVisible());
    EXPECT_EQ(sheet->startDate(), oldStart.toLocalTime());
    EXPECT_EQ(sheet->endDate(), oldEnd.toLocalTime());
    sheet->cancelButton()->click();
    TestSupport::spin(20);
    EXPECT_EQ(graph->startDate(), oldStart);
    EXPECT_EQ(graph->endDate(), oldEnd);
    // After Cancel the title still names the earlier period although the popup was moved to the
    // custom one.
    EXPECT_EQ(window.periodString(), QStringLiteral("Last 6 Hours"));

    // A level chosen while the custom period is on opens the sheet again.
    window.popupSelected(window.popupLevelOfDetail());
    // Reopening creates another controller, so the test waits for the pointer to change and then
    // drops the old one, which must not be used any more.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return window.customDatesWindowController() != sheet; }));
    sheet = window.customDatesWindowController();
    // The start never lies after the end.
    const QDateTime start = local(QStringLiteral("2024-06-01 00:00:00"));
    const QDateTime end = local(QStringLiteral("2024-06-04 12:00:00"));
    // The end is set first because it limits the start. A start two days later, 6 June 12:00, is
    // then pulled back to 4 June 12:00.
    sheet->endDatePicker()->setDateTime(end);
    sheet->startDatePicker()->setDateTime(end.addDays(2));
    EXPECT_EQ(sheet->startDate(), end);
    sheet->startDatePicker()->setDateTime(start);
    // Taken right before OK, so the wait below is for the fetch that accepting the dates starts.
    const int before = window.completedFetches();
    sheet->okButton()->click();
    ASSERT_TRUE(waitForFetch(window, before + 1));
    EXPECT_EQ(graph->startDate(), start);
    EXPECT_EQ(graph->endDate(), end);
    // From 1 June 00:00 to 4 June 12:00 is 3.5 days or 302400 s, between 172800 and 604800, hence
    // levels 2 to 3. The outer parentheses keep the macro from splitting the braces at the comma.
    EXPECT_EQ(window.allowedLevels(), (HistoryPeriods::LevelRange{2, 3}));
    EXPECT_EQ(window.periodString(), window.customDateAsString(start, end));
    EXPECT_EQ(graph->textHeaderPeriod()->text(), window.periodString());
    // The chosen start is stored as well, not only shown in the graph.
    EXPECT_EQ(target->configuration()->value(Keys::HistoryGraphStartDate).toDateTime(), start);
}

TEST_F(HistoryWindowControllerTest, UsagePeriodTakesTheUsageMonitorsRange)
{
    const QDateTime from = local(QStringLiteral("2024-05-15 06:00:00"));
    const QDateTime to = local(QStringLiteral("2024-06-15 06:00:00"));
    KTHistoryWindowController::Host host;
    host.usageDateRange = [&] { return std::optional<std::pair<QDateTime, QDateTime>>({from, to}); };
    const auto target = makeTarget(false, {{Keys::HistoryGraphPeriod, HistoryPeriods::UsagePeriod}});
    KTHistoryWindowController &window = openWindow(target, host);
    // The dates are taken over exactly, including the 06:00 time of day, instead of the calendar
    // month that datesForPeriod() gives for this period.
    EXPECT_EQ(window.historyGraph()->startDate(), from);
    EXPECT_EQ(window.historyGraph()->endDate(), to);
    EXPECT_EQ(window.periodString(), QStringLiteral("Usage Period"));
    // 15 May 06:00 to 15 June 06:00 is 31 days, 2678400 s. This is above the 30-day limit, so
    // levels 3 to 4 are allowed.
    EXPECT_EQ(window.historyGraph()->graphLoD(), 3);
}
} // namespace

namespace {
TEST_F(HistoryWindowControllerTest, AWindowFollowsItsTargetAcrossAConfigurationReload)
{
    TargetListApp app;
    // Installed before the window opens, so that lookups of the current target find this list.
    AppControllerInterface::setCurrent(&app);
    const auto before = makeTarget(false, {{Keys::HistoryGraphPeriod, HistoryPeriods::Today}});
    app.targets = {before};
    KTHistoryWindowController &window = openWindow(before);
    EXPECT_EQ(window.historyGraph()->monitoredTarget(), before);
    // The reload builds a new target from the saved record.
    const auto after = makeTarget(false, before->configuration()->toMap());
    after->name = QStringLiteral("Renamed");
    // From here the list holds only the new object, while the window still refers to the old one
    // until its next refresh.
    app.targets = {after};
    const int fetches = window.completedFetches();
    // The refresh is the point at which the window picks up the replacement target.
    window.updateGraph(true);
    ASSERT_TRUE(waitForFetch(window, fetches + 1));
    // Compares shared pointers, so an equal but separate target would not pass: graph and
    // controller must both hold the new object.
    EXPECT_EQ(window.historyGraph()->monitoredTarget(), after);
    EXPECT_EQ(window.monitoredTarget(), after);
    EXPECT_EQ(window.window()->windowTitle(), QStringLiteral("History for Renamed"));
    // The period survives because the new target was built from the old configuration's map.
    EXPECT_EQ(window.periodString(), QStringLiteral("Today"));
    // The app object lives on this test's stack, so the global pointer must be cleared before it
    // goes out of scope or later tests would reach a destroyed object.
    AppControllerInterface::setCurrent(nullptr);
}
} // namespace
