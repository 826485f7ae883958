/*
 * Drives the configuration assistant window through its pages as a user would, with Next,
 * Previous, radio buttons and typed text, and checks the page shown, the widgets' texts and the
 * settings left in the target dictionary. Most tests prepare a dictionary, hand it to the
 * fixture's open(), which builds a new window around it, and then read the results back through
 * configurationTarget(), because the window may swap the dictionary for another. SNMP traffic goes
 * to a local test agent or to silent loopback ports, while interface rows come from the machine
 * itself. Work that takes time is awaited on a state the window exposes. At the end cleanup() must
 * leave nothing running before the window is destroyed.
 */
#include "AttributedTextLabel.h"
#include "BandwidthMiniGraph.h"
#include "CADDTableCellView.h"
#include "CAInterfaceTableCellView.h"
#include "Configuration.h"
#include "ConfigurationAssistantWindowController.h"
#include "ConfigurationKeys.h"
#include "ConnectionQualityMonitoredTarget.h"
#include "LocalInterface.h"
#include "LocalMonitoredTarget.h"
#include "LogCapture.h"
#include "MonitoredTarget.h"
#include "NotificationCenter.h"
#include "SnmpAutoDiscoverController.h"
#include "SnmpDiscoverableDevice.h"
#include "SnmpMonitoredTarget.h"
#include "SnmpTestAgent.h"
#include "UPnPController.h"
#include "UpnpControlPoint.h"
#include "UpnpMonitoredTarget.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QUdpSocket>
#include <gtest/gtest.h>

// Makes GoogleTest print a QString as readable text in a failure message. GoogleTest finds it by
// argument-dependent lookup, so it has to stand in QString's own namespace, the global one, and
// not in the unnamed namespace below.
inline void PrintTo(const QString &text, std::ostream *os) { *os << text.toStdString(); }

namespace {
// Holds the one window a test works on at a time. A test may open several in turn: each open()
// replaces the window before it, so a pointer to a widget or page taken from an earlier window is
// invalid afterwards.
class AssistantTest : public ::testing::Test
{
protected:
    // Runs once before the suite's first test, so the four target kinds are registered before any
    // window opens. It must stay static under this exact name, or GoogleTest does not call it.
    static void SetUpTestSuite()
    {
        LocalMonitoredTarget::registerKind();
        UpnpMonitoredTarget::registerKind();
        SnmpMonitoredTarget::registerKind();
        registerConnectionQualityTargetKind();
    }

    // Also runs after a failed ASSERT has left the test early, so the window can still be busy
    // here, or be null if the test never opened one. The order matters: cleanup() first, then the
    // check that no work is left, then destruction.
    void TearDown() override
    {
        if (assistant) {
            assistant->cleanup();
            EXPECT_FALSE(assistant->hasRunningWork());
        }
        assistant.reset();
        // The provider is static and outlives the test, while the lambdas the tests install
        // capture their local variables by reference. An empty provider keeps the next test from
        // calling a lambda whose variables are gone.
        SnmpAutoDiscoverController::setCandidateListProvider({});
    }

    // A sheet over a parent window, as the preferences open it.
    ConfigurationAssistantWindowController &open(const ConfigurationTargetRef &target, bool sheet = true)
    {
        // The new window is built first, and the assignment then destroys the previous one. Tick
        // interval, sheet mode and target are all set before windowDidLoad(), since the start page
        // depends on them: an "snmp" target starts on the hostname page in a sheet but on the type
        // page in a window.
        assistant = std::make_unique<ConfigurationAssistantWindowController>(nullptr, nullptr);
        assistant->setTickInterval(40);
        assistant->setAreWePreferencesSheet(sheet);
        assistant->setIsNew(true);
        assistant->setConfigurationTarget(target);
        // A local target also needs its protocol selected: 2 is the protocol that gives the type
        // "local", as the table in the type page test shows. A null target is let through and
        // skips this.
        if (target && target->stringValue(Keys::TargetType) == QLatin1String("local"))
            assistant->setProtocol(2);
        assistant->windowDidLoad();
        assistant->show();
        // Delivers the pending show and layout events, so a test can read visibility and geometry
        // straight after open().
        QApplication::processEvents();
        return *assistant;
    }

    // Gives a fresh dictionary on each call, so what one window writes into its target does not
    // reach the next case.
    static ConfigurationTargetRef newTarget(const QString &type)
    {
        return Configuration::newConfigurationTargetWithDefaults(type);
    }

    // Null until a test opens a window. A test that builds its window by hand stores it here as
    // well, so that TearDown() cleans it up too.
    std::unique_ptr<ConfigurationAssistantWindowController> assistant;
};

// Starts from the defaults for "snmp" and overwrites only host, community, version and time-out.
// An empty community is stored as given, which is how the refusal test gets a target without one.
ConfigurationTargetRef snmpTarget(const QString &host, const QString &community = QStringLiteral("public"))
{
    ConfigurationTargetRef target = Configuration::newConfigurationTargetWithDefaults(QStringLiteral("snmp"));
    target->setValue(Keys::SnmpHostname, host);
    target->setValue(Keys::SnmpCommunity, community);
    target->setValue(Keys::SnmpVersion, qint64(1));
    target->setValue(Keys::SnmpTimeout, 0.5);
    return target;
}
} // namespace

// Opens one window for each target type and compares the object name of the page it starts on. The
// second half covers what the sheet flag changes: the start page for "snmp" and whether the type
// page has a way back.
TEST_F(AssistantTest, StartPageFollowsTheTargetType)
{
    struct Case {
        QString type;
        QString page;
        qint64 monitorType;
    };
    const std::vector<Case> cases {
        {QStringLiteral("unknown"), QStringLiteral("targetTypeView"), 0},
        {QStringLiteral("unknown-bandwidth"), QStringLiteral("searchForDevicesView"), 0},
        {QStringLiteral("upnp"), QStringLiteral("searchForDevicesView"), 0},
        {QStringLiteral("snmp"), QStringLiteral("snmpHostnameView"), 0},
        {QStringLiteral("local"), QStringLiteral("interfaceView"), 0},
        {QStringLiteral("connectionquality"), QStringLiteral("connectionQualityView"), 1},
    };
    for (const Case &c : cases) {
        open(newTarget(c.type));
        EXPECT_EQ(assistant->currentView()->objectName(), c.page) << c.type.toStdString();
        EXPECT_EQ(assistant->monitorType(), c.monitorType) << c.type.toStdString();
        // Cleaned up inside the loop because the next open() destroys this window. TearDown() sees
        // only the last one, so work left running by an earlier type would go unnoticed.
        assistant->cleanup();
        EXPECT_FALSE(assistant->hasRunningWork()) << c.type.toStdString();
    }
    // The sheet's type page has no way back; the window's leads to the introduction.
    open(newTarget(QStringLiteral("unknown")));
    EXPECT_FALSE(assistant->targetTypeView()->previousButton()->isEnabled());
    // The same type started on the hostname page in the table above. Only the false for the sheet
    // flag differs, and it moves the start back to the type page, with the introduction before it.
    open(newTarget(QStringLiteral("snmp")), false);
    EXPECT_EQ(assistant->currentView(), assistant->targetTypeView());
    EXPECT_TRUE(assistant->targetTypeView()->previousButton()->isEnabled());
    assistant->previousView();
    EXPECT_EQ(assistant->currentView(), assistant->introView());
    // The guide has no address (none ships): its words are not shown as if they were a link.
    EXPECT_TRUE(assistant->findChild<QLabel *>(QStringLiteral("introHelpText"))->text().contains(QStringLiteral("Configuration Assistant Guide")));
    // isHidden() asks whether the label itself was hidden, whatever its parents do. isVisible()
    // would also be false merely because the label's page or window is not showing, and so would
    // prove nothing here.
    EXPECT_TRUE(assistant->findChild<QLabel *>(QStringLiteral("introHelpText"))->isHidden());
    // No previous page: nothing changes.
    assistant->previousView();
    // The introduction is the first page, so going back from it must leave the current page alone
    // and not end up with a null one.
    EXPECT_EQ(assistant->currentView(), assistant->introView());
}

// Covers the two ways the target's type is set: a radio button on the type page, which puts a new
// dictionary in place, and setProtocol(), which also settles the community and the page that
// Previous on the validation page leads to.
TEST_F(AssistantTest, TypePageReplacesTheDictionaryAndProtocolSetsTheType)
{
    // Kept only for the comparison below. After the click the window works on a different
    // dictionary, so the rest of the test reads through configurationTarget(); reading this one
    // would show the old type.
    const ConfigurationTargetRef handedIn = newTarget(QStringLiteral("unknown"));
    open(handedIn);
    assistant->findChild<QRadioButton *>(QStringLiteral("connectionQualityRadio"))->click();
    EXPECT_NE(assistant->configurationTarget(), handedIn);
    EXPECT_EQ(assistant->configurationTarget()->stringValue(Keys::TargetType), QStringLiteral("connectionquality"));
    assistant->nextView();
    EXPECT_EQ(assistant->currentView(), assistant->connectionQualityView());
    assistant->previousView();
    assistant->findChild<QRadioButton *>(QStringLiteral("bandwidthRadio"))->click();
    EXPECT_EQ(assistant->configurationTarget()->stringValue(Keys::TargetType), QStringLiteral("upnp"));
    assistant->nextView();
    EXPECT_EQ(assistant->currentView(), assistant->searchForDevicesView());

    // In community, nullopt means that the key is absent before the protocol is set, while a text
    // is a value the user already has. The two must be told apart, because only an absent
    // community is filled in.
    struct Case {
        qint64 protocol;
        std::optional<QString> community;
        QString type;
        QString communityAfter;
        ZPKLinkedView *validatePrevious;
    };
    // The page pointers belong to the window that is open now, so the table can only be built
    // after open() and used until the window is replaced. Protocol 1 without a community ends with
    // "public", while the same protocol with "s3cret" keeps "s3cret".
    const std::vector<Case> cases {
        {0, std::nullopt, QStringLiteral("upnp"), QString(), assistant->searchForDevicesView()},
        {1, std::nullopt, QStringLiteral("snmp"), QStringLiteral("public"), assistant->interfaceView()},
        {1, QStringLiteral("s3cret"), QStringLiteral("snmp"), QStringLiteral("s3cret"), assistant->interfaceView()},
        {2, std::nullopt, QStringLiteral("local"), QString(), assistant->interfaceView()},
    };
    for (const Case &c : cases) {
        // All rows share one dictionary, so the community of the row before is removed first.
        // Otherwise the "s3cret" of the third row could still be there in the fourth, which
        // expects an empty community for the local protocol.
        assistant->configurationTarget()->remove(Keys::SnmpCommunity);
        if (c.community)
            assistant->configurationTarget()->setValue(Keys::SnmpCommunity, *c.community);
        assistant->setProtocol(c.protocol);
        EXPECT_EQ(assistant->configurationTarget()->stringValue(Keys::TargetType), c.type);
        EXPECT_EQ(assistant->configurationTarget()->stringValue(Keys::SnmpCommunity), c.communityAfter);
        EXPECT_EQ(assistant->validateView()->previousView(), c.validatePrevious);
    }
}

// Opens the search page without a UPnP controller, so the table holds just the two manual rows and
// their positions are fixed. The test then follows how choosing a row sets the target's type and
// the page that Next leads to.
TEST_F(AssistantTest, DeviceSearchListsManualEntriesAndTheirChoicesLeadOn)
{
    open(newTarget(QStringLiteral("unknown-bandwidth")));
    ASSERT_EQ(assistant->currentView(), assistant->searchForDevicesView());
    ASSERT_EQ(assistant->deviceTable()->count(), 2);
    EXPECT_EQ(assistant->deviceCell(0)->textTitle()->text(), QStringLiteral("Add Network Device"));
    EXPECT_EQ(assistant->deviceCell(1)->textTitle()->text(), QStringLiteral("Add Local Interface"));
    // A manual entry shows only its title, subtitle and kind image.
    CADDTableCellView *cell = assistant->deviceCell(1);
    EXPECT_TRUE(cell->miniGraph()->isHidden());
    EXPECT_TRUE(cell->textInboundRate()->isHidden());
    EXPECT_TRUE(cell->textRightSideText()->isHidden());
    EXPECT_EQ(cell->imageDeviceType()->property("imageName").toString(), QStringLiteral("icon_add_local_interface"));
    // Without a UPnP controller SSDP is not running.
    EXPECT_EQ(assistant->searchStatusText()->text(),
              QStringLiteral("UPnP devices are not visible because UPnP could not be enabled."));
    EXPECT_TRUE(assistant->hasRunningWork());

    // Row 1 is chosen before row 0 so that the second choice has something to undo: the type goes
    // from "local" to "snmp" and the next page from the interface page to the hostname page.
    assistant->selectDeviceRow(1);
    EXPECT_EQ(assistant->configurationTarget()->stringValue(Keys::TargetType), QStringLiteral("local"));
    EXPECT_EQ(assistant->searchForDevicesView()->nextView(), assistant->interfaceView());
    assistant->selectDeviceRow(0);
    EXPECT_EQ(assistant->configurationTarget()->stringValue(Keys::TargetType), QStringLiteral("snmp"));
    EXPECT_EQ(assistant->searchForDevicesView()->nextView(), assistant->snmpHostnameView());
    assistant->nextView();
    EXPECT_EQ(assistant->currentView(), assistant->snmpHostnameView());
    // Leaving the search page stopped its timers.
    assistant->cancel();
    EXPECT_FALSE(assistant->sweepCheckBox()->isChecked());
}

// The status line through one search with SSDP running: the UPnP search's
// first ten ticks, a sweep started during them and outlasting them, the end.
TEST_F(AssistantTest, SearchStatusFollowsTheUpnpSearchAndTheSweep)
{
    // SSDP sockets on loopback; searches go to a port nobody answers on.
    QUdpSocket silent;
    // Port 0 lets the system pick a free port, and localPort() is known only after this bind. The
    // socket stays open for the whole test, so the searches arrive somewhere and get no answer,
    // and no other program can take the port meanwhile.
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    UpnpControlPoint controlPoint(UpnpControlPoint::Options::loopback(silent.localPort()));
    UPnPController upnp(controlPoint);
    // SSDP has to be up before the window opens. The first step expects the text of a running
    // search, and not the one saying that UPnP could not be enabled, which the window shows when
    // it has no UPnP controller.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return upnp.ssdpStatus() != 0; }, 5000));
    // One candidate that never answers: the sweep lasts its probe's time-out.
    const QString quiet = QStringLiteral("127.0.0.1:%1").arg(SnmpTestAgent::freeUdpPort());
    // Must be installed before the window opens. The free port in the first entry is picked again
    // on each call, while the second entry keeps the one port chosen above.
    SnmpAutoDiscoverController::setCandidateListProvider([&] {
        return SnmpAutoDiscoverController::Devices {SnmpDiscoverableDevice::create(QStringLiteral("localhost:%1").arg(SnmpTestAgent::freeUdpPort())),
                                                    SnmpDiscoverableDevice::create(quiet)};
    });

    // Built by hand because open() has no place for the UPnP controller, which is set before
    // windowDidLoad(), and because its 40 ms tick would end the UPnP search after ten ticks, or
    // 0.4 s. At 100 ms there is a full second in which to start the sweep.
    assistant = std::make_unique<ConfigurationAssistantWindowController>(nullptr, nullptr);
    assistant->setTickInterval(100); // the UPnP search flag lasts ten ticks: 1 s
    assistant->setUpnpController(&upnp);
    assistant->setAreWePreferencesSheet(true);
    assistant->setConfigurationTarget(newTarget(QStringLiteral("unknown-bandwidth")));
    assistant->windowDidLoad();
    assistant->show();
    QApplication::processEvents();
    ASSERT_EQ(assistant->currentView(), assistant->searchForDevicesView());

    const auto *progress = assistant->findChild<QProgressBar *>(QStringLiteral("searchProgress"));
    const auto *tick = assistant->findChild<QLabel *>(QStringLiteral("searchTickIcon"));
    const auto *warning = assistant->findChild<QLabel *>(QStringLiteral("searchWarningIcon"));
    // One moment in the search. The function reach brings the window there from the step before
    // it, so the steps depend on their order and none can run alone.
    struct Step {
        const char *when;
        std::function<void()> reach;
        QString status;
        bool searching; // progress shown, tick and no-devices view hidden
    };
    // The UPnP search and the sweep overlap: first UPnP alone, then both, then the sweep alone,
    // then neither. The waits inside the steps drop their result; if one times out, the status
    // text compared in the loop is still the old one and the step fails there.
    const std::vector<Step> steps {
        {"page shown", [] {}, QStringLiteral("Looking for UPnP devices..."), true},
        {"sweep started", [&] { assistant->snmpAutoDiscoveryStart(); },
         QStringLiteral("Scanning for UPnP and SNMP devices..."), true},
        {"UPnP search over", [&] { TestSupport::waitUntil([&] { return !assistant->searchForDevicesIsLookingForUpnp(); }, 3000); },
         QStringLiteral("Scanning for SNMP devices..."), true},
        {"sweep over", [&] { TestSupport::waitUntil([&] { return !assistant->searchForDevicesIsSearchingForSnmp(); }, 10000); },
         QStringLiteral("Scan complete."), false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.when);
        step.reach();
        // The status text and the icons are read together right after the step is reached. While
        // searching is true the progress bar shows and the tick is hidden, once it is false they
        // change places, and the warning icon stays hidden throughout.
        EXPECT_EQ(assistant->searchStatusText()->text(), step.status);
        EXPECT_EQ(!progress->isHidden(), step.searching);
        EXPECT_EQ(!tick->isHidden(), !step.searching);
        EXPECT_TRUE(warning->isHidden());
        // Nothing but the two manual rows: the no-devices view, once the search is over.
        EXPECT_EQ(!assistant->noDevicesView()->isHidden(), !step.searching);
    }
    // The UPnP controller and its control point are locals, destroyed before TearDown() runs. The
    // window's work therefore has to end here, while both still exist.
    assistant->cleanup();
    EXPECT_FALSE(assistant->hasRunningWork());
}

// Tries one bad setting at a time with the rest valid, so each row reaches its own message. The
// page must refuse before any check starts: it stays where it is and its button still reads
// "Check".
TEST_F(AssistantTest, SnmpPageRefusesMissingOrUnsafeSettingsWithoutTraffic)
{
    struct Case {
        QString host;
        QString community;
        qint64 version;
        QString status;
    };
    // The first rows leave out the host or the community. The others give text that is present but
    // not acceptable: a prefix before the address, a file path as host, and a line break inside
    // the community.
    const std::vector<Case> cases {
        {QString(), QStringLiteral("public"), 1, QStringLiteral("No hostname specified.")},
        {QStringLiteral("192.0.2.1"), QString(), 1, QStringLiteral("SNMP Community is not specified.")},
        {QStringLiteral("192.0.2.1"), QString(), 2, QStringLiteral("SNMP Community is not specified.")},
        {QStringLiteral("tcp:192.0.2.1"), QStringLiteral("public"), 1, QStringLiteral("Hostname is not valid.")},
        {QStringLiteral("/tmp/agent"), QStringLiteral("public"), 1, QStringLiteral("Hostname is not valid.")},
        {QStringLiteral("192.0.2.1"), QStringLiteral("pub\nlic"), 1, QStringLiteral("SNMP Community is not valid.")},
    };
    for (const Case &c : cases) {
        ConfigurationTargetRef target = snmpTarget(c.host, c.community);
        target->setValue(Keys::SnmpVersion, c.version);
        open(target);
        assistant->nextView(); // Next on an unchecked device runs the check
        EXPECT_EQ(assistant->snmpStatusText()->text(), c.status) << c.host.toStdString();
        // Read straight after nextView(), with no event processing in between. The refusal
        // therefore has to happen within the call itself, before a request is under way.
        EXPECT_FALSE(assistant->performingSnmpCheck());
        EXPECT_EQ(assistant->currentView(), assistant->snmpHostnameView());
        EXPECT_EQ(assistant->snmpHostnameView()->nextButton()->text(), QStringLiteral("Check"));
    }
}

// The window keeps one width whichever page it shows (it used to widen on
// some), and the SNMP page's fields stand in one column under the host
// field, their labels in one column too, for each SNMP version's fields.
TEST_F(AssistantTest, EveryPageKeepsTheWidthAndTheSnmpFieldsShareOneColumn)
{
    // A target with a host and a community lets the pages be filled normally. The width read next,
    // once the window is shown, is the measure for every page and version in this test.
    open(snmpTarget(QStringLiteral("127.0.0.1")));
    const int width = assistant->width();
    for (ZPKLinkedView *page : {assistant->introView(), assistant->targetTypeView(), assistant->searchForDevicesView(),
                                assistant->snmpHostnameView(), assistant->interfaceView(), assistant->validateView(),
                                assistant->connectionQualityView(), assistant->finalizeView()}) {
        // Jumps straight to the page without following the links between pages, so no target has
        // to be made valid for pages such as the validation page.
        assistant->setCurrentView(page);
        QApplication::processEvents();
        EXPECT_EQ(assistant->width(), width) << page->objectName().toStdString();
    }

    assistant->setCurrentView(assistant->snmpHostnameView());
    QApplication::processEvents();
    // Gives a widget's left edge in window coordinates. The fields may sit in different parents,
    // where their own x() values could not be compared.
    const auto xIn = [&](const QWidget *w) { return w->mapTo(assistant.get(), QPoint(0, 0)).x(); };
    // Asks each form layout in turn, because a layout returns null for a field it does not hold.
    // The result is null if no form has a label for the field, which the callers check before
    // using it.
    const auto labelOf = [&](QWidget *field) -> QWidget * {
        for (QFormLayout *form : assistant->findChildren<QFormLayout *>())
            if (QWidget *label = form->labelForField(field))
                return label;
        return nullptr;
    };
    QWidget *hostLabel = labelOf(assistant->hostnameField());
    ASSERT_NE(hostLabel, nullptr);
    // Maps a button of the version group to the fields that must be visible once it is clicked.
    // The first two show the community field, the third the four security fields.
    const struct {
        int version;
        QList<QWidget *> fields;
    } cases[] = {
        {0, {assistant->communityField()}},
        {1, {assistant->communityField()}},
        {2, {assistant->securityNameField(), assistant->securityLevelPopup(), assistant->authKeyField(),
             assistant->privKeyField()}},
    };
    for (const auto &c : cases) {
        // The click is what shows this version's fields and hides the others. The events after it
        // let the layout settle, without which the positions could still be those of the version
        // before.
        assistant->versionGroup()->button(c.version)->click();
        QApplication::processEvents();
        EXPECT_EQ(xIn(assistant->versionGroup()->button(0)), xIn(assistant->hostnameField()));
        for (QWidget *field : c.fields) {
            SCOPED_TRACE(c.version);
            SCOPED_TRACE(field->objectName().toStdString());
            ASSERT_TRUE(field->isVisible());
            EXPECT_EQ(xIn(field), xIn(assistant->hostnameField()));
            QWidget *label = labelOf(field);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(xIn(label), xIn(hostLabel));
        }
        EXPECT_EQ(assistant->width(), width);
    }
}

// Follows the whole SNMP path against a running test agent: check, interface list, validation with
// a live preview, and Finish. Each stage needs the result of the one before, so the ASSERT lines
// stop the test where going on would mean nothing.
TEST_F(AssistantTest, SnmpCheckAgainstARealAgentThenInterfacesRankedAndStored)
{
    SnmpTestAgent agent;
    ASSERT_TRUE(agent.start());
    open(snmpTarget(agent.host()));
    // The pages filled with the agent's answers keep the window's width.
    const int width = assistant->width();
    EXPECT_EQ(assistant->hostnameField()->text(), agent.host());
    EXPECT_EQ(assistant->snmpStatusText()->text(), QStringLiteral("Click 'Check' to test these settings."));
    // Return in the community field checks (Tab does not).
    assistant->controlTextDidEndEditing(assistant->communityField(), false);
    EXPECT_FALSE(assistant->performingSnmpCheck());
    assistant->controlTextDidEndEditing(assistant->communityField(), true);
    EXPECT_TRUE(assistant->performingSnmpCheck());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return assistant->hostnameDeviceIsValidSnmp(); }, 10000));
    EXPECT_EQ(assistant->snmpStatusText()->text(), QStringLiteral("Good response received"));
    EXPECT_EQ(assistant->snmpExtendedStatusText()->text(), QStringLiteral("Click Next to continue."));
    EXPECT_EQ(assistant->snmpHostnameView()->nextButton()->text(), QStringLiteral("Next"));
    EXPECT_EQ(assistant->snmpStatusLight()->property("imageName").toString(), QStringLiteral("icon_green_bullet"));

    // An edit turns the page back to "Check".
    assistant->hostnameField()->setText(agent.host());
    // setText() does not emit textEdited, which Qt keeps for typing by the user, so the test emits
    // it. The text is the same as before: the edit alone is enough to drop the earlier good
    // answer.
    emit assistant->hostnameField()->textEdited(agent.host());
    EXPECT_FALSE(assistant->hostnameDeviceIsValidSnmp());
    EXPECT_EQ(assistant->snmpHostnameView()->nextButton()->text(), QStringLiteral("Check"));
    // Two Nexts are needed after the edit. This one runs the check again, and only the one after
    // the good answer leaves the page.
    assistant->nextView();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return assistant->hostnameDeviceIsValidSnmp(); }, 10000));
    assistant->nextView();
    ASSERT_EQ(assistant->currentView(), assistant->interfaceView());

    ASSERT_TRUE(TestSupport::waitUntil([&] { return assistant->interfacePassCount() >= 2; }, 15000));
    // A copy of the list as it stands now. The window may go on polling and re-sorting, but the
    // ranking check and the indexes below work on this fixed order.
    const CAInterfaceList rows = assistant->interfaces();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_FALSE(assistant->interfaceTable()->isHidden());
    EXPECT_EQ(assistant->interfaceTable()->count(), rows.size());
    // Ranked: scores never rise down the list.
    for (int i = 1; i < rows.size(); ++i)
        EXPECT_GE(qint64(*rows.at(i - 1)->interfaceScore()), qint64(*rows.at(i)->interfaceScore()));
    const CAInterfaceRef lo = CAInterface::locateExistingInterfaceName(rows, QStringLiteral("lo"));
    ASSERT_TRUE(lo);
    EXPECT_EQ(lo->ipAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(lo->viewController(), assistant.get());
    // A new target without an index: the best row is preselected.
    EXPECT_EQ(assistant->selectedInterface(), rows.first());
    EXPECT_TRUE(rows.first()->isSelected());

    // The selection follows the interface when a pass re-sorts the rows.
    const int loRow = int(rows.indexOf(lo));
    // Chooses "lo" and then turns the list round. With four rows an entry at row 1 moves to row 2,
    // so a selection that remembered the row number and not the interface would now point to
    // another one.
    assistant->selectInterfaceRow(loRow);
    CAInterfaceList reversed(rows.rbegin(), rows.rend());
    assistant->reorderInterfaces(reversed);
    EXPECT_EQ(assistant->selectedInterface(), lo);
    EXPECT_EQ(assistant->interfaceTable()->currentRow(), int(reversed.indexOf(lo)));
    EXPECT_FALSE(assistant->interfaceCell(assistant->interfaceTable()->currentRow())->textPrimary()->text().isEmpty());
    EXPECT_EQ(assistant->width(), width) << "interfaces listed";

    assistant->nextView();
    ASSERT_EQ(assistant->currentView(), assistant->validateView());
    // Next stored the chosen row in the dictionary before the validation page opened. The
    // description is built from host and interface, so for this row it is the agent's host
    // followed by " [lo]".
    const ConfigurationTargetRef t = assistant->configurationTarget();
    EXPECT_EQ(t->integerValue(Keys::InterfaceIndex), lo->ifIndexValue());
    EXPECT_EQ(t->stringValue(Keys::InterfaceName), QStringLiteral("lo"));
    EXPECT_EQ(t->stringValue(Keys::TargetDescription), agent.host() + QStringLiteral(" [lo]"));
    EXPECT_FALSE(t->stringValue(Keys::SnmpSystemDescription).isEmpty());

    // The preview polls the agent; "Checking ..." until the fourth tick.
    EXPECT_EQ(assistant->validateCheckText(0)->text(), QStringLiteral("Checking ..."));
    ASSERT_TRUE(assistant->validateViewMonitoredTarget());
    EXPECT_TRUE(assistant->validateViewMonitoredTarget()->isConfigurationAssistant());
    // Both conditions are needed: the agent may have answered while the page is still in its first
    // ticks, and until those are over the check text stays at "Checking ...".
    ASSERT_TRUE(TestSupport::waitUntil([&] { return assistant->validateRespondsToRequests() && !assistant->validateViewInitializing(); }, 15000));
    EXPECT_EQ(assistant->validateCheckText(0)->text(), QStringLiteral("Yes"));
    EXPECT_EQ(assistant->validateFirstText()->text(), QStringLiteral("lo on ") + agent.host());
    EXPECT_EQ(assistant->validateFirstLabel()->text(), QStringLiteral("Target"));
    EXPECT_TRUE(assistant->validateSecondText()->text().contains(QStringLiteral("IP Address: 127.0.0.1")));
    QApplication::processEvents();
    EXPECT_EQ(assistant->width(), width) << "validation shown";

    assistant->nextView();
    ASSERT_EQ(assistant->currentView(), assistant->finalizeView());
    // The spy must exist before the click, because the signal is counted directly after it.
    // Exactly one sheetEnded is expected, since a second one would report the same result twice.
    QSignalSpy ended(assistant.get(), &ConfigurationAssistantWindowController::sheetEnded);
    assistant->finishButton()->click();
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended.first().first().toInt(), ConfigurationAssistantWindowController::SheetFinished);
    EXPECT_EQ(t->stringValue(Keys::TargetType), QStringLiteral("snmp"));
    EXPECT_EQ(t->stringValue(Keys::InterfaceName), QStringLiteral("lo"));
}

// The agent is running but gets a community it does not accept, so unlike in the refusal test the
// check really starts and has to end by itself.
TEST_F(AssistantTest, SnmpCheckShowsTheClientsErrorForAWrongCommunity)
{
    SnmpTestAgent agent;
    ASSERT_TRUE(agent.start());
    open(snmpTarget(agent.host(), QStringLiteral("wrong")));
    assistant->snmpCheck();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !assistant->performingSnmpCheck(); }, 15000));
    EXPECT_FALSE(assistant->hostnameDeviceIsValidSnmp());
    // The message comes from the SNMP client, so the test does not fix its wording. It asks only
    // that there is a message and that it is not the one for success.
    EXPECT_NE(assistant->snmpStatusText()->text(), QStringLiteral("Good response received"));
    EXPECT_FALSE(assistant->snmpStatusText()->text().isEmpty());
    // The device is still unchecked, so this Next starts another check and the page stays. That
    // check may be running when the test ends, and it is then up to TearDown() to stop it.
    assistant->nextView();
    EXPECT_EQ(assistant->currentView(), assistant->snmpHostnameView());
}

// Runs the sweep over three candidates of which only one answers. First the warning is declined,
// then it is accepted with its check box ticked, and at the end the result list must hold just the
// one agent.
TEST_F(AssistantTest, SweepFindsExactlyTheAnsweringAgentsAfterTheWarning)
{
    SnmpTestAgent agent;
    ASSERT_TRUE(agent.start());
    const QString quiet = QStringLiteral("127.0.0.1:%1").arg(SnmpTestAgent::freeUdpPort());
    SnmpAutoDiscoverController::setCandidateListProvider([&] {
        return SnmpAutoDiscoverController::Devices {SnmpDiscoverableDevice::create(QStringLiteral("localhost:%1").arg(SnmpTestAgent::freeUdpPort())),
                                                    SnmpDiscoverableDevice::create(agent.host()),
                                                    SnmpDiscoverableDevice::create(quiet)};
    });
    // The stored setting decides whether the warning appears, and this test itself turns it on
    // further down. It is set before the first click so that a value left from earlier cannot skip
    // the warning.
    Configuration::set(Keys::ConfigAssistantSuppressSnmpScanWarning, false);
    // Starts before the window opens, so the line that marks the end of the scan cannot be missed,
    // however fast the scan is.
    LogCapture log;
    open(newTarget(QStringLiteral("unknown-bandwidth")));
    EXPECT_TRUE(assistant->searchForDevicesActiveScanIsAvailable());
    // The range names the second and the last candidate and leaves out the "localhost" entry
    // before them. The total in the warning does count that entry, which gives the 3 addresses
    // expected below.
    EXPECT_EQ(assistant->sweepNetworkDetails()->text(), agent.host() + QStringLiteral(" - ") + quiet);

    assistant->sweepCheckBox()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return assistant->sweepWarning() != nullptr; }, 2000));
    EXPECT_EQ(assistant->sweepWarning()->text(), QStringLiteral("Ready to scan for SNMP devices."));
    EXPECT_TRUE(assistant->sweepWarning()->informativeText().contains(QStringLiteral("\u30FB 3 addresses in total.")));
    // "No - don't scan" leaves the box off.
    for (QAbstractButton *button : assistant->sweepWarning()->buttons())
        if (button->text() == QStringLiteral("No - don't scan"))
            button->click();
    // Waits for the warning to be gone before looking at the check box, and so that the wait after
    // the second click finds the new warning and not this one.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return assistant->sweepWarning() == nullptr; }, 2000));
    EXPECT_FALSE(assistant->sweepCheckBox()->isChecked());
    EXPECT_FALSE(assistant->searchForDevicesIsSearchingForSnmp());

    assistant->sweepCheckBox()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return assistant->sweepWarning() != nullptr; }, 2000));
    // Ticked before the button is pressed, because pressing it ends the warning. The setting read
    // back afterwards shows that the tick was stored.
    assistant->sweepWarning()->checkBox()->setChecked(true);
    for (QAbstractButton *button : assistant->sweepWarning()->buttons())
        if (button->text() == QStringLiteral("Start scan"))
            button->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return assistant->searchForDevicesIsSearchingForSnmp(); }, 2000));
    EXPECT_TRUE(Configuration::getBool(Keys::ConfigAssistantSuppressSnmpScanWarning));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.contains(QStringLiteral("Configuration assistant: SNMP scan finished")); }, 20000));
    // Right at the end the sub-status says so (a later status pass may replace it
    // with the UPnP explanation here, where no UPnP controller runs).
    EXPECT_FALSE(assistant->searchForDevicesIsSearchingForSnmp());
    EXPECT_TRUE(assistant->sweepProgressBar()->isHidden());
    assistant->snmpAutoDiscoverDidFinish();
    EXPECT_EQ(assistant->searchSubStatusText()->text(), QStringLiteral("SNMP scan finished."));
    // Counts only entries of the SNMP agent kind, so the manual rows do not matter. The two silent
    // candidates must leave no entry, and the one found must carry the agent's own address.
    int agents = 0;
    for (const CADiscoveredDeviceRef &entry : assistant->discoveredDevices())
        if (entry->deviceType() == CADiscoveredDevice::SnmpAgent) {
            ++agents;
            EXPECT_EQ(entry->snmpDevice()->ipAddress(), agent.host());
        }
    EXPECT_EQ(agents, 1);
    // The found agent's row shows its interface count; choosing it leads to the SNMP page.
    const int row = assistant->deviceTable()->count() - 1;
    // The found agent comes last in the table: after the two manual rows it is row 2 of three.
    // Choosing it copies its address into the target and sets the interface index to 0, as no
    // interface has been chosen yet.
    assistant->selectDeviceRow(row);
    EXPECT_FALSE(assistant->deviceCell(row)->textRightSideText()->isHidden());
    EXPECT_TRUE(assistant->deviceCell(row)->textRightSideText()->text().endsWith(QStringLiteral(" interfaces")));
    EXPECT_EQ(assistant->configurationTarget()->stringValue(Keys::SnmpHostname), agent.host());
    EXPECT_EQ(assistant->configurationTarget()->integerValue(Keys::InterfaceIndex), 0);
    EXPECT_EQ(assistant->searchForDevicesView()->nextView(), assistant->snmpHostnameView());
}

TEST_F(AssistantTest, LocalInterfacePageAndValidation)
{
    // The last interface the machine lists (not the best one), preselected by name.
    const CAInterfaceList local = LocalInterface::getLocalInterfaces({}, nullptr);
    // Needs at least two interfaces on the machine, because with one the last would also be the
    // first and the test could not tell a preselection by name from the default choice.
    ASSERT_GE(local.size(), 2);
    const QString name = local.last()->ifDescr();
    ConfigurationTargetRef target = newTarget(QStringLiteral("local"));
    // Both keys are set before the window opens: the automatic choice off and the name given.
    // Together they make the page select the named row and not row 0.
    target->setValue(Keys::LocalInterfaceAuto, false);
    target->setValue(Keys::LocalInterfaceName, name);
    open(target);
    ASSERT_EQ(assistant->currentView(), assistant->interfaceView());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return assistant->interfacePassCount() >= 1; }, 10000));
    const CAInterfaceList rows = assistant->interfaces();
    ASSERT_GE(rows.size(), 2);
    // Row 0 is the automatic choice and stands for no single interface, which is why it has its
    // own kind, a fixed title and no graph.
    EXPECT_EQ(rows.first()->interfaceType(), qint64(CAInterface::AutomaticRow));
    EXPECT_TRUE(assistant->interfaceCell(0)->miniGraph()->isHidden());
    EXPECT_EQ(assistant->interfaceCell(0)->textPrimary()->text(), QStringLiteral("Primary (Automatic)"));
    ASSERT_TRUE(assistant->selectedInterface());
    EXPECT_EQ(assistant->selectedInterface()->ifDescr(), name);

    assistant->nextView();
    ASSERT_EQ(assistant->currentView(), assistant->validateView());
    EXPECT_FALSE(assistant->configurationTarget()->boolValue(Keys::LocalInterfaceAuto));
    EXPECT_EQ(assistant->configurationTarget()->stringValue(Keys::LocalInterfaceName), name);
    EXPECT_TRUE(assistant->configurationTarget()->stringValue(Keys::TargetDescription).startsWith(QStringLiteral("Local Interface: ")));
    // Three ticks of "Checking ...", then the lights.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return assistant->validateViewPollCount() >= 3; }, 5000));
    // The wait can return after the count has already passed 3, when the text may have changed.
    // The text is compared only if the count is still exactly 3.
    if (assistant->validateViewPollCount() == 3)
        EXPECT_EQ(assistant->validateCheckText(0)->text(), QStringLiteral("Checking ..."));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !assistant->validateViewInitializing(); }, 5000));
    EXPECT_EQ(assistant->validateCheckText(0)->text(), QStringLiteral("Yes"));
    EXPECT_EQ(assistant->validateCheckText(2)->text(), QStringLiteral("Yes"));
    EXPECT_EQ(assistant->validateCheckLight(2)->property("imageName").toString(), QStringLiteral("icon_ca_finalize_tick"));
    EXPECT_TRUE(assistant->validateFirstText()->text().startsWith(QStringLiteral("Local Interface: ")));

    // Back and forward again: a fresh preview and a fresh count.
    const std::shared_ptr<MonitoredTarget> first = assistant->validateViewMonitoredTarget();
    assistant->previousView();
    ASSERT_EQ(assistant->currentView(), assistant->interfaceView());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return assistant->interfacePassCount() >= 1; }, 10000));
    assistant->selectInterfaceRow(0);
    assistant->nextView();
    // The variable first still holds the old preview, so a new one cannot have been created at the
    // same address and the comparison proves that it is a different object.
    EXPECT_NE(assistant->validateViewMonitoredTarget(), first);
    // The count must have started again from zero. One tick is allowed, since the new page may
    // already have had its first.
    EXPECT_LE(assistant->validateViewPollCount(), 1);
    // Choosing row 0 undoes the earlier choice in the dictionary: the automatic flag is set and
    // the stored interface name is emptied, so the two never contradict each other.
    EXPECT_TRUE(assistant->configurationTarget()->boolValue(Keys::LocalInterfaceAuto));
    EXPECT_EQ(assistant->configurationTarget()->stringValue(Keys::LocalInterfaceName), QString());

    // Cancel: the sheet ends with -1001 and nothing keeps running after cleanup.
    QSignalSpy ended(assistant.get(), &ConfigurationAssistantWindowController::sheetEnded);
    assistant->cancel();
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended.first().first().toInt(), ConfigurationAssistantWindowController::SheetCancelled);
    assistant->cleanup();
    EXPECT_FALSE(assistant->hasRunningWork());
    EXPECT_FALSE(assistant->validateViewMonitoredTarget());
}

// Checks two things that the connection quality settings decide: how an impossible pair of
// monitors is corrected when the window opens, and how the description is put together on the way
// to the last page.
TEST_F(AssistantTest, ConnectionQualityConsistencyAndDescriptions)
{
    // The first four values are stored before the window opens, the next three are what the
    // dictionary must hold afterwards. The last says whether the farther monitor may still be put
    // on the ISP.
    struct Consistency {
        qint64 what, what2, hop, hop2;
        qint64 what2After, hopAfter, hop2After;
        bool farIspEnabled;
    };
    // With both monitors on the ISP the farther hop must be the larger one: 3 and 3 become 3 and
    // 4, 4 and 4 also become 3 and 4, while 1 and 3 stay. With the nearer monitor on the local
    // network the equal hops 2 and 2 are left alone.
    const std::vector<Consistency> rules {
        {2, 1, 2, 2, 2, 2, 2, false}, // Internet first moves the farther one to Internet
        {1, 1, 3, 3, 1, 3, 4, true},
        {1, 1, 4, 4, 1, 3, 4, true},
        {1, 1, 1, 3, 1, 1, 3, true},
        {0, 1, 2, 2, 1, 2, 2, true},
    };
    for (const Consistency &r : rules) {
        ConfigurationTargetRef target = newTarget(QStringLiteral("connectionquality"));
        target->setValue(Keys::ConnectionQualityMonitorMode, qint64(1));
        target->setValue(Keys::ConnectionQualityMonitorWhat, r.what);
        target->setValue(Keys::ConnectionQualityMonitorWhat2, r.what2);
        target->setValue(Keys::ConnectionQualityNthHop, r.hop);
        target->setValue(Keys::ConnectionQualityNthHop2, r.hop2);
        open(target);
        // Read from the dictionary handed in, without pressing Next: opening the page corrects the
        // values in place.
        EXPECT_EQ(target->integerValue(Keys::ConnectionQualityMonitorWhat2), r.what2After);
        EXPECT_EQ(target->integerValue(Keys::ConnectionQualityNthHop), r.hopAfter);
        EXPECT_EQ(target->integerValue(Keys::ConnectionQualityNthHop2), r.hop2After);
        EXPECT_EQ(assistant->cqWhat2Group()->button(1)->isEnabled(), r.farIspEnabled);
        EXPECT_TRUE(assistant->cqWhatGroup()->button(int(r.what))->isChecked());
    }

    // The addresses are empty where the case has none, and existing is a description the target
    // already has before the page is left.
    struct Description {
        qint64 mode, what, what2;
        QString address, address2;
        std::optional<QString> existing;
        QString expected;
    };
    const QString host = QStringLiteral("example.test");
    // With two monitors the names are joined by "to": the local network and the host example.test
    // give "Local Network to example.test Connection Quality". A description that is already
    // there, "Mine" in the last row, is kept and nothing is built.
    const std::vector<Description> descriptions {
        {0, 0, 1, {}, {}, std::nullopt, QStringLiteral("Local Network Connection Quality")},
        {0, 1, 1, {}, {}, std::nullopt, QStringLiteral("ISP Connection Connection Quality")},
        {0, 2, 2, {}, {}, std::nullopt, QStringLiteral("Connection Quality")},
        {0, 2, 2, host, {}, std::nullopt, QStringLiteral("example.test Connection Quality")},
        {1, 0, 2, {}, host, std::nullopt, QStringLiteral("Local Network to example.test Connection Quality")},
        {1, 1, 1, {}, {}, std::nullopt, QStringLiteral("ISP Connection to ISP Connection Quality")},
        {1, 0, 2, {}, {}, std::nullopt, QStringLiteral(" Connection Quality")},
        {1, 0, 1, {}, {}, QStringLiteral("Mine"), QStringLiteral("Mine")},
    };
    for (const Description &d : descriptions) {
        ConfigurationTargetRef target = newTarget(QStringLiteral("unknown"));
        open(target);
        assistant->findChild<QRadioButton *>(QStringLiteral("connectionQualityRadio"))->click();
        // Fetched after the click, because the click replaces the dictionary. The settings written
        // next must go into the one the window will use.
        const ConfigurationTargetRef t = assistant->configurationTarget();
        t->setValue(Keys::ConnectionQualityMonitorMode, d.mode);
        t->setValue(Keys::ConnectionQualityMonitorWhat, d.what);
        t->setValue(Keys::ConnectionQualityMonitorWhat2, d.what2);
        t->setValue(Keys::ConnectionQualityNthHop, qint64(2));
        t->setValue(Keys::ConnectionQualityNthHop2, qint64(3));
        // An address missing from the table is passed as an invalid QVariant and not as an empty
        // text, so that the case stands for no address at all.
        t->setValue(Keys::ConnectionQualityMonitorAddress, d.address.isEmpty() ? QVariant() : QVariant(d.address));
        t->setValue(Keys::ConnectionQualityMonitorAddress2, d.address2.isEmpty() ? QVariant() : QVariant(d.address2));
        if (d.existing)
            t->setValue(Keys::TargetDescription, *d.existing);
        // The first Next enters the connection quality page, the second leaves it for the last
        // page. By then the description must be in the dictionary and in the edit field alike.
        assistant->nextView();
        ASSERT_EQ(assistant->currentView(), assistant->connectionQualityView());
        assistant->nextView();
        ASSERT_EQ(assistant->currentView(), assistant->finalizeView());
        EXPECT_EQ(t->stringValue(Keys::TargetDescription), d.expected);
        EXPECT_EQ(assistant->descriptionField()->text(), d.expected);
        assistant->finish();
        EXPECT_EQ(t->stringValue(Keys::TargetType), QStringLiteral("connectionquality"));
    }
}

// A typed monitor address is held to the dashboard's endpoint rule: until it
// is usable the page says why, refuses Next and keeps it out of the dictionary.
TEST_F(AssistantTest, ConnectionQualityRefusesTypedTextsThatAreNoAddress)
{
    // Refused and stored are separate because they are not simple opposites: a text in a box that
    // is not in use is neither refused nor stored.
    struct Case {
        qint64 mode, what, what2;
        int box; // 1 nearer (or single), 2 farther
        QString typed;
        bool refused;
        bool stored; // the dictionary takes the text (else keeps its address)
    };
    const std::vector<Case> cases {
        {0, 2, 2, 1, QStringLiteral("10.123.1.4"), false, true},
        {0, 2, 2, 1, QStringLiteral("ping.example.test"), false, true},
        {0, 2, 2, 1, QStringLiteral("fe80::1"), false, true},
        {0, 2, 2, 1, QString(), false, true}, // none yet: the target waits for one
        {0, 2, 2, 1, QStringLiteral("-oProxyCommand=x"), true, false},
        {0, 2, 2, 1, QStringLiteral("two words"), true, false},
        {0, 2, 2, 1, QStringLiteral("$(id)"), true, false},
        {1, 0, 2, 2, QStringLiteral("host-.example"), true, false},
        {1, 0, 2, 2, QStringLiteral("far.example.test"), false, true},
        // The farther monitor is on the ISP: its box is not used, and not refused.
        {1, 0, 1, 2, QStringLiteral("not an address"), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + " in box " + std::to_string(c.box));
        ConfigurationTargetRef target = newTarget(QStringLiteral("connectionquality"));
        target->setValue(Keys::ConnectionQualityMonitorMode, c.mode);
        target->setValue(Keys::ConnectionQualityMonitorWhat, c.what);
        target->setValue(Keys::ConnectionQualityMonitorWhat2, c.what2);
        // The box under test decides which key is watched, so the same checks serve the nearer and
        // the farther monitor.
        const QString key = c.box == 1 ? Keys::ConnectionQualityMonitorAddress : Keys::ConnectionQualityMonitorAddress2;
        // A usable address is stored first so that a refusal can be seen: after "two words" is
        // typed the dictionary must still hold 10.0.0.1. With nothing stored beforehand, a kept
        // address and a lost one would look alike.
        target->setValue(key, QStringLiteral("10.0.0.1"));
        open(target);
        ASSERT_EQ(assistant->currentView(), assistant->connectionQualityView());
        EXPECT_TRUE(assistant->cqAddressError()->isHidden());
        QComboBox *box = c.box == 1 ? assistant->cqAddressBox() : assistant->cqAddress2Box();
        box->setEditText(c.typed);
        // The check runs as the text changes, so the error, the Next button and the dictionary are
        // read without waiting or leaving the field.
        EXPECT_EQ(assistant->cqAddressError()->isHidden(), !c.refused);
        EXPECT_EQ(assistant->connectionQualityView()->nextButton()->isEnabled(), !c.refused);
        EXPECT_EQ(target->stringValue(key), c.stored ? c.typed : QStringLiteral("10.0.0.1"))
            << "only a usable address is stored";
        if (c.refused)
            EXPECT_EQ(assistant->cqAddressError()->text(),
                      QStringLiteral("\"%1\" is not a host name or an IP address.").arg(c.typed));
        // Called directly and not through the button, so it also shows that a refused address
        // holds the page back when the disabled button is bypassed.
        assistant->nextView();
        EXPECT_EQ(assistant->currentView(), c.refused ? assistant->connectionQualityView() : assistant->finalizeView());
    }
    // Fixing the text clears the error.
    ConfigurationTargetRef target = newTarget(QStringLiteral("connectionquality"));
    // Puts the monitor on a typed address. Only then is the address box in use and its text
    // checked.
    target->setValue(Keys::ConnectionQualityMonitorWhat, qint64(2));
    open(target);
    assistant->cqAddressBox()->setEditText(QStringLiteral("bad host"));
    ASSERT_FALSE(assistant->cqAddressError()->isHidden());
    assistant->cqAddressBox()->setEditText(QStringLiteral("good-host"));
    EXPECT_TRUE(assistant->cqAddressError()->isHidden());
    EXPECT_TRUE(assistant->connectionQualityView()->nextButton()->isEnabled());
    EXPECT_EQ(target->stringValue(Keys::ConnectionQualityMonitorAddress), QStringLiteral("good-host"));
}

// What Finish leaves in the dictionary, per flow.
TEST_F(AssistantTest, FinishedDictionaries)
{
    // The last interface the machine lists (not the preselected best one).
    const CAInterfaceList listed = LocalInterface::getLocalInterfaces({}, nullptr);
    // The last interface serves as the named one below, so the machine must list at least one.
    ASSERT_FALSE(listed.isEmpty());
    const QString named = listed.last()->ifDescr();
    // Presses Next until the last page, four times at most, so a page that refuses to go on makes
    // this return false and not loop for ever. On the interface page it first waits for a pass,
    // because before that there are no rows to choose from.
    const auto toFinish = [this] {
        for (int page = 0; page < 4 && assistant->currentView() != assistant->finalizeView(); ++page) {
            if (assistant->currentView() == assistant->interfaceView())
                TestSupport::waitUntil([&] { return assistant->interfacePassCount() >= 1; }, 10000);
            assistant->nextView();
        }
        return assistant->currentView() == assistant->finalizeView();
    };
    // Selects the row with the given name, or the automatic row if the name is empty. It waits for
    // the first pass, then goes through a copy of the rows; if none matches, the selection stays
    // as the page made it.
    const auto chooseInterface = [this](const QString &name) {
        TestSupport::waitUntil([&] { return assistant->interfacePassCount() >= 1; }, 10000);
        const CAInterfaceList rows = assistant->interfaces();
        for (int row = 0; row < rows.size(); ++row)
            if (name.isEmpty() ? rows.at(row)->interfaceType() == CAInterface::AutomaticRow : rows.at(row)->ifDescr() == name)
                assistant->selectInterfaceRow(row);
    };
    // The target is made by a function, so each case gets its own when its turn comes. The
    // function drive reads the fixture's window when it is called, since at the time the table is
    // built that window is not open yet.
    struct Case {
        const char *flow;
        std::function<ConfigurationTargetRef()> target;
        std::function<void()> drive; // from the start page
        QVariantMap expected;
    };
    const std::vector<Case> cases {
        {"connection quality chosen on the type page: the type and the built description",
         [] { return Configuration::newConfigurationTargetWithDefaults(QStringLiteral("unknown")); },
         [this]() {
             // The click has to come first, as it replaces the dictionary. The mode and the two
             // places written after it then land in the one that Finish leaves behind.
             assistant->findChild<QRadioButton *>(QStringLiteral("connectionQualityRadio"))->click();
             assistant->nextView();
             assistant->configurationTarget()->setValue(Keys::ConnectionQualityMonitorMode, qint64(1));
             assistant->configurationTarget()->setValue(Keys::ConnectionQualityMonitorWhat, qint64(0));
             assistant->configurationTarget()->setValue(Keys::ConnectionQualityMonitorWhat2, qint64(1));
         },
         {{Keys::TargetType, QStringLiteral("connectionquality")},
          {Keys::TargetDescription, QStringLiteral("Local Network to ISP Connection Quality")}}},
        {"an edited connection-quality target keeps its description",
         [] {
             auto t = Configuration::newConfigurationTargetWithDefaults(QStringLiteral("connectionquality"));
             t->setValue(Keys::TargetDescription, QStringLiteral("Upstairs"));
             return t;
         },
         []() {},
         {{Keys::TargetType, QStringLiteral("connectionquality")}, {Keys::TargetDescription, QStringLiteral("Upstairs")}}},
        {"local, the automatic row",
         [] { return Configuration::newConfigurationTargetWithDefaults(QStringLiteral("local")); },
         [&]() { chooseInterface(QString()); },
         {{Keys::TargetType, QStringLiteral("local")}, {Keys::LocalInterfaceAuto, true}, {Keys::LocalInterfaceName, QString()},
          {Keys::TargetDescription, QStringLiteral("Local Interface: Preferred (Automatic)")}}},
        {"local, a named interface",
         [] { return Configuration::newConfigurationTargetWithDefaults(QStringLiteral("local")); },
         [&]() { chooseInterface(named); },
         {{Keys::TargetType, QStringLiteral("local")}, {Keys::LocalInterfaceAuto, false}, {Keys::LocalInterfaceName, named},
          {Keys::TargetDescription, QStringLiteral("Local Interface: ") + LocalInterface::getFriendlyNameForInterface(named)}}},
        {"SNMP finished without a chosen interface: index 0, the stored name kept",
         [] {
             // The index 7 must become 0 because no interface is chosen in this flow, while the
             // name "eth7" and the description stay. The host is not contacted, as this case never
             // presses Check.
             auto t = snmpTarget(QStringLiteral("192.0.2.1"));
             t->setValue(Keys::InterfaceIndex, qint64(7));
             t->setValue(Keys::InterfaceName, QStringLiteral("eth7"));
             t->setValue(Keys::TargetDescription, QStringLiteral("Kept"));
             return t;
         },
         []() {}, // the page's Check would need the device
         {{Keys::TargetType, QStringLiteral("snmp")}, {Keys::InterfaceIndex, 0}, {Keys::InterfaceName, QStringLiteral("eth7")},
          {Keys::TargetDescription, QStringLiteral("Kept")}, {Keys::SnmpCommunity, QStringLiteral("public")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flow);
        open(c.target());
        c.drive();
        // The SNMP case is still on the hostname page, which it could only leave after a good
        // answer. It is finished from there, while the other cases first go on to the last page.
        if (assistant->currentView() != assistant->snmpHostnameView())
            ASSERT_TRUE(toFinish()) << assistant->currentView()->objectName().toStdString();
        // A new spy for each case, since each case has its own window. It is set up after the
        // driving, so it counts only what finish() sends.
        QSignalSpy ended(assistant.get(), &ConfigurationAssistantWindowController::sheetEnded);
        assistant->finish();
        ASSERT_EQ(ended.count(), 1);
        EXPECT_EQ(ended.first().first().toInt(), ConfigurationAssistantWindowController::SheetFinished);
        const ConfigurationTargetRef t = assistant->configurationTarget();
        // Values are compared as text, so an int 0 equals a stored 64-bit 0. A key that is absent
        // reads as an empty text, and the automatic row's empty interface name therefore passes
        // whether the key is empty or missing.
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(t->value(it.key()).toString(), it.value().toString()) << qPrintable(it.key());
    }

    // Cancel writes nothing.
    ConfigurationTargetRef local = newTarget(QStringLiteral("local"));
    // A copy taken before the window opens. The window works on the same dictionary, so there
    // would be nothing to compare with afterwards.
    const QVariantMap before = local->toMap();
    open(local);
    assistant->cancel();
    EXPECT_EQ(local->toMap().value(Keys::LocalInterfaceName), before.value(Keys::LocalInterfaceName));
    EXPECT_FALSE(local->contains(Keys::TargetDescription));

    // Window mode: closing after Finish posts the notification; closing without Finish posts nothing.
    int posts = 0;
    QVariantMap info;
    // One observer serves both windows that follow, so the count must be 0 after the first and 1
    // after the second. The content is copied out because it is checked only after finish() has
    // returned.
    NotificationCenter::defaultCenter().addObserver(QStringLiteral("ConfigurationAssistantDidFinish"), nullptr,
                                                    [&](const Notification &n) {
                                                        ++posts;
                                                        info = n.userInfo;
                                                    });
    open(newTarget(QStringLiteral("connectionquality")), false);
    // Closes the window from its start page without Finish, which must not look like a result to
    // whoever listens.
    assistant->close();
    EXPECT_EQ(posts, 0);
    open(newTarget(QStringLiteral("unknown")), false);
    assistant->findChild<QRadioButton *>(QStringLiteral("connectionQualityRadio"))->click();
    assistant->nextView();
    assistant->nextView();
    ASSERT_EQ(assistant->currentView(), assistant->finalizeView());
    QSignalSpy ended(assistant.get(), &ConfigurationAssistantWindowController::sheetEnded);
    assistant->finish();
    // The notification has already arrived when finish() returns, so in window mode Finish closes
    // the window itself and no separate close() is needed.
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(info.value(QStringLiteral("configurationAssistantDidFinish")).toInt(), 1);
    // The notification carries the finished target as a plain map under its own key, so the type
    // can be read without the window.
    EXPECT_EQ(info.value(QStringLiteral("configurationTarget")).toMap().value(Keys::TargetType).toString(),
              QStringLiteral("connectionquality"));
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended.first().first().toInt(), ConfigurationAssistantWindowController::SheetFinished);
    // Asked without a cleanup() before it: Finish alone must have stopped the window's work.
    // TearDown() calls cleanup() first and could not show this.
    EXPECT_FALSE(assistant->hasRunningWork());
}
