/*
 * Drives the preferences window from a running application controller and checks what it sets off
 * elsewhere: deleting a target closes that target's history window, and the menu for monitoring
 * this machine leads to the agent sheet or to the installation page. SetUp replaces the makers in
 * MainWindowServices, so the preferences come from PreferencesBridge and the history windows are
 * recorders that write to closedHistory. The tests then call start() and reach the window through
 * preferences(). TearDown closes what is still open before it puts the default makers back.
 */
#include "AppController.h"
#include "AppServices.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "HistoryWindowPanel.h"
#include "KTCollectionViewController.h"
#include "LocalSnmpConfigurator.h"
#include "MainWindowServices.h"
#include "NotificationCenter.h"
#include "PreferenceController.h"
#include "PreferencesBridge.h"
#include "ScriptedAppFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <gtest/gtest.h>

namespace {
QVariantMap localTarget(const QString &name, const QString &uuid)
{
    return {{Keys::TargetType, QStringLiteral("local")}, {Keys::TargetDescription, name},
            {Keys::TargetUuid, uuid},                   {Keys::TargetEnabled, true},
            {Keys::ViewMode, qint64(0)}};
}

// A history window that records whether it was closed.
class RecordingHistoryWindow : public HistoryWindowPanel
{
public:
    // Holds the list by reference, so the record is still there after the window itself is gone;
    // the list has to outlive the window.
    explicit RecordingHistoryWindow(QStringList &closed, QString name) : closed_(closed), name_(std::move(name)) {}
    bool hasWindow() const override { return true; }
    void showWindow() override {}
    void updateGraph(bool) override {}
    // Adds an entry at every call, so a window closed twice shows up twice in the list.
    void closeWindow() override { closed_ << name_; }

private:
    QStringList &closed_;
    QString name_;
};

// The machine's agent as the enabler left it: a shared community, or none.
class SharedCommunity : public LocalSnmpConfigurator
{
public:
    explicit SharedCommunity(QString community) : community_(std::move(community)) {}
    bool hasCorvaneEnablerRun() override { return false; }
    bool readConfiguredSnmpdProperties(bool) override { return true; }
    bool snmpdConfigured() const override { return true; }
    // A null string stands for a machine without a shared community; the other answers stay the
    // same, so the community is all that differs between configurators.
    QString readCommunityFromSharedDefaults() const override { return community_; }

private:
    QString community_;
};
} // namespace

// The preferences window on the running application controller, through the
// bridge the application installs: what its operations start elsewhere.
class PreferencesBridgeTest : public ScriptedAppFixture
{
protected:
    PreferencesBridgeTest()
        : ScriptedAppFixture({Keys::ConfigurationTargets, Keys::HasSetPreferences, Keys::InstanceId,
                              Keys::InternetGatewayTargetUuid, QStringLiteral("EnablerInstallURL")})
    {
    }
    void SetUp() override
    {
        ScriptedAppFixture::SetUp();
        MainWindowServices::setPreferencesMaker([] { return PreferencesBridge::makePreferences(); });
        // The maker captures the fixture, so it must not outlive it; TearDown resets the makers
        // for that reason. The description is read when the window is made, which gives each
        // record its target's name.
        MainWindowServices::setHistoryWindowMaker([this](const std::shared_ptr<MonitoredTarget> &target) {
            return std::make_unique<RecordingHistoryWindow>(closedHistory, target->description());
        });
    }
    void TearDown() override
    {
        // The controller can be null here, as the menu test drops its own at the end of each
        // round.
        if (controller && controller->mainViewController())
            controller->mainViewController()->closePreferences();
        // deleteLater() leaves the deletion to the event loop, so the widgets in this list stay
        // valid while the loop walks it.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(widget))
                widget->deleteLater();
        ScriptedAppFixture::TearDown();
        MainWindowServices::resetToDefaults();
    }
    std::shared_ptr<MonitoredTarget> running(const QString &uuid) const
    {
        // Looks the target up anew at each call, so after a hard reload the same UUID gives the
        // new object.
        return controller->monitoredTargetForUuid(uuid);
    }
    PreferenceController *preferences(const std::shared_ptr<MonitoredTarget> &target, int action)
    {
        // The tests pass action 2 with a target to ask for its deletion, and -1 with no target to
        // just open the window. The result is null if the main view's preferences are of another
        // class, which the callers assert on.
        controller->mainViewController()->showPreferencesPanel(target, action);
        return dynamic_cast<PreferenceController *>(controller->mainViewController()->prefsController());
    }

    QStringList closedHistory;
};

TEST_F(PreferencesBridgeTest, DeletingATargetClosesItsHistoryWindowOnly)
{
    start({localTarget("A", "UUID-A"), localTarget("B", "UUID-B")}, false);
    KTCollectionViewController *main = controller->mainViewController();
    ASSERT_TRUE(main);
    main->showHistoryWindow(running("UUID-A"));
    main->showHistoryWindow(running("UUID-B"));
    // A hard reload builds new targets; their windows stay theirs.
    const std::shared_ptr<MonitoredTarget> before = running("UUID-B");
    NotificationCenter::defaultCenter().post(Keys::PreferencesChangedNotification, nullptr,
                                             {{QStringLiteral("softReload"), false}});
    // The old target is held in "before", so its address cannot be reused for the new one and the
    // comparison of pointers is reliable.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return running("UUID-B") && running("UUID-B") != before; }, 5000));
    const std::shared_ptr<MonitoredTarget> a = running("UUID-A");
    const std::shared_ptr<MonitoredTarget> b = running("UUID-B");
    // The window was opened for the old B but is found through the new one, so the reload must
    // have carried it over.
    ASSERT_TRUE(main->historyWindowFor(b.get()));

    // The main window's "delete" of B: the confirmation, then "Yes".
    PreferenceController *prefs = preferences(b, 2);
    ASSERT_TRUE(prefs && prefs->lastAlert());
    EXPECT_EQ(prefs->lastAlert()->text(), QStringLiteral("Are you sure you want to delete 'B'?"));
    for (QAbstractButton *button : prefs->lastAlert()->buttons())
        if (button->text() == QStringLiteral("Yes"))
            button->click();
    TestSupport::spin(50);

    // Comparing the whole list catches a closed window of A as well as a second closing of B.
    EXPECT_EQ(closedHistory, QStringList{"B"});
    // The test still holds B, so its address is good for the lookup although the target has left
    // the controller's list.
    EXPECT_FALSE(main->historyWindowFor(b.get())) << "the main window forgets the closed window";
    EXPECT_TRUE(main->historyWindowFor(a.get()));
    ASSERT_EQ(controller->monitoredTargets().size(), 1);
    EXPECT_EQ(controller->monitoredTargets().at(0)->configuration()->stringValue(Keys::TargetUuid),
              QStringLiteral("UUID-A"));
    ASSERT_EQ(Configuration::getConfigurationTargets().size(), 1);
}

TEST_F(PreferencesBridgeTest, MonitorThisMacOpensTheAgentSheetWithTheSharedCommunity)
{
    struct Case {
        QString community;
        const char *item;
        bool sheet;
    };
    // The sheet needs both the monitoring item and a community. Without a community the same item
    // leads to the installation page, and the install item leads there even when a community
    // exists.
    const Case cases[] = {{QStringLiteral("c0mmunity"), "menuMonitorThisMac", true},
                          {QString(), "menuMonitorThisMac", false},
                          {QStringLiteral("c0mmunity"), "installCorvaneEnabler", false}};
    for (const Case &c : cases) {
        // A new list for each round, so the size checked below, 1 or 0, counts only what this
        // round's item opened.
        QList<ConfigurationTargetRef> opened;
        AppServices::setSnmpEnablerOpener([&](const SnmpEnablerRequest &request) { opened << request.configuration; });
        const QString community = c.community;
        AppServices::setSnmpConfiguratorMaker([community] { return std::make_unique<SharedCommunity>(community); });
        start({localTarget("A", "UUID-A")}, false);
        // Emptied after the start, so the message looked for below can only come from what
        // follows.
        log.clear();

        PreferenceController *prefs = preferences(nullptr, -1);
        ASSERT_TRUE(prefs && prefs->menuItemAddTargetMonitorThisMac && prefs->menuItemAddTargetMonitorThisMac->menu());
        QAction *item = prefs->menuItemAddTargetMonitorThisMac->menu()->findChild<QAction *>(QString::fromLatin1(c.item));
        ASSERT_TRUE(item) << c.item;
        item->trigger();

        ASSERT_EQ(opened.size(), c.sheet ? 1 : 0) << c.item << " " << c.community.toStdString();
        if (c.sheet) {
            EXPECT_EQ(opened.at(0)->stringValue(Keys::TargetType), QStringLiteral("snmp"));
            EXPECT_EQ(opened.at(0)->stringValue(Keys::SnmpHostname), QStringLiteral("localhost"));
            EXPECT_EQ(opened.at(0)->stringValue(Keys::SnmpCommunity), c.community);
        } else {
            // The enabler's installation page instead; this test sets none.
            EXPECT_TRUE(log.contains(QStringLiteral("Corvane: no enabler installation page is set (\"EnablerInstallURL\")")))
                << c.item;
        }
        // Nothing was added to the list by the menu itself.
        EXPECT_EQ(Configuration::getConfigurationTargets().size(), 1);
        // Closed while the controller still exists, since the main view is reached through it; the
        // next round then starts with a controller of its own.
        controller->mainViewController()->closePreferences();
        controller.reset();
    }
}
