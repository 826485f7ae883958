/*
 * Drives the application controller through the life of its main window and tray item. Each test
 * starts the controller on a list of target settings, with the tray present or absent, then acts
 * on it through direct calls, tray clicks and posted notifications. Settings that decide how the
 * window is made, such as the pinned flag, have to be stored before the start. Hiding, forced
 * hiding and rebuilding the tray row show their result at once, while the tray item, a reload and
 * a reopened window arrive later and are waited for.
 */
#include "AppController.h"
#include "AppServices.h"
#include "AttachedWindow.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "KTCollectionViewController.h"
#include "LogCapture.h"
#include "MonitoredTargetFactory.h"
#include "NotificationCenter.h"
#include "ScriptedAppFixture.h"
#include "StatusItemPlaceholderView.h"
#include "StatusItemSuperview.h"
#include "StatusItemView.h"
#include "TrayStatusItem.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

namespace {
// The settings of one local target, with inTray stored as 1 or 0. View mode 0 with the mini graph
// off gives a view 70 wide, and the row widths expected below are sums built on that number: two
// such targets make 140.
QVariantMap trayTarget(const QString &name, const QString &uuid, bool inTray = true)
{
    return {{Keys::TargetType, QStringLiteral("local")}, {Keys::TargetDescription, name},
            {Keys::TargetUuid, uuid},                    {Keys::TargetEnabled, true},
            {Keys::ViewMode, qint64(0)},                 {Keys::ShowInMenubar, inTray ? 1 : 0},
            {Keys::MenuBarMiniGraphEnabled, 0}}; // 70-point views
}

// The targets behind the row's views, in the row's order. A member view that is not a
// StatusItemView is skipped, so the list can be shorter than the row.
QList<std::shared_ptr<MonitoredTarget>> viewTargets(StatusItemSuperview *row)
{
    QList<std::shared_ptr<MonitoredTarget>> list;
    for (StatusItemMemberView *view : row->statusItemViews())
        if (auto *target = qobject_cast<StatusItemView *>(view))
            list.append(target->monitoredTarget());
    return list;
}
} // namespace

// The application controller's tray item and main window, with the tray
// simulated present or absent.
class AttachedWindowControlTest : public ScriptedAppFixture
{
protected:
    // Every setting that a test in this class writes through Configuration::set is in this list,
    // next to the target list and the first-setup flag.
    AttachedWindowControlTest()
        : ScriptedAppFixture({Keys::ConfigurationTargets, Keys::HasSetPreferences, Keys::MainWindowIsPinned,
                              Keys::GraphLayout, Keys::GraphLayoutGridWidth, Keys::UsageMonitorEnabled,
                              Keys::UsageMonitorShowInMenuBar, Keys::InternetGatewayTargetUuid})
    {
    }
    // The tray item need not exist yet when start() returns. Tests wait here before they use
    // statusItem() or statusItemSuperView(), and assert the result so that they stop instead of
    // calling through a null item.
    bool waitForTrayItem()
    {
        return TestSupport::waitUntil([&] { return controller->statusItem() != nullptr; }, 2000);
    }
};

TEST_F(AttachedWindowControlTest, AClickShowsTheBubbleAgainAClickHidesItAndTheSameWindowComesBack)
{
    // The second argument says whether the desktop has a tray.
    start({trayTarget(QStringLiteral("A"), QStringLiteral("UUID-A"))}, true);
    EXPECT_EQ(controller->attachedWindow(), nullptr) << "not pinned: no window until the first click";
    const QPointF point(400, 22);
    controller->toggleAttachedWindowAtPoint(point);
    AttachedWindow *window = controller->attachedWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isPinned());
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(window->point(), point);
    // The gap between the point and the arrow's tip. The window's frame includes the arrow, so the
    // top edge checked next is 22 + 3 = 25.
    EXPECT_EQ(window->distance(), 3.0);
    EXPECT_EQ(window->view(), controller->mainViewController()->view());
    // The arrow's tip 3 points below the point: the window's top edge is 13 below it.
    EXPECT_EQ(window->geometry().top(), 22 + 3);
    // Grid layout of 600-point columns: one column and the margins.
    EXPECT_EQ(window->width(), 604);
    // The content is exactly one column; the 4 extra points of the window are its margins, 2 on
    // each side.
    EXPECT_EQ(window->view()->width(), 600);

    controller->toggleAttachedWindowAtPoint(point);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(controller->attachedWindow(), window) << "hidden, kept";
    controller->toggleAttachedWindowAtPoint(point);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(controller->attachedWindow(), window) << "shown again without recreating";

    // An ordinary hide request has the same effect as the second click: the window object stays
    // and can be shown again.
    NotificationCenter::defaultCenter().post(Keys::HideAttachedWindowNotification);
    EXPECT_FALSE(window->isVisible());

    controller->toggleAttachedWindowAtPoint(point);
    ASSERT_TRUE(waitForTrayItem());
    // The item is clicked first, so that the unpressed look checked below is not that of an item
    // nobody touched.
    controller->statusItemSuperView()->click();
    // The loss of focus is delivered by a direct call, so the outcome does not hang on how the
    // window system moves the focus.
    controller->windowDidResignKey(window);
    EXPECT_FALSE(window->isVisible()) << "losing key status hides the bubble";
    EXPECT_FALSE(controller->statusItemSuperView()->isClicked()) << "and the tray item looks unpressed";

    controller->toggleAttachedWindowAtPoint(point);
    // A QPointer turns null when its object is destroyed. The plain pointer would dangle after the
    // forced hide and must not be used from there on.
    const QPointer<AttachedWindow> dropped(window);
    NotificationCenter::defaultCenter().post(Keys::ForceHideAttachedWindowNotification);
    EXPECT_EQ(controller->attachedWindow(), nullptr);
    // deleteLater() only queues the deletion. Delivering the DeferredDelete events by hand carries
    // it out here, without running an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dropped.isNull()) << "a forced hide drops the window";
    EXPECT_FALSE(controller->mainViewController()->view() == nullptr) << "the content outlives its window";
}

TEST_F(AttachedWindowControlTest, APinnedWindowStaysOpenUntilForcedAndReopensPinned)
{
    // Stored before start(), because the controller opens a pinned window while it starts, with no
    // click.
    Configuration::set(Keys::MainWindowIsPinned, true);
    start({trayTarget(QStringLiteral("A"), QStringLiteral("UUID-A"))}, true);
    AttachedWindow *window = controller->attachedWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible()) << "a pinned window shows at the start";
    EXPECT_TRUE(window->isPinned());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvane 5"));
    EXPECT_FALSE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->width(), 600) << "no bubble margins when pinned";
    EXPECT_TRUE(controller->isMainWindowPinned());

    NotificationCenter::defaultCenter().post(Keys::HideAttachedWindowNotification);
    // Neither the ordinary hide request nor the loss of focus may close a pinned window; both are
    // sent before the one check.
    controller->windowDidResignKey(window);
    EXPECT_TRUE(window->isVisible());

    // Closed from its title bar, the pinned window comes back with the next click on the tray item.
    window->close();
    ASSERT_TRUE(waitForTrayItem());
    // This goes through the tray item itself and not through toggleAttachedWindowAtPoint(), and
    // the window may show only after some event processing, hence the wait. The same window object
    // is expected back, so closing it must not have destroyed it.
    controller->statusItem()->activate();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return window->isVisible(); }, 1000));
    EXPECT_FALSE(controller->statusItemSuperView()->isClicked()) << "a pinned window leaves the item unpressed";

    // Reopening takes two steps: the old window is dropped before post() returns, and the new one
    // is made later. The pointer held so far is not used after this line.
    NotificationCenter::defaultCenter().post(Keys::ReopenAttachedWindowIfPinned);
    EXPECT_EQ(controller->attachedWindow(), nullptr);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller->attachedWindow() != nullptr; }, 1000));
    EXPECT_TRUE(controller->attachedWindow()->isPinned());
    EXPECT_TRUE(controller->attachedWindow()->isVisible());

    // With a tray present even a pinned window yields to the forced hide, and nothing replaces it.
    // The next test shows the opposite without a tray.
    NotificationCenter::defaultCenter().post(Keys::ForceHideAttachedWindowNotification);
    EXPECT_EQ(controller->attachedWindow(), nullptr);
}

TEST_F(AttachedWindowControlTest, WithoutATrayTheMainWindowOpensPinnedAndSaysWhy)
{
    start({trayTarget(QStringLiteral("A"), QStringLiteral("UUID-A"))}, false);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Corvane: the desktop has no system tray; the main window opens as a pinned window instead")));
    ASSERT_NE(controller->attachedWindow(), nullptr);
    EXPECT_TRUE(controller->attachedWindow()->isPinned());
    EXPECT_TRUE(controller->attachedWindow()->isVisible());
    EXPECT_FALSE(Configuration::getBool(Keys::MainWindowIsPinned)) << "the user's choice is not overwritten";

    // Unpinning would leave nothing to bring the window back: it comes back pinned.
    NotificationCenter::defaultCenter().post(Keys::ForceHideAttachedWindowNotification);
    // The replacement exists as soon as post() returns, so there is no wait here, unlike the
    // reopening in the previous test.
    ASSERT_NE(controller->attachedWindow(), nullptr);
    EXPECT_TRUE(controller->attachedWindow()->isPinned());
}

// The row has to be compared by target identity and order. A check of the number of views alone
// would miss one target taking another's place, or new objects made from unchanged settings.
TEST_F(AttachedWindowControlTest, TheTrayItemFollowsTheOrderedTargetsNotOnlyTheirCount)
{
    start({trayTarget(QStringLiteral("A"), QStringLiteral("UUID-A")),
           trayTarget(QStringLiteral("B"), QStringLiteral("UUID-B")),
           trayTarget(QStringLiteral("C"), QStringLiteral("UUID-C"), false)},
          true);
    ASSERT_TRUE(waitForTrayItem());
    // The same row object serves the whole test; rebuilding changes its member views, not the row.
    StatusItemSuperview *row = controller->statusItemSuperView();
    // A copy of the list with its own shared pointers, so the first target objects stay alive and
    // comparable after the controller has replaced its own.
    auto targets = controller->monitoredTargets();
    EXPECT_EQ(viewTargets(row), (QList<std::shared_ptr<MonitoredTarget>>{targets.at(0), targets.at(1)}));
    // Two views of 70; C is not shown in the tray and adds nothing.
    EXPECT_EQ(row->width(), 140);

    // A soft reload keeps the objects: the same views stay.
    const QList<StatusItemMemberView *> before = row->statusItemViews();
    controller->buildStatusItem();
    EXPECT_EQ(row->statusItemViews(), before);

    // B leaves the tray and C joins it: the same count, other targets.
    targets.at(1)->configuration()->setValue(Keys::ShowInMenubar, 0);
    targets.at(2)->configuration()->setValue(Keys::ShowInMenubar, 1);
    controller->buildStatusItem();
    EXPECT_EQ(viewTargets(row), (QList<std::shared_ptr<MonitoredTarget>>{targets.at(0), targets.at(2)}));

    // A change of a view's look (its mini graph) rebuilds it too.
    targets.at(0)->configuration()->setValue(Keys::MenuBarMiniGraphEnabled, 1);
    controller->buildStatusItem();
    EXPECT_EQ(row->statusItemViews().first()->width(), 110) << "70 and twice 20 for the default graph width";

    // A full reload with the same list builds new target objects: new views follow them.
    NotificationCenter::defaultCenter().post(Keys::PreferencesChangedNotification);
    // Targets are compared by address. The old object is still held by this test, so a new one
    // cannot have been given the same address and be mistaken for it.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller->monitoredTargets().at(0) != targets.at(0); }, 2000));
    const std::weak_ptr<MonitoredTarget> oldA = targets.at(0);
    // The test's own shared pointers have to go first; while they exist the weak pointer could
    // never expire.
    targets.clear();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return viewTargets(row).value(0) == controller->monitoredTargets().at(0); }, 2000));
    // Expiry proves that neither the controller nor a tray view still holds the old target.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return oldA.expired(); }, 2000)) << "the old target is released";

    // No target in the tray: the placeholder keeps the program reachable.
    for (const auto &target : controller->monitoredTargets())
        target->configuration()->setValue(Keys::ShowInMenubar, 0);
    controller->buildStatusItem();
    // The placeholder counts as a member view, so a row without targets has size 1, not 0.
    ASSERT_EQ(row->statusItemViews().size(), 1);
    EXPECT_EQ(row->statusItemViews().at(0), static_cast<StatusItemMemberView *>(controller->statusItem()->placeholderView()));
    EXPECT_EQ(controller->statusItem()->toolTip(), QStringLiteral("Corvane"));
}

TEST_F(AttachedWindowControlTest, TheUsageViewStandsBeforeTheUsageMonitorTargetsViewAndShowsItsFigures)
{
    Configuration::set(Keys::UsageMonitorEnabled, 1);
    Configuration::set(Keys::UsageMonitorShowInMenuBar, true);
    Configuration::set(Keys::InternetGatewayTargetUuid, QStringLiteral("UUID-GW"));
    start({trayTarget(QStringLiteral("A"), QStringLiteral("UUID-A")),
           trayTarget(QStringLiteral("Gateway"), QStringLiteral("UUID-GW"))},
          true);
    ASSERT_TRUE(waitForTrayItem());
    StatusItemSuperview *row = controller->statusItemSuperView();
    const QList<StatusItemMemberView *> views = row->statusItemViews();
    // The order is A, the usage view, Gateway.
    ASSERT_EQ(views.size(), 3);
    EXPECT_EQ(views.at(1), static_cast<StatusItemMemberView *>(controller->statusItemUsageView()));
    EXPECT_TRUE(controller->hasStatusItemUsageView());
    // The usage view belongs to the target whose identifier is stored as the internet gateway,
    // here the second in the list.
    EXPECT_EQ(controller->statusItemUsageView()->monitoredTarget(), controller->monitoredTargets().at(1));
    EXPECT_EQ(views.at(1)->x(), 70);
    // 70 for A, 50 for the usage view and 70 for Gateway. The usage view therefore starts at x =
    // 70, right after A.
    EXPECT_EQ(row->width(), 190);

    controller->setStatusItemUsage(QStringLiteral("12.3 GB"), true, false);
    // The tool tip may follow the new figures with a delay, so it is polled for up to a second.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return controller->statusItem()->toolTip().contains(QStringLiteral("Usage: 12.3 GB")); }, 1000));
    EXPECT_TRUE(controller->statusItemUsageView()->isInitialised());

    // The usage view goes with the setting.
    Configuration::set(Keys::UsageMonitorShowInMenuBar, false);
    controller->buildStatusItem();
    EXPECT_EQ(row->statusItemViews().size(), 2);
    EXPECT_FALSE(controller->hasStatusItemUsageView());
}

// The window's width and its resize steps follow the tiles' grid: only
// "GraphLayout" 1 has columns; every other value is the list.
TEST_F(AttachedWindowControlTest, WidthAndResizeStepsAgreeWithTheGridOnEveryLayoutValue)
{
    // Pinned, so that the window is there after start() and its width equals the content's,
    // without bubble margins to subtract.
    Configuration::set(Keys::MainWindowIsPinned, true);
    Configuration::set(Keys::GraphLayoutGridWidth, qint64(0)); // 350-point columns
    start({trayTarget(QStringLiteral("A"), QStringLiteral("UUID-A"))}, true);
    AttachedWindow *window = controller->attachedWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isPinned());
    KTCollectionViewController *main = controller->mainViewController();

    // In the grid a width of 1100 holds three whole columns of 350, as 1100 / 350 is 3.14, and
    // becomes 1050. In the list it becomes the fixed 600 and resizes by single points. The values
    // -1 and 7 show that unknown layouts count as the list.
    const struct {
        QVariant layout;
        int width;      // after quantising a 1100-point window
        int increment;  // horizontal resize step
    } cases[] = {
        {qint64(1), 1050, 350}, // three whole columns
        {qint64(0), 600, 1},    {qint64(2), 600, 1}, {qint64(-1), 600, 1}, {qint64(7), 600, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.layout.toString().toStdString());
        Configuration::set(Keys::GraphLayout, c.layout);
        const bool grid = c.layout.toLongLong() == 1;
        EXPECT_EQ(main->graphLayoutWidth(), grid ? 350u : 0u);
        // Each round starts again from 1100, since the previous case has left the window at its
        // quantised width.
        window->resize(1100, window->height());
        controller->quantizeMainWindowWidth();
        EXPECT_EQ(window->width(), c.width);
        main->viewWillAppear();
        // Only the width moves in column steps; the height changes by single points.
        EXPECT_EQ(window->sizeIncrement(), QSize(c.increment, 1));
        EXPECT_EQ(window->baseSize(), QSize(0, 0)) << "pinned: the content fills the window";
    }

    // Wider columns: the step follows "GraphLayoutGridWidth".
    Configuration::set(Keys::GraphLayout, qint64(1));
    Configuration::set(Keys::GraphLayoutGridWidth, qint64(2));
    main->viewWillAppear();
    // A stored 2 gives columns of 700, as a stored 0 gave 350; tests that set no grid width get
    // 600.
    EXPECT_EQ(window->sizeIncrement(), QSize(700, 1));
}

TEST_F(AttachedWindowControlTest, AWindowMadeForTheBubbleResizesByColumnsAroundItsMargins)
{
    Configuration::set(Keys::GraphLayout, qint64(1));
    start({trayTarget(QStringLiteral("A"), QStringLiteral("UUID-A"))}, true);
    controller->toggleAttachedWindowAtPoint(QPointF(400, 22));
    AttachedWindow *window = controller->attachedWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->sizeIncrement(), QSize(600, 1));
    // Qt resizes a window to the base size plus a whole number of increments. With a base of 4 and
    // a step of 600 the widths are 604, 1204 and so on, so the content always holds whole columns.
    // Without the base the margins would be taken out of the columns.
    EXPECT_EQ(window->baseSize(), QSize(window->width() - window->view()->width(), 0));
    EXPECT_EQ(window->baseSize().width(), 4) << "the bubble's side margins";
}
