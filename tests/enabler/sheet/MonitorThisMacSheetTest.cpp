/*
 * Exercises the sheet that waits for a shared community and an answering local agent, then lists
 * that machine's interfaces and stores the chosen one as a target. The tests pair a real agent, or
 * a bound port that stays silent, with a community placed in the keychain, and follow the sheet
 * from the waiting page to the list. Device mode skips the wait by handing in a finished target.
 * Stored targets and recorded notifications show the outcome, so SetUp empties the configuration
 * first. A last table test covers the error texts without a sheet.
 */
#include "CAInterface.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DesktopSession.h"
#include "Keychain.h"
#include "LogCapture.h"
#include "NotificationCenter.h"
#include "SetupMonitorViewController.h"
#include "SetupSnmpMasViewController.h"
#include "SnmpConfigurator.h"
#include "SnmpEnablerWindowController.h"
#include "SnmpTestAgent.h"
#include "SnmpdDropIn.h"
#include "TargetKeys.h"
#include "UserDefaults.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

const QString Community = QStringLiteral("sheet-Test_1");

void saveShot(QWidget &window, const QString &page)
{
    window.grab().save(DesktopSession::artefactsDir() + QStringLiteral("/monitor-this-mac-") + page
                       + QStringLiteral(".png"));
}

// A real agent answering the community, the community shared as the
// enabler leaves it, and a sheet whose configurator reads a drop-in folder
// of the test's.
class MonitorThisMacSheet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Configuration::resetForTesting();
        // Starts from no targets, so that a stored list of size one can only be the sheet's work.
        Configuration::set(Keys::ConfigurationTargets, QVariantList());
        // The shared community lives in the session's keychain, which outlives the test.
        Keychain::instance().forgetMemoryForTesting();
        ASSERT_TRUE(Keychain::instance().deleteSecret(QLatin1String(SnmpConfigurator::SharedLocalSnmpCommunity)));
        shared().setValue(QLatin1String(SnmpConfigurator::SharedLocalSnmpCommunity), QVariant());
        // The callback captures the fixture and files each notification's details in posted.
        // TearDown has to remove it, because the notification center outlives the fixture and
        // would otherwise call into a destroyed object.
        NotificationCenter::defaultCenter().addObserver(Keys::PreferencesChangedNotification, &observer,
                                                        [this](const Notification &n) { posted << n.userInfo; });
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(&observer); }

    static UserDefaults &shared() { return UserDefaults::suite(QLatin1String(SnmpConfigurator::SharedAppGroupIdentifier)); }
    // As the enabler shares it: in the keychain.
    void shareCommunity(const QString &community)
    {
        ASSERT_TRUE(Keychain::instance().writeSecret(QLatin1String(SnmpConfigurator::SharedLocalSnmpCommunity), community));
    }
    // A failed ASSERT in a helper ends only the helper, not the test that called it; the agent's
    // output is printed to explain what follows.
    void startAgent() { ASSERT_TRUE(agent.start(SnmpdDropIn::forCommunity(Community, std::nullopt))) << agent.output().toStdString(); }

    std::unique_ptr<SnmpEnablerWindowController> makeSheet(const QString &host)
    {
        SnmpConfigurator::Environment env;
        env.dropInDirectory = TestSupport::tempPath(QStringLiteral("dropin"));
        // A helper that exits with failure at once: the sheet has to work without ever needing it.
        env.helperCommand = {QStringLiteral("/bin/false")};
        auto sheet = std::make_unique<SnmpEnablerWindowController>(SnmpEnablerWindowController::Flow::MonitorThisMac,
                                                                   nullptr, std::make_unique<SnmpConfigurator>(env));
        // Set before the caller shows the sheet, so its checks go to the test's agent and not to
        // the machine's own.
        sheet->setLocalAgentHost(host);
        return sheet;
    }

    // A UDP port on 127.0.0.1 where nothing answers (bound, never read).
    QString silentHost()
    {
        // Binds once, so repeated calls in a test give the same address. Port 0 lets the system
        // choose a free one. Keeping the socket bound matters: a request to a closed port could be
        // refused at once, while here it is taken in and left unanswered until the sender times
        // out.
        if (silent.state() != QAbstractSocket::BoundState)
            silent.bind(QHostAddress::LocalHost, 0);
        return QStringLiteral("127.0.0.1:%1").arg(silent.localPort());
    }

    SnmpTestAgent agent;
    QUdpSocket silent;
    QObject observer;
    // The details of each PreferencesChangedNotification, in the order of arrival.
    QList<QVariantMap> posted;
};

// Follows the whole path with the event loop running: the answer moves the sheet on, refreshes
// fill the list, a selection opens Finish, and Finish writes the target. The waits on
// refreshesDone() tie each check to a refresh that came after the step before it.
TEST_F(MonitorThisMacSheet, AnAnsweringAgentLeadsToItsRankedInterfacesAndFinishStoresTheChosenOne)
{
    startAgent();
    shareCommunity(Community);
    auto sheet = makeSheet(agent.host());
    sheet->show();
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Monitor This Computer"));
    SetupMonitorViewController *page = sheet->setupMonitorViewController();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sheet->selectedIndex() == 1; }, 8000))
        << "the sheet never left the waiting page";
    // The hand-over: the waiting page stopped, the community went into the target.
    EXPECT_FALSE(sheet->setupSnmpMasViewController()->isChecking());
    EXPECT_EQ(sheet->configurationTarget()->stringValue(Keys::SnmpCommunity), Community);
    EXPECT_EQ(sheet->nextFinishButton()->text(), QStringLiteral("Finish"));
    EXPECT_TRUE(sheet->previousButton()->isEnabled());
    EXPECT_EQ(page->headerTextField()->text(), QStringLiteral("Choose the interface on this computer you wish to monitor:"));
    // Waiting for a second refresh shows that the page keeps polling and does not read the agent
    // just once.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->refreshesDone() >= 2; }, 10000)) << "no refresh";
    EXPECT_TRUE(page->commsErrorContainerViewHidden());
    const CAInterfaceList rows = page->snmpInterfaces();
    // An empty list has to end the test here, since the loop below calls first() and a row is
    // selected later.
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(page->interfacesTableView()->count(), rows.size());
    for (const CAInterfaceRef &row : rows)
        EXPECT_GE(rows.first()->interfaceScore().value_or(0), row->interfaceScore().value_or(0)) << "ranked best first";
    EXPECT_TRUE(page->isRefreshing());
    saveShot(*sheet, QStringLiteral("interfaces"));

    // Finish waits for an interface; a refresh keeps no selection that was not made.
    EXPECT_FALSE(sheet->nextFinishButton()->isEnabled());
    const int refreshes = page->refreshesDone();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->refreshesDone() > refreshes; }, 5000));
    // -1 stands for no selection.
    EXPECT_EQ(page->selectedRow(), -1);
    page->selectRow(0);
    const CAInterfaceRef chosen = page->selectedInterface();
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(chosen->isSelected());
    EXPECT_TRUE(sheet->nextFinishButton()->isEnabled());
    // The selection follows the interface across re-ranking refreshes.
    const int before = page->refreshesDone();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->refreshesDone() > before; }, 5000));
    EXPECT_EQ(page->selectedInterface(), chosen);

    sheet->nextFinishButton()->click();
    EXPECT_FALSE(page->isRefreshing()) << "Finish stops the refresh";
    EXPECT_FALSE(sheet->isVisible());
    const ConfigurationTargetList stored = Configuration::getConfigurationTargets();
    ASSERT_EQ(stored.size(), 1);
    const ConfigurationTargetRef &t = stored.first();
    EXPECT_EQ(t->stringValue(Keys::TargetType), TargetKeys::TypeSnmp);
    EXPECT_EQ(t->stringValue(Keys::SnmpHostname), agent.host());
    EXPECT_EQ(t->integerValue(Keys::SnmpVersion), 1);
    EXPECT_EQ(t->stringValue(Keys::SnmpCommunity), Community);
    EXPECT_EQ(t->integerValue(Keys::InterfaceIndex), chosen->ifIndexValue());
    EXPECT_EQ(t->stringValue(Keys::InterfaceName), chosen->ifDescr());
    EXPECT_FALSE(t->boolValue(Keys::ShowInMenubar));
    EXPECT_EQ(t->integerValue(Keys::ViewMode), 0);
    const QString friendly = page->getFriendlyIfNamesList().value(chosen->ifDescr()).toString();
    const QString host = QSysInfo::machineHostName().isEmpty() ? QStringLiteral("(Unknown host)") : QSysInfo::machineHostName();
    // With a friendly name "Wi-Fi" on a machine called "studio" the description is "Wi-Fi on
    // studio"; without a friendly name it is just "studio". A machine without a name becomes
    // "(Unknown host)".
    EXPECT_EQ(t->stringValue(Keys::TargetDescription), friendly.isEmpty() ? host : friendly + QStringLiteral(" on ") + host);
    // Exactly one notification for the whole sheet: neither the refreshes nor the selection may
    // post one.
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.first(), (QVariantMap{{QStringLiteral("softReload"), false}}));
}

// The agent would answer from the start, so the missing community is the only thing that holds the
// sheet back.
TEST_F(MonitorThisMacSheet, WithoutASharedCommunityItKeepsWaitingAndCancelStopsTheChecksAndStoresNothing)
{
    startAgent();
    auto sheet = makeSheet(agent.host());
    sheet->show();
    SetupSnmpMasViewController *waiting = sheet->setupSnmpMasViewController();
    // Long enough for two of the one-second ticks, so the zero below means that ticks passed
    // without sending.
    TestSupport::spin(2500);
    EXPECT_EQ(sheet->selectedIndex(), 0);
    EXPECT_TRUE(waiting->isChecking());
    EXPECT_EQ(waiting->checksSent(), 0) << "nothing is sent without a community";
    EXPECT_FALSE(sheet->nextFinishButton()->isEnabled());
    EXPECT_FALSE(sheet->previousButton()->isEnabled());
    EXPECT_EQ(waiting->statusText()->text(), QStringLiteral("The SNMP agent has not been set up for Corvane yet."));
    saveShot(*sheet, QStringLiteral("waiting"));

    // The enabler shares a community later: the next tick finds it.
    shareCommunity(Community);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sheet->selectedIndex() == 1; }, 5000));
    // Back to the waiting page: one check at once, and the answer moves on again.
    sheet->previousButton()->click();
    EXPECT_EQ(sheet->selectedIndex(), 0);
    EXPECT_EQ(sheet->nextFinishButton()->text(), QStringLiteral("Next"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sheet->selectedIndex() == 1; }, 5000));

    // Cancelled from the interface list, after both pages have been active, so both have to be at
    // rest afterwards.
    sheet->cancelButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(waiting->isChecking());
    EXPECT_FALSE(sheet->setupMonitorViewController()->isRefreshing());
    EXPECT_TRUE(Configuration::getConfigurationTargets().isEmpty());
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(MonitorThisMacSheet, ASilentAgentIsCheckedOnceAtATimeAndClosingStopsTheChecks)
{
    shareCommunity(Community);
    auto sheet = makeSheet(silentHost());
    sheet->show();
    SetupSnmpMasViewController *waiting = sheet->setupSnmpMasViewController();
    // A check that times out waits about two seconds (0.5 s and three
    // retries): the one-second ticks in between are skipped.
    TestSupport::spin(4500);
    EXPECT_EQ(sheet->selectedIndex(), 0);
    // With ticks a second apart and about two seconds for each check, sends fall near 0, 2 and 4
    // seconds, which makes three at most. One send on every tick would give four or more, and a
    // single send would mean that the checks ended with the first timeout.
    EXPECT_GE(waiting->checksSent(), 2);
    EXPECT_LE(waiting->checksSent(), 3);
    EXPECT_FALSE(sheet->nextFinishButton()->isEnabled());
    sheet->close();
    EXPECT_FALSE(waiting->isChecking());
    const int sent = waiting->checksSent();
    // Covers two more ticks, so a timer left running would show in the count.
    TestSupport::spin(2500);
    EXPECT_EQ(waiting->checksSent(), sent) << "no checks after the sheet closed";
    EXPECT_TRUE(Configuration::getConfigurationTargets().isEmpty());
}

TEST_F(MonitorThisMacSheet, DeviceModeTakesTheGivenTargetNamesTheMachineAndOpensOnTheInterfaces)
{
    startAgent();
    const ConfigurationTargetRef target = Configuration::newConfigurationTargetWithDefaults(TargetKeys::TypeSnmp);
    target->setValue(Keys::TargetDescription, QStringLiteral("Office's Mac"));
    target->setValue(Keys::SnmpHostname, agent.host());
    target->setValue(Keys::SnmpCommunity, Community);
    target->setValue(Keys::SnmpVersion, qint64(1));
    // The sheet's own local host stays silent on purpose: interfaces that arrive can only come
    // from the host in the target.
    auto sheet = makeSheet(silentHost());
    // Called before the sheet is shown, because it settles the title, the header and the page that
    // opens first.
    sheet->enableIcloudDeviceMode(target);
    sheet->show();
    EXPECT_EQ(sheet->configurationTarget(), target) << "the very dictionary handed in";
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Create Bandwidth Monitor for Office's Mac"));
    SetupMonitorViewController *page = sheet->setupMonitorViewController();
    EXPECT_EQ(page->headerTextField()->text(), QStringLiteral("Choose the interface on 'Office's Mac' you wish to monitor:"));
    EXPECT_EQ(sheet->selectedIndex(), 1);
    EXPECT_EQ(target->stringValue(Keys::SnmpHostname), agent.host());
    EXPECT_EQ(target->stringValue(Keys::SnmpCommunity), Community);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->interfacesTableView()->count() > 0; }, 8000));
    EXPECT_FALSE(sheet->setupSnmpMasViewController()->isChecking()) << "the waiting page rests off its page";

    // Double-clicking a row finishes; the description names the machine of the target.
    page->selectRow(0);
    const CAInterfaceRef chosen = page->selectedInterface();
    QListWidgetItem *item = page->interfacesTableView()->item(0);
    // Emits the signal directly in place of a mouse double-click. The target is read back on the
    // next line with no wait, so it has to be stored while the signal is handled.
    emit page->interfacesTableView()->itemDoubleClicked(item);
    const ConfigurationTargetList stored = Configuration::getConfigurationTargets();
    ASSERT_EQ(stored.size(), 1);
    const QString friendly = page->getFriendlyIfNamesList().value(chosen->ifDescr()).toString();
    // The name comes from the target's description, not from the computer running the test: a
    // friendly name "Ethernet" would give "Ethernet on Office's Mac".
    EXPECT_EQ(stored.first()->stringValue(Keys::TargetDescription),
              friendly.isEmpty() ? QStringLiteral("Office's Mac") : friendly + QStringLiteral(" on Office's Mac"));
    EXPECT_EQ(stored.first()->stringValue(Keys::SnmpCommunity), Community);
}

// Uses device mode to reach the interface list without an answering agent, which the waiting page
// would never allow.
TEST_F(MonitorThisMacSheet, AnAgentThatDoesNotAnswerShowsTheErrorViewAndNoList)
{
    const ConfigurationTargetRef target = Configuration::newConfigurationTargetWithDefaults(TargetKeys::TypeSnmp);
    const QString host = silentHost();
    target->setValue(Keys::TargetDescription, QStringLiteral("Studio"));
    target->setValue(Keys::SnmpHostname, host);
    target->setValue(Keys::SnmpCommunity, Community);
    target->setValue(Keys::SnmpVersion, qint64(1));
    // A short timeout lets the error appear well within the ten-second wait.
    target->setValue(Keys::SnmpTimeout, 0.3);
    auto sheet = makeSheet(silentHost());
    sheet->enableIcloudDeviceMode(target);
    sheet->show();
    SetupMonitorViewController *page = sheet->setupMonitorViewController();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !page->commsErrorContainerViewHidden(); }, 10000));
    EXPECT_EQ(page->commsErrorMessageText(),
              QStringLiteral("An error occured communicating with ") + host
                  + QStringLiteral(": Timeout.\n\nCheck it is switched on and reachable."));
    EXPECT_TRUE(page->snmpInterfaces().isEmpty());
    EXPECT_FALSE(page->isRefreshing());
    EXPECT_FALSE(sheet->nextFinishButton()->isEnabled());
    // Finish without an interface stores nothing and leaves the sheet open.
    sheet->finish();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(Configuration::getConfigurationTargets().isEmpty());
}

// The special text for this computer needs both "Timeout" and "localhost". Another host or another
// error gets the general text, which names both. Without an error the general text drops it and
// suggests enabling SNMP again.
TEST(MonitorThisMacSheetMessages, TheCommunicationErrorNamesTheHostAndTheError)
{
    const struct {
        std::optional<QString> error;
        // A variant, so that a host that is not text can be passed: the number 5 is still named in
        // the message, but the error is left out.
        QVariant host;
        QString expected;
    } cases[] = {
        {QStringLiteral("Timeout"), QStringLiteral("localhost"),
         QStringLiteral("Couldn't communicate with SNMP on this computer.\n\nClick 'Previous' to try setting up Monitor This Computer again.")},
        {QStringLiteral("Timeout"), QStringLiteral("10.0.0.7"),
         QStringLiteral("An error occured communicating with 10.0.0.7: Timeout.\n\nCheck it is switched on and reachable.")},
        {QStringLiteral("Authentication failure"), QStringLiteral("localhost"),
         QStringLiteral("An error occured communicating with localhost: Authentication failure.\n\nCheck it is switched on "
                        "and reachable.")},
        {std::nullopt, QStringLiteral("localhost"),
         QStringLiteral("An error occured communicating with localhost.\n\nCheck it is switched on and reachable or try "
                        "enabling SNMP again.")},
        {QStringLiteral("Timeout"), QVariant(qint64(5)),
         QStringLiteral("An error occured communicating with 5.\n\nCheck it is switched on and reachable or try enabling "
                        "SNMP again.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SetupMonitorViewController::communicationErrorMessage(c.error, c.host), c.expected)
            << c.host.toString().toStdString();
}

} // namespace
