/*
 * Runs a real AppController against scripted targets and checks what its event handlers do to the
 * targets, timers, windows, stored configuration and log. The fixture puts substitutes behind the
 * global factories and clears stored settings; start() then writes target records and launches the
 * controller, since the launch reads them. A test next posts a notification, clicks a button or
 * sends a logind signal, and turns the event loop until the effect shows. Configuration, the
 * notification centre and the service providers are process-wide, so what a test installs has to
 * be undone. The tests without the fixture call static helpers for edit keys, display detection,
 * the open files limit and the review prompt.
 */
#include "AboutController.h"
#include "AppController.h"
#include "AppServices.h"
#include "AppStoreReview.h"
#include "ConfigStatePopup.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "CorvaneApplication.h"
#include "FakeLogind.h"
#include "KTCollectionViewController.h"
#include "KTMetadataController.h"
#include "KTReachability.h"
#include "KeyValueStore.h"
#include "LogCapture.h"
#include "MonitoredTargetFactory.h"
#include "MonitoredTargetServices.h"
#include "NotificationCenter.h"
#include "PrivateBus.h"
#include "PropertyList.h"
#include "ScriptedCounterTarget.h"
#include "ScriptedHistory.h"
#include "SleepWakeMonitor.h"
#include "TargetKeys.h"
#include "VQApplication.h"

#include <QApplication>
#include <sys/resource.h>
#include <QDateTime>
#include <QFile>
#include <QTextBrowser>
#include <QHostInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {
// Builds one target record as it is kept under ConfigurationTargets. The UUID is what the reload
// tests vary to make a target another one, and the name ends up in the scripted log rows, as in
// "Scripted: state 3 A". The type must be registered with the factory if a controller is to build
// the target.
QVariantMap localTarget(const QString &name, const QString &uuid, const QString &type = QStringLiteral("local"))
{
    return {{Keys::TargetType, type},         {Keys::TargetDescription, name},  {Keys::TargetUuid, uuid},
            {Keys::TargetEnabled, true},      {Keys::ViewMode, qint64(0)},      {TargetKeys::LoggingEnabled, true}};
}

// Finds message boxes through the application's top-level widgets, because the controller's boxes
// are not reachable otherwise here. The visibility check leaves out a box that was answered but
// not yet deleted.
QList<QMessageBox *> visibleAlerts()
{
    QList<QMessageBox *> boxes;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            boxes.append(box);
    return boxes;
}

// Compares the whole label, so a changed wording or an added mnemonic gives null. The callers
// click the result directly, so the text they pass has to be exactly what the box shows.
QPushButton *buttonNamed(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons())
        if (button->text() == text)
            return qobject_cast<QPushButton *>(button);
    return nullptr;
}
} // namespace

// The application controller's event handlers, with a scripted "local" kind
// whose data log writes its state rows to the system log.
class EventRoutingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No real logind: sleep and wake come from a fake one where a test wants them.
        qputenv("CORVANE_SYSTEM_BUS_ADDRESS", QByteArray("unix:path=/nonexistent/corvane-test-bus"));
        // Supplies a null UPnP controller, so the results do not depend on a router in the
        // network.
        AppServices::setUpnpControllerProvider([]() -> UPnPController * { return nullptr; });
        // Both kinds have to be registered before start(), because the controller's targets are
        // made from these factories. Both give the same scripted class, so "local" and "snmp"
        // differ here by their configuration alone.
        MonitoredTargetFactory::registerKind(QStringLiteral("local"), [] { return std::make_unique<ScriptedCounterTarget>(); });
        MonitoredTargetFactory::registerKind(QStringLiteral("snmp"), [] { return std::make_unique<ScriptedCounterTarget>(); });
        // The history gets the target's description, which lets a test tell from a log row which
        // target it was written for.
        MonitoredTargetServices::setBandwidthHistoryMaker([](MonitoredTarget &target) {
            return std::make_shared<ScriptedHistory>(target.configuration()->stringValue(Keys::TargetDescription));
        });
        // Configuration outlives a single test, so the keys are overwritten with invalid values;
        // otherwise targets or a preferences flag left by the previous test would decide how the
        // next launch goes.
        for (const QString &key : {Keys::ConfigurationTargets, Keys::HasSetPreferences, Keys::InstanceId,
                                   Keys::InternetGatewayTargetUuid, Keys::ConfigurationVersion})
            Configuration::set(key, QVariant());
        // Device offers are read at launch, so entries left in the store file would bring up
        // alerts in tests that expect none.
        QFile::remove(KeyValueStore::defaultPath());
    }
    void TearDown() override
    {
        // The controller goes first, while the kinds, the history maker and the services it was
        // built with are still in place.
        controller.reset();
        // Message boxes, popups and about windows are top-level widgets that may still exist here,
        // and one left visible would be counted by visibleAlerts() in the next test.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(widget) || qobject_cast<ConfigStatePopup *>(widget) ||
                qobject_cast<AboutController *>(widget))
                widget->deleteLater();
        // deleteLater() needs a running event loop, so the loop turns before the factories are
        // withdrawn.
        TestSupport::spin(50);
        MonitoredTargetFactory::unregisterKind(QStringLiteral("local"));
        MonitoredTargetFactory::unregisterKind(QStringLiteral("snmp"));
        MonitoredTargetServices::setBandwidthHistoryMaker({});
        AppServices::resetToDefaults();
        qunsetenv("CORVANE_SYSTEM_BUS_ADDRESS");
    }
    // Launches a controller on the given records. The settings are stored before it is
    // constructed, and the two launch steps follow in the order an application start has them. The
    // event loop exit is replaced by an empty function so that the controller cannot end the test
    // run. Passing false for preferencesSet imitates a fresh installation. The final spin lets
    // work queued by the launch run before the test looks at anything.
    void start(const QVariantList &targets, bool preferencesSet = true)
    {
        Configuration::set(Keys::ConfigurationTargets, targets);
        Configuration::set(Keys::HasSetPreferences, preferencesSet);
        controller = std::make_unique<AppController>();
        controller->setEventLoopExit([] {});
        controller->applicationWillFinishLaunching();
        controller->applicationDidFinishLaunching();
        TestSupport::spin(50);
    }
    // Returns the addresses of the target objects for comparison. Equal lists mean the same
    // objects in the same order, so a rebuild is noticed even when the new targets have the same
    // configuration. The pointers own nothing and are compared, not dereferenced.
    static QList<const MonitoredTarget *> identities(const MonitoredTarget::TargetList &targets)
    {
        QList<const MonitoredTarget *> list;
        for (const auto &t : targets)
            list << t.get();
        return list;
    }

    // Declared before the controller, so it is destroyed after it and can still receive what the
    // controller logs while going away.
    LogCapture log;
    std::unique_ptr<AppController> controller;
};

// Checks the decision function directly, then the path from the notification to the rebuilt
// targets. Position and UUID decide: renaming A keeps both targets, while swapping A and B does
// not, although the same two UUIDs are present.
TEST_F(EventRoutingTest, ASoftReloadKeepsTheTargetsOnlyForTheSameTargetsInTheSameOrder)
{
    start({localTarget("A", "UUID-A"), localTarget("B", "UUID-B")});
    const auto before = identities(controller->monitoredTargets());

    const struct {
        QVariantList records;
        bool kept;
    } cases[] = {
        {{localTarget("A renamed", "UUID-A"), localTarget("B", "UUID-B")}, true},
        {{localTarget("B", "UUID-B"), localTarget("A", "UUID-A")}, false},  // same count, other order
        {{localTarget("A", "UUID-A"), localTarget("C", "UUID-C")}, false},  // another target
        {{localTarget("A", "UUID-A")}, false},                              // fewer
    };
    // The records are turned into configurations and compared with the running targets A, B. The
    // function is static and gets both lists as arguments, so the cases do not depend on each
    // other.
    for (const auto &c : cases) {
        QList<ConfigurationTargetRef> configurations;
        for (const QVariant &record : c.records)
            configurations << std::make_shared<ConfigurationTarget>(record.toMap());
        EXPECT_EQ(AppController::softReloadKeepsTargets(controller->monitoredTargets(), configurations), c.kept);
    }

    // Through the notification: reordered records with softReload 1 rebuild the targets.
    Configuration::set(Keys::ConfigurationTargets, QVariantList{localTarget("B", "UUID-B"), localTarget("A", "UUID-A")});
    // Asks for a soft reload although the stored order is now B, A. The rebuild may finish after
    // post() returns, so the test waits for the object addresses to change before it reads the new
    // list.
    NotificationCenter::defaultCenter().post(Keys::PreferencesChangedNotification, nullptr, {{QStringLiteral("softReload"), 1}});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return identities(controller->monitoredTargets()) != before; }, 5000));
    const auto after = controller->monitoredTargets();
    ASSERT_EQ(after.size(), 2);
    // The first target is now B, so the rebuilt list follows the order of the stored records.
    EXPECT_EQ(after.at(0)->configuration()->stringValue(Keys::TargetUuid), QStringLiteral("UUID-B"));
}

// Goes through the four combinations of fresh or configured installation and success or failure. A
// popup appears in the two fresh cases, and a reload with a stored version follows in just one of
// them, fresh with success.
TEST_F(EventRoutingTest, AWizardsResultShowsThePopupAndReloadsOnlyOnAFreshInstallation)
{
    QStringList opened;
    AppServices::setSnmpEnablerOpener([&](const SnmpEnablerRequest &) { opened << QStringLiteral("enabler"); });
    AppServices::setConfigurationAssistantOpener([&](AppController *) { opened << QStringLiteral("assistant"); });

    const struct {
        bool fresh, success;
        int popup; // -1 none, 0 failure, 1 success
    } cases[] = {{true, true, 1}, {true, false, 0}, {false, true, -1}, {false, false, -1}};
    for (const auto &c : cases) {
        start({localTarget("A", "UUID-A")}, !c.fresh);
        Configuration::set(Keys::ConfigurationVersion, QVariant());
        // start() stored false for a fresh case. Clearing the key again makes sure that no value
        // is present when the notification arrives, whatever the launch wrote.
        if (c.fresh)
            Configuration::set(Keys::HasSetPreferences, QVariant());
        const auto before = identities(controller->monitoredTargets());
        NotificationCenter::defaultCenter().post(QStringLiteral("FirstTimeSetupDidFinish"), nullptr,
                                                 {{QStringLiteral("success"), c.success}});
        ConfigStatePopup *popup = controller->configStatePopup();
        // A missing popup is mapped to -1, which keeps "no popup" apart from a popup that reports
        // failure (0).
        EXPECT_EQ(popup ? int(popup->success()) : -1, c.popup) << c.fresh << c.success;
        const bool reloaded = c.fresh && c.success;
        EXPECT_EQ(Configuration::getString(Keys::ConfigurationVersion), reloaded ? QStringLiteral("5.0.0") : QString());
        // A reload is waited for, up to five seconds. Where none may happen there is no event to
        // wait for, so the test gives an unwanted reload 100 ms to show up and then compares the
        // addresses.
        if (reloaded)
            EXPECT_TRUE(TestSupport::waitUntil([&] { return identities(controller->monitoredTargets()) != before; }, 5000));
        else {
            TestSupport::spin(100);
            EXPECT_EQ(identities(controller->monitoredTargets()), before);
        }
        // start() constructs the new controller before the assignment destroys the old one.
        // Without this reset both would exist during construction, and the old one could still
        // hear notifications.
        controller.reset();
    }
    EXPECT_TRUE(opened.isEmpty());

    // Both follow-ups asked for: the enabler path first. Without a shared
    // community the enabler's installation page is the way (none set here).
    start({localTarget("A", "UUID-A")});
    // Sets both flags in one notification. The enabler opener is not called, as there is no page
    // to open, and that must not stop the assistant, so the list holds "assistant" alone.
    NotificationCenter::defaultCenter().post(
        QStringLiteral("ConfigurationAssistantDidFinish"), nullptr,
        {{QStringLiteral("launchSnmpEnabler"), true}, {QStringLiteral("launchConfigurationAssistant"), true}});
    EXPECT_TRUE(log.contains(QStringLiteral("Corvane: no enabler installation page is set (\"EnablerInstallURL\")")));
    EXPECT_EQ(opened, QStringList{QStringLiteral("assistant")});
}

TEST_F(EventRoutingTest, TheConfigurationPopupHidesAfterAClick)
{
    start({});
    controller->showConfigStatePopup(true);
    // The popup deletes itself some time after the click, so a QPointer is used, which turns null
    // at that moment; a plain pointer could not be tested afterwards.
    QPointer<ConfigStatePopup> popup = controller->configStatePopup();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(popup->message().startsWith(QStringLiteral("Corvane is configured")));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers the press before it returns. The controller must have let go of the
    // popup by then, while the widget itself may take up to three seconds to disappear.
    QApplication::sendEvent(popup, &press);
    EXPECT_EQ(controller->configStatePopup(), nullptr);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return popup.isNull(); }, 3000));
}

// Posts the same notification under four conditions and counts the rows with state 3. What matters
// is the change from the target's last recorded status: -1 stands for never reported, 0 for
// unreachable, and the loopback status is something other than 0.
TEST_F(EventRoutingTest, AReachabilityChangeLogsTheStateToEveryBandwidthTargetOnce)
{
    start({localTarget("A", "UUID-A"), localTarget("S", "UUID-S", QStringLiteral("snmp"))});
    const auto targets = controller->monitoredTargets();
    std::unique_ptr<KTReachability> watcher = KTReachability::reachabilityWithHostName(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(watcher);
    // The watcher belongs to the second target, S. The rows are nevertheless expected for A as
    // well, because a return of the connection is logged to all bandwidth targets.
    watcher->setMonitoredTarget(targets.at(1).get());
    const qint64 now = watcher->currentReachabilityStatus();
    ASSERT_NE(now, 0) << "loopback has a route";

    // First report of a target never seen: nothing logged.
    targets.at(1)->setLastReachabilityStatus(-1);
    NotificationCenter::defaultCenter().post(TargetKeys::ReachabilityChangedNotification, watcher.get());
    TestSupport::spin(100);
    EXPECT_FALSE(log.containsSubstring(QStringLiteral("Scripted: state 3")));
    // Nothing was logged, but the status was recorded, and it is the baseline for the next report.
    EXPECT_EQ(targets.at(1)->lastReachabilityStatus(), now);

    // It was unreachable and is back: state 3 to both bandwidth targets, once.
    targets.at(1)->setLastReachabilityStatus(0);
    NotificationCenter::defaultCenter().post(TargetKeys::ReachabilityChangedNotification, watcher.get());
    TestSupport::spin(100);
    EXPECT_EQ(log.count(QStringLiteral("Scripted: state 3 A")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Scripted: state 3 S")), 1);

    // Busy lock: the event is dropped with its log line.
    controller->mainViewController()->monitoredTargetsUpdateLock().lock();
    // Resetting the status to unreachable makes this a change that would be logged if the lock
    // were free. An unchanged count then proves that the event was dropped and not put off.
    targets.at(1)->setLastReachabilityStatus(0);
    NotificationCenter::defaultCenter().post(TargetKeys::ReachabilityChangedNotification, watcher.get());
    controller->mainViewController()->monitoredTargetsUpdateLock().unlock();
    TestSupport::spin(100);
    EXPECT_TRUE(log.contains(QStringLiteral("handleReachabilityChanged: couldn't grab monitoredTargetsUpdateLock")));
    EXPECT_EQ(log.count(QStringLiteral("Scripted: state 3 A")), 1);

    // A watcher of a target this controller does not run changes nothing.
    ScriptedCounterTarget stranger;
    watcher->setMonitoredTarget(&stranger);
    NotificationCenter::defaultCenter().post(TargetKeys::ReachabilityChangedNotification, watcher.get());
    TestSupport::spin(100);
    EXPECT_EQ(log.count(QStringLiteral("Scripted: state 3 A")), 1);
}

// Sends the sleep and wake signals over a private bus and follows them to the timers and to the
// rows with state 9 (sleep) and state 10 (wake).
TEST_F(EventRoutingTest, SleepStopsTheTimersAndWakeRestartsThemThroughLogind)
{
    PrivateBus bus;
    QString error;
    // The fake has to be on the bus before start(), because the controller's monitor starts during
    // launch. The bus is declared first, so it outlives the fake that uses it.
    std::unique_ptr<FakeLogind> fake = FakeLogind::startAsSystemLogind(bus, &error);
    ASSERT_TRUE(fake) << error.toStdString();
    FakeLogind &logind = *fake;
    start({localTarget("A", "UUID-A")});
    ASSERT_TRUE(controller->sleepWakeMonitor() && controller->sleepWakeMonitor()->isStarted());
    KTCollectionViewController *main = controller->mainViewController();
    ASSERT_TRUE(main->isMonitoredTargetsTimerRunning());

    logind.prepareForSleep(true);
    // The signal crosses a bus, so its effect comes later and the log row serves as the mark. The
    // timer is checked right after it without more waiting, so it must be stopped as soon as the
    // row can be seen.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.contains(QStringLiteral("Scripted: state 9 A")); }, 3000));
    EXPECT_FALSE(main->isMonitoredTargetsTimerRunning());

    logind.prepareForSleep(false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.contains(QStringLiteral("Scripted: state 10 A")); }, 3000));
    // On wake the timers may start a little after the row is written, hence the extra second.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return main->isMonitoredTargetsTimerRunning(); }, 1000));
}

// Stores three entries and checks how each is treated: Office is one day old and is offered, Old
// is six days old and is offered but dropped as stale, and Self has this machine's own host name
// and is recognised instead of offered.
TEST_F(EventRoutingTest, DeviceOffersAreShownOneAtATimeStaleEntriesDroppedAndCommunitiesNeverLogged)
{
    const QDateTime now = QDateTime::currentDateTime();
    auto record = [](const QString &name, const QString &address, const QDateTime &updated) -> QVariant {
        QVariantMap map{{Keys::DeviceOfferDeviceName, name},
                        {Keys::DeviceOfferIpAddress, address},
                        {Keys::DeviceOfferSnmpCommunity, QStringLiteral("s3cret-community")}};
        if (updated.isValid())
            map.insert(Keys::DeviceOfferLastUpdated, updated);
        return map;
    };
    KeyValueStore store;
    // Written before start(), because the launch examines the store.
    ASSERT_TRUE(store.setValue(Keys::NewDevices,
                               QVariantMap{{QStringLiteral("Office"), record("Office", "192.0.2.10", now.addDays(-1))},
                                           {QStringLiteral("Old"), record("Old", "192.0.2.11", now.addDays(-6))},
                                           {QStringLiteral("Self"), record(QHostInfo::localHostName(), "192.0.2.12", now)}}));
    start({});
    // Two entries can be offered, yet one alert is up: the second waits for the answer to the
    // first.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return visibleAlerts().size() == 1; }, 3000));
    EXPECT_TRUE(log.contains(QStringLiteral("Found a device that looks like this Mac.")));
    EXPECT_TRUE(log.containsSubstring(QStringLiteral("iCloud New Device entry ('Old') is stale")));
    EXPECT_FALSE(log.containsSubstring(QStringLiteral("s3cret-community")));

    QStringList offered; // in key order: Office ("Not now"), then Old ("Don't ask again")
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(TestSupport::waitUntil([&] { return visibleAlerts().size() == 1; }, 3000)) << i;
        QMessageBox *box = visibleAlerts().first();
        EXPECT_EQ(box->text(), QStringLiteral("Mac discovered"));
        // Takes the text between the first and second apostrophe, which is the device name: a
        // message with 'Office' in it gives Office.
        offered << box->informativeText().section(QLatin1Char('\''), 1, 1);
        // "Not now" on the first, "Don't ask again" on the second.
        buttonNamed(box, i == 0 ? QStringLiteral("Not now") : QStringLiteral("Don't ask again"))->click();
        TestSupport::spin(100);
    }
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Office"), QStringLiteral("Old")}));
    EXPECT_TRUE(visibleAlerts().isEmpty());
    // The controller changed the entries through its own access to the store, so this object is
    // synchronised before the result is read.
    ASSERT_TRUE(store.synchronize());
    // Kept: the entry answered "Not now" unless it was the stale one; the stale one is gone either way.
    const QVariantMap left = store.dictionary(Keys::NewDevices);
    EXPECT_FALSE(left.contains(QStringLiteral("Old")));
    EXPECT_TRUE(left.contains(QStringLiteral("Self")));
    EXPECT_TRUE(left.contains(QStringLiteral("Office"))); // "Not now": offered again next time
    // Examining the store also records when that was done.
    EXPECT_TRUE(Configuration::getObject(QStringLiteral("ICloudLastRefreshTime")).toDateTime().isValid());
}

// Examining the store again while an offer is on screen queues nothing
// twice, and "Yes" opens one "Monitor this Mac" window at a time: the next
// offer waits until the window opened by the last "Yes" has ended.
TEST_F(EventRoutingTest, AnOfferIsQueuedOnceAndYesNeverOpensASecondEnablerWindow)
{
    const QDateTime now = QDateTime::currentDateTime();
    // The entries are one minute old, so staleness plays no part here.
    auto record = [&now](const QString &name, const QString &address) -> QVariant {
        return QVariantMap{{Keys::DeviceOfferDeviceName, name},
                           {Keys::DeviceOfferIpAddress, address},
                           {Keys::DeviceOfferSnmpCommunity, QStringLiteral("lab-community")},
                           {Keys::DeviceOfferLastUpdated, now.addSecs(-60)}};
    };
    KeyValueStore store;
    ASSERT_TRUE(store.setValue(Keys::NewDevices, QVariantMap{{QStringLiteral("Lab"), record("Lab", "192.0.2.20")},
                                                             {QStringLiteral("Office"), record("Office", "192.0.2.21")}}));
    // The requests are kept because each carries the ended callback, which the test calls to play
    // the closing of the window.
    QList<SnmpEnablerRequest> opened;
    int open = 0; // windows opened and not yet ended
    int mostOpen = 0;
    // Stands in for the enabler window. open goes up with every request and mostOpen remembers the
    // highest value, so two windows open at once would leave 2 there even if both ended later.
    AppServices::setSnmpEnablerOpener([&](const SnmpEnablerRequest &request) {
        opened << request;
        mostOpen = std::max(mostOpen, ++open);
    });
    start({});
    QStringList offered;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return visibleAlerts().size() == 1; }, 3000));
    offered << visibleAlerts().first()->informativeText().section(QLatin1Char('\''), 1, 1);
    // The store changes twice more while the first offer is on screen.
    controller->handleICloudStoreDidChange();
    controller->handleICloudStoreDidChange();
    TestSupport::spin(100);
    ASSERT_EQ(visibleAlerts().size(), 1);

    buttonNamed(visibleAlerts().first(), QStringLiteral("Yes"))->click();
    // Checked directly after the click, so the opener has to be called before click() returns. Lab
    // comes first because the map is sorted by key.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().configuration->stringValue(Keys::SnmpHostname), QStringLiteral("192.0.2.20"));
    // The second offer waits while that window is open, so its "Yes" cannot open another.
    EXPECT_FALSE(TestSupport::waitUntil([&] { return !visibleAlerts().isEmpty(); }, 300));
    // The count goes down before ended() is called, because that call lets the next offer proceed
    // and a window opened from it must not be counted together with this one.
    --open;
    opened.first().ended();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return visibleAlerts().size() == 1; }, 3000));
    offered << visibleAlerts().first()->informativeText().section(QLatin1Char('\''), 1, 1);
    buttonNamed(visibleAlerts().first(), QStringLiteral("Yes"))->click();
    ASSERT_EQ(opened.size(), 2);
    --open;
    opened.last().ended();
    // Each Mac was offered once, however often the store was examined.
    EXPECT_FALSE(TestSupport::waitUntil([&] { return !visibleAlerts().isEmpty(); }, 300));
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Lab"), QStringLiteral("Office")}));
    EXPECT_EQ(mostOpen, 1);
    ASSERT_TRUE(store.synchronize());
    // An entry answered with "Yes" leaves the store once its window was opened, unlike one
    // answered with "Not now".
    EXPECT_TRUE(store.dictionary(Keys::NewDevices).isEmpty());

    // A "Monitor this Mac" window opened some other way: no offer comes up
    // meanwhile, and "Yes" on one already showing opens nothing but keeps it.
    bool otherWindowOpen = false;
    // The check reads otherWindowOpen by reference, so the test can open and close the other
    // window by changing the variable.
    AppServices::setSnmpEnablerOpenCheck([&] { return otherWindowOpen; });
    ASSERT_TRUE(store.setValue(Keys::NewDevices, QVariantMap{{QStringLiteral("Den"), record("Den", "192.0.2.22")}}));
    otherWindowOpen = true;
    controller->handleICloudStoreDidChange();
    EXPECT_FALSE(TestSupport::waitUntil([&] { return !visibleAlerts().isEmpty(); }, 300));
    otherWindowOpen = false;
    // Changing the variable notifies nobody, so the store has to be examined again for Den to be
    // offered.
    controller->handleICloudStoreDidChange();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return visibleAlerts().size() == 1; }, 3000));
    otherWindowOpen = true;
    buttonNamed(visibleAlerts().first(), QStringLiteral("Yes"))->click();
    // Still two requests: the other window came up between the offer and the click. Den stays in
    // the store, so the answer is not lost and the offer can return.
    EXPECT_EQ(opened.size(), 2);
    EXPECT_FALSE(TestSupport::waitUntil([&] { return !visibleAlerts().isEmpty(); }, 300));
    ASSERT_TRUE(store.synchronize());
    EXPECT_TRUE(store.dictionary(Keys::NewDevices).contains(QStringLiteral("Den")));
    otherWindowOpen = false;
    controller->handleICloudStoreDidChange();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return visibleAlerts().size() == 1; }, 3000));
    // Den was examined several times by now. The extra time would let a duplicate alert appear if
    // those examinations had queued it more than once.
    TestSupport::spin(200);
    EXPECT_EQ(visibleAlerts().size(), 1) << "offered once, not once per examination";
    buttonNamed(visibleAlerts().first(), QStringLiteral("Yes"))->click();
    EXPECT_EQ(opened.size(), 3);
    // Both earlier windows were counted down, so the third request raises open from 0 to 1 and the
    // maximum stays 1.
    EXPECT_EQ(mostOpen, 1);
}

// Opens the window through the menu and later through showAboutPanel(); both must lead to the same
// object. The version button switches between two texts, so a second click has to bring back the
// first one.
TEST_F(EventRoutingTest, TheAboutWindowTogglesVersionAndBuildAndShowsTheAcknowledgements)
{
    start({});
    controller->menuClicked(AppController::MenuItem::About);
    AboutController *about = controller->aboutController();
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->versionButton()->text(), QStringLiteral("Version 4.0.0 (Mac AppStore)"));
    about->versionButton()->click();
    EXPECT_TRUE(about->versionButton()->text().startsWith(QStringLiteral("Build ")));
    about->versionButton()->click();
    EXPECT_EQ(about->versionButton()->text(), AboutController::versionText());
    EXPECT_TRUE(about->acknowledgementsTextView()->toPlainText().contains(QStringLiteral("Net-SNMP")));
    about->acknowledgementsButton()->click();
    EXPECT_TRUE(about->acknowledgementsWindow()->isVisible());
    about->acknowledgementsWindowOkButton()->click();
    EXPECT_FALSE(about->acknowledgementsWindow()->isVisible());
    // Without a product address, no link is shown.
    EXPECT_TRUE(about->urlText().isEmpty());
    // Asking again raises the same window.
    controller->showAboutPanel();
    EXPECT_EQ(controller->aboutController(), about);
}

// The modifiers must match exactly. Ctrl+X cuts, but Ctrl+Alt+X and Ctrl+X with the keypad flag do
// nothing, and Shift is accepted with Z alone, where it turns undo into redo.
TEST(ApplicationClassTest, EditingKeysMapOnlyWithExactlyCtrlOrCtrlShiftZ)
{
    using A = VQApplication::EditAction;
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        A action;
    } cases[] = {
        {Qt::Key_X, Qt::ControlModifier, A::Cut},
        {Qt::Key_C, Qt::ControlModifier, A::Copy},
        {Qt::Key_V, Qt::ControlModifier, A::Paste},
        {Qt::Key_Z, Qt::ControlModifier, A::Undo},
        {Qt::Key_A, Qt::ControlModifier, A::SelectAll},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, A::Redo},
        {Qt::Key_X, Qt::ControlModifier | Qt::AltModifier, A::None},
        {Qt::Key_X, Qt::ControlModifier | Qt::KeypadModifier, A::None},
        {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, A::None},
        {Qt::Key_X, Qt::NoModifier, A::None},
        {Qt::Key_B, Qt::ControlModifier, A::None},
    };
    for (const auto &c : cases) {
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(VQApplication::editActionForKey(event), c.action) << c.key << " " << int(c.modifiers);
    }
    // The same combination on release gives no action; otherwise one keystroke would act twice.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(VQApplication::editActionForKey(release), A::None);

    // An action reaches a widget that can edit and reports true. A plain QObject has nothing to
    // paste into, so the result is false and the caller can tell that the action was not handled.
    QLineEdit edit(QStringLiteral("corvane"));
    EXPECT_TRUE(VQApplication::sendEditAction(&edit, A::SelectAll));
    EXPECT_EQ(edit.selectedText(), QStringLiteral("corvane"));
    QObject plain;
    EXPECT_FALSE(VQApplication::sendEditAction(&plain, A::Paste));
}

// With no platform chosen, either display is enough. xcb needs the X display and wayland its own,
// so the other one does not help: xcb with just "wayland-0" has none. offscreen and minimal draw
// nowhere and need neither.
TEST(ApplicationClassTest, ADisplayIsNeededOnlyByTheDesktopPlatforms)
{
    const struct {
        const char *platform, *display, *wayland;
        bool has;
    } cases[] = {
        {"", "", "", false},        {"", ":0", "", true},         {"", "", "wayland-0", true},
        {"xcb", "", "wayland-0", false}, {"xcb", ":1", "", true}, {"wayland", ":0", "", false},
        {"offscreen", "", "", true}, {"minimal", "", "", true},  {"xcb:foo=1", ":2", "", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CorvaneApplication::hasDisplay(QString::fromLatin1(c.platform), QString::fromLatin1(c.display),
                                                 QString::fromLatin1(c.wayland)),
                  c.has)
            << c.platform << "|" << c.display << "|" << c.wayland;
}

TEST(ApplicationClassTest, TheOpenFilesSoftLimitIsRaisedToTheHardLimit)
{
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    // The soft limit is about to be set to 1024, and it may not exceed the hard limit. A hard
    // limit close to that value would leave no visible difference.
    if (before.rlim_max < 2048)
        GTEST_SKIP() << "the hard limit (" << before.rlim_max << ") leaves nothing to raise";
    // Copies both limits and lowers the soft one alone, because an unprivileged process could not
    // raise a lowered hard limit again.
    struct rlimit lowered = before;
    lowered.rlim_cur = 1024; // the usual desktop soft limit
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    CorvaneApplication::raiseOpenFilesLimit();
    struct rlimit after {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    // The limit applies to the whole process, so the tests that run later get the old value back.
    setrlimit(RLIMIT_NOFILE, &before);
}

namespace {
// Answers metadata queries from a map of UUID and key. An unknown target or key gives an invalid
// QVariant and adds nothing to the map.
class TotalsMetadata : public KTMetadataController
{
public:
    QMap<QString, QVariantMap> values;
    QVariant get(const QString &key, const ConfigurationTargetRef &target) override
    {
        return values.value(target->stringValue(Keys::TargetUuid)).value(key);
    }
};
} // namespace

// First checks which targets qualify, then how often the question is asked: once the count of runs
// reaches four, and once for a build.
TEST(ReviewPromptTest, AsksFromTheFourthRunOncePerBuildForARouterThatCountedRealTraffic)
{
    for (const QString &key : {QStringLiteral("ProcessCompletedCount"), QStringLiteral("LastVersionPromptedForReview")})
        Configuration::set(key, QVariant());
    TotalsMetadata metadata;
    auto router = std::make_shared<ConfigurationTarget>(localTarget("R", "R", QStringLiteral("snmp")));
    auto local = std::make_shared<ConfigurationTarget>(localTarget("L", "L", QStringLiteral("local")));
    auto equal = std::make_shared<ConfigurationTarget>(localTarget("E", "E", QStringLiteral("upnp")));
    // Local has more traffic in both directions than the figures that later qualify the router, so
    // it is not refused for lack of traffic. The third target has equal totals in and out and is
    // refused too.
    metadata.values["L"] = {{"MD_TotalInBytes", qint64(90000000)}, {"MD_TotalOutBytes", qint64(20000000)}};
    metadata.values["E"] = {{"MD_TotalInBytes", qint64(90000000)}, {"MD_TotalOutBytes", qint64(90000000)}};
    metadata.values["R"] = {{"MD_TotalInBytes", qint64(50000001)}, {"MD_TotalOutBytes", QStringLiteral("20000000")}};
    EXPECT_FALSE(AppStoreReview::targetQualifies(router, &metadata)); // a text total is no integer
    EXPECT_FALSE(AppStoreReview::targetQualifies(local, &metadata));
    EXPECT_FALSE(AppStoreReview::targetQualifies(equal, &metadata));
    // Replaces the text by an integer. The number is smaller than the one in the text, so it is
    // the type of the value that changes the answer.
    metadata.values["R"]["MD_TotalOutBytes"] = qint64(10000001);
    EXPECT_TRUE(AppStoreReview::targetQualifies(router, &metadata));

    QString version = QStringLiteral("41");
    QStringList events;
    int asked = 0;
    // The provider captures version by reference, so assigning a new one later acts like
    // installing another build. The qualifying router is last in the list, so the targets before
    // it must not end the search.
    AppStoreReview::setContextProvider([&] {
        return AppStoreReview::Context{{local, equal, router}, &metadata, version,
                                       [&](const QString &e) { events << e; }};
    });
    AppStoreReview::setReviewRequester([&] { ++asked; });
    for (int run = 1; run <= 6; ++run) {
        AppStoreReview::askForReviewIfAppropriate();
        // The request follows the fourth call with a delay, so that run waits 2.3 seconds; in the
        // others a short turn of the loop is enough.
        TestSupport::spin(run == 4 ? 2300 : 20);
        EXPECT_EQ(asked, run >= 4 ? 1 : 0) << run;
    }
    EXPECT_EQ(events, QStringList{QStringLiteral("Asking for review")});
    EXPECT_EQ(Configuration::getString(QStringLiteral("LastVersionPromptedForReview")), QStringLiteral("41"));
    // The count starts over when the question is asked: runs 1 to 4 reach four, then runs 5 and 6
    // leave 2.
    EXPECT_EQ(Configuration::getInteger(QStringLiteral("ProcessCompletedCount")), 2);
    // A new build asks again once the count is reached.
    version = QStringLiteral("42");
    // These two calls take the count from 2 to 3 and 4, and as build 42 was not asked about yet,
    // the second one asks.
    AppStoreReview::askForReviewIfAppropriate();
    AppStoreReview::askForReviewIfAppropriate();
    TestSupport::spin(2300);
    EXPECT_EQ(asked, 2);
    // The provider and the requester hold references to locals of this test, so they must not stay
    // installed after it returns.
    AppStoreReview::resetToDefaults();
}
