/*
 * Takes the application controller through starting, lookup, saving, reloading and quitting. Each
 * test hands stored target configurations to start() and then inspects the controller, the
 * configuration store or the captured log. Effects that may arrive later are polled with
 * waitUntil() for up to 2000 ms instead of being checked at once. Several checks compare exact log
 * lines, so rewording those messages breaks the tests.
 */
#include "AppController.h"
#include "AppServices.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "KTCollectionViewController.h"
#include "LogCapture.h"
#include "MonitoredTargetFactory.h"
#include "NotificationCenter.h"
#include "ScriptedAppFixture.h"
#include "ScriptedCounterTarget.h"
#include "TargetCollection.h"

#include <QUuid>
#include <gtest/gtest.h>

namespace {
// Builds one stored entry of a kind the controller can monitor. The identifier need not be unique:
// the lookup test uses one twice.
QVariantMap localTarget(const QString &name, const QString &uuid)
{
    return {{Keys::TargetType, QStringLiteral("local")},
            {Keys::TargetDescription, name},
            {Keys::TargetUuid, uuid},
            {Keys::TargetEnabled, true},
            {Keys::ViewMode, qint64(0)}};
}
} // namespace

class AppControllerTest : public ScriptedAppFixture
{
protected:
    AppControllerTest()
        : ScriptedAppFixture({Keys::ConfigurationTargets, Keys::HasSetPreferences, Keys::InstanceId,
                              Keys::InternetGatewayTargetUuid})
    {
    }
    // Reduces a target list to its identifiers, so that one comparison checks both membership and
    // order.
    static QStringList uuids(const MonitoredTarget::TargetList &targets)
    {
        QStringList list;
        for (const auto &t : targets)
            list << t->configuration()->stringValue(Keys::TargetUuid);
        return list;
    }

};

TEST_F(AppControllerTest, StartBuildsTargetsOfKnownKindsInOrderAndInstallsItself)
{
    // The unknown kind stands between two known ones, which shows that skipping it neither ends
    // the build nor disturbs the order.
    start({localTarget(QStringLiteral("A"), QStringLiteral("UUID-A")),
           QVariantMap{{Keys::TargetType, QStringLiteral("wifi")}, {Keys::TargetDescription, QStringLiteral("Odd")}},
           localTarget(QStringLiteral("B"), QStringLiteral("UUID-B"))});
    EXPECT_EQ(uuids(controller->monitoredTargets()), (QStringList{"UUID-A", "UUID-B"}));
    // Still three: the entry that is not monitored stays in the configuration list.
    EXPECT_EQ(controller->configurationTargets().size(), 3);
    EXPECT_EQ(AppControllerInterface::current(), controller.get());
    ASSERT_NE(controller->mainViewController(), nullptr);
    EXPECT_TRUE(controller->mainViewController()->isMonitoredTargetsTimerRunning());
    EXPECT_TRUE(log.contains(
        QStringLiteral("Corvane: target 'Odd' of type 'wifi' is not monitored: this build has no such kind")));
    EXPECT_EQ(Configuration::getString(Keys::InstanceId).size(), 36);
}

TEST_F(AppControllerTest, LookupsByUuidAnswerTheFirstMatchAndNothingForAnEmptyName)
{
    // Two targets share an identifier, so the lookup has to settle on the one listed first.
    start({localTarget(QStringLiteral("A"), QStringLiteral("SAME")), localTarget(QStringLiteral("B"), QStringLiteral("SAME")),
           localTarget(QStringLiteral("C"), QStringLiteral("GW"))});
    const auto targets = controller->monitoredTargets();
    EXPECT_EQ(controller->monitoredTargetForUuid(QStringLiteral("SAME")), targets.at(0));
    EXPECT_EQ(controller->monitoredTargetForUuid(QString()), nullptr);
    EXPECT_EQ(controller->monitoredTargetForUuid(QStringLiteral("NONE")), nullptr);
    // Null here and found two lines later without a restart, so the gateway setting must be looked
    // up per call, not once at start.
    EXPECT_EQ(controller->getInternetGatewayMonitoredTarget(), nullptr);
    Configuration::set(Keys::InternetGatewayTargetUuid, QStringLiteral("GW"));
    EXPECT_EQ(controller->getInternetGatewayMonitoredTarget(), targets.at(2));
}

TEST_F(AppControllerTest, SavingStoresEveryTargetConfigurationInDisplayOrder)
{
    start({localTarget(QStringLiteral("A"), QStringLiteral("UUID-A")), localTarget(QStringLiteral("B"), QStringLiteral("UUID-B"))});
    auto targets = controller->monitoredTargets();
    // Swaps entries in a local copy; the controller's order changes only with
    // setMonitoredTargets() below.
    std::swap(targets[0], targets[1]);
    // Index 0 is now target B, whose changed view mode must turn up in the first stored entry.
    targets[0]->configuration()->setValue(Keys::ViewMode, qint64(1));
    controller->setMonitoredTargets(targets);
    controller->saveAllMonitoredTargets();
    const QVariantList stored = Configuration::getObject(Keys::ConfigurationTargets).toList();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(0).toMap().value(Keys::TargetUuid).toString(), QStringLiteral("UUID-B"));
    EXPECT_EQ(stored.at(0).toMap().value(Keys::ViewMode).toLongLong(), 1);
    EXPECT_EQ(stored.at(1).toMap().value(Keys::TargetUuid).toString(), QStringLiteral("UUID-A"));
}

TEST_F(AppControllerTest, PreferencesChangeReloadsSoftlyInPlaceOrRebuildsEveryTarget)
{
    start({localTarget(QStringLiteral("A"), QStringLiteral("UUID-A"))});
    // Holding the old targets keeps their addresses in use, so the pointer comparisons below
    // cannot be fooled by a new object at a reused address.
    const auto before = controller->monitoredTargets();

    NotificationCenter::defaultCenter().post(Keys::PreferencesChangedNotification, nullptr,
                                             {{QStringLiteral("softReload"), 1}});
    EXPECT_EQ(controller->monitoredTargets(), before) << "a soft reload keeps the target objects";
    EXPECT_TRUE(Configuration::getBool(Keys::HasSetPreferences));

    QVariantList stored = Configuration::getObject(Keys::ConfigurationTargets).toList();
    stored.append(localTarget(QStringLiteral("B"), QStringLiteral("UUID-B")));
    // Changes the store directly; the notification that follows, sent without softReload, is what
    // makes the controller rebuild.
    Configuration::set(Keys::ConfigurationTargets, stored);
    NotificationCenter::defaultCenter().post(Keys::PreferencesChangedNotification);
    // Asserted, not merely expected, because the lines below index into the new list.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller->monitoredTargets().size() == 2; }, 2000));
    const auto after = controller->monitoredTargets();
    EXPECT_NE(after.at(0), before.at(0)) << "a full reload builds new targets";
    EXPECT_EQ(uuids(after), (QStringList{"UUID-A", "UUID-B"}));
    EXPECT_TRUE(controller->mainViewController()->isMonitoredTargetsTimerRunning());
    // The summary view is waited for separately, as it may take over the new targets later than
    // the controller does.
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return controller->mainViewController()->summaryCollectionView()->targets() == after; }, 2000));
}

TEST_F(AppControllerTest, QuitStopsTheTimersLogsTheStopStatesAndEndsTheEventLoop)
{
    start({localTarget(QStringLiteral("A"), QStringLiteral("UUID-A"))});
    controller->quit();
    // This and the next two checks do not wait, so quit() must have done these things by the time
    // it returns.
    EXPECT_TRUE(controller->applicationIsClosing());
    EXPECT_TRUE(log.contains(QStringLiteral("Usage event: App Quit")));
    EXPECT_FALSE(controller->mainViewController()->isMonitoredTargetsTimerRunning());
    // Compares with exactly 1, so a second request to end the loop before the poll sees the first
    // would fail too.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return exits == 1; }, 2000)) << "the event loop is asked to end";
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return log.contains(QStringLiteral("Corvane: state 2 (stopped) logged to 1 targets")); }, 2000));
    // Not waited for, so this line must be in the log by the time the stop state is.
    EXPECT_TRUE(log.contains(QStringLiteral("Corvane: metadata written")));
}
