/*
 * Drives the enabler window through its pages and checks both what it shows and what it leaves
 * behind. A shell script written by the fixture plays systemctl, and marker files beside it make
 * it fail or start no agent, so the helper binary can be steered into each outcome. The fixture's
 * port joins the script's snmpd, the helper's arguments and the probe that asks the agent. The
 * keychain and the suite are shared with other tests, so SetUp clears the community there before a
 * window is built, and TearDown ends the snmpd named in the pid file.
 */
#include "AgentProbe.h"
#include "AgentStateView.h"
#include "Configuration.h"
#include "DesktopSession.h"
#include "EnablerTestFiles.h"
#include "EnableSnmpViewController.h"
#include "Keychain.h"
#include "LogCapture.h"
#include "SetupSnmpViewController.h"
#include "SnmpConfigurator.h"
#include "SnmpEnablerWindowController.h"
#include "SnmpTestAgent.h"
#include "SnmpdDropIn.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <csignal>

#include <gtest/gtest.h>

namespace {

// A temporary "etc/snmp" whose snmpd.conf includes the drop-in folder, and a
// restart command in place of systemctl that (re)starts Debian's snmpd with
// that configuration on 127.0.0.1, the way snmpd.service would.
class EnablerFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Configuration::resetForTesting();
        root = TestSupport::tempPath(QStringLiteral("enabler-etc"));
        // Creating the drop-in folder also creates the root above it, which the files written
        // below need.
        ASSERT_TRUE(QDir().mkpath(dropInDir()));
        // Picked before the script is written, because the script's last line holds the port as
        // plain text.
        port = SnmpTestAgent::freeUdpPort();
        ASSERT_TRUE(EnablerTestFiles::write(root + QStringLiteral("/snmpd.conf"), "includeDir " + dropInDir().toUtf8() + "\n"));
        // The order of the script's lines matters. An "enable" call succeeds even with the fail
        // marker, so a failure comes from a later call; the marker is tested before the old snmpd
        // is killed; and "stop" ends after the kill. With no-agent present a restart reports
        // success but leaves nothing listening, which separates a good exit code from an answering
        // agent.
        ASSERT_TRUE(EnablerTestFiles::write(root + QStringLiteral("/restart"),
                  "#!/bin/sh\n"
                  "# systemctl's arguments: enable|restart|stop snmpd.service\n"
                  "dir=$(dirname \"$0\")\n"
                  "echo \"$@\" >> \"$dir/restart.log\"\n"
                  "[ \"$1\" = enable ] && exit 0\n"
                  "[ -f \"$dir/fail\" ] && exit 1\n"
                  "[ -f \"$dir/snmpd.pid\" ] && kill \"$(cat \"$dir/snmpd.pid\")\" 2>/dev/null && sleep 0.3\n"
                  "[ \"$1\" = restart ] || exit 0\n"
                  "[ -f \"$dir/no-agent\" ] && exit 0\n"
                  "mkdir -p \"$dir/persist\"\n"
                  "SNMP_PERSISTENT_DIR=\"$dir/persist\" /usr/sbin/snmpd -C -c \"$dir/snmpd.conf\" -p \"$dir/snmpd.pid\" "
                  "-Lf \"$dir/snmpd.log\" udp:127.0.0.1:" + QByteArray::number(port) + "\n",
                  true));
        // The shared community lives in the session's keychain, which outlives the test.
        Keychain::instance().forgetMemoryForTesting();
        ASSERT_TRUE(Keychain::instance().deleteSecret(QLatin1String(SnmpConfigurator::SharedLocalSnmpCommunity)));
        shared().setValue(QLatin1String(SnmpConfigurator::SharedLocalSnmpCommunity), QVariant());
        shared().synchronize();
    }
    void TearDown() override
    {
        // snmpd detaches from the script that starts it and would outlive the test, so it is found
        // through its pid file.
        const QByteArray pid = EnablerTestFiles::read(root + QStringLiteral("/snmpd.pid")).trimmed();
        // An empty pid would convert to 0, and kill with 0 signals the whole process group, this
        // test included.
        if (!pid.isEmpty())
            ::kill(pid.toInt(), SIGTERM);
    }

    QString dropInDir() const { return root + QStringLiteral("/snmpd.conf.d"); }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    static UserDefaults &shared() { return UserDefaults::suite(QLatin1String(SnmpConfigurator::SharedAppGroupIdentifier)); }
    // What the user's other programs find: the Secret Service's item (not
    // this run's memory) and nothing in the suite's file.
    static std::optional<QString> sharedCommunity()
    {
        Keychain::instance().forgetMemoryForTesting();
        return Keychain::instance().readSecret(QLatin1String(SnmpConfigurator::SharedLocalSnmpCommunity));
    }
    static QByteArray suiteFile() { return EnablerTestFiles::read(shared().filePath()); }

    // Builds a window around its own configurator, with the drop-in folder, restart command, agent
    // address and network replaced by the test's. Each call uses the current files under root, so
    // the drop-in has to be written first.
    std::unique_ptr<SnmpEnablerWindowController> makeEnabler()
    {
        SnmpConfigurator::Environment env;
        env.dropInDirectory = dropInDir();
        env.helperCommand = {QStringLiteral(CORVANE_AGENT_HELPER_BINARY), QStringLiteral("--config"),
                             root + QStringLiteral("/snmpd.conf"), QStringLiteral("--dropin-dir"), dropInDir(),
                             QStringLiteral("--systemctl"), root + QStringLiteral("/restart"),
                             QStringLiteral("--agent-port"), QString::number(port)};
        const QString agent = host();
        // The first argument is ignored in favour of host(), because the test's snmpd listens on a
        // port picked at run time. The lambda holds a copy of that text, not the fixture.
        env.agentAnswers = [agent](const QString &, const QString &community) {
            return AgentProbe::answers(agent, community);
        };
        env.activeInterface = [] {
            NetworkInformation::ActiveInterfaceInfo info;
            info.ipAddress = QStringLiteral("192.168.7.20");
            info.netAddress = QStringLiteral("192.168.7.0");
            info.subnetBits = 24;
            return info;
        };
        return std::make_unique<SnmpEnablerWindowController>(SnmpEnablerWindowController::Flow::Enabler, nullptr,
                                                             std::make_unique<SnmpConfigurator>(env));
    }

    // Holds the configuration, the script and its markers, the logs and the pid file.
    QString root;
    // 0 until SetUp picks a free port; host() is only meaningful after that.
    quint16 port = 0;
};

void saveShotOf(QWidget &window, const QString &page)
{
    window.grab().save(DesktopSession::artefactsDir() + QStringLiteral("/monitor-this-mac-") + page
                       + QStringLiteral(".png"));
}

// The pattern is anchored and wants exactly 12 letters or digits, so "abc.DEF~1" fails on both its
// length and its punctuation.
bool isGenerated(const QString &community)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]{12}$"));
    return pattern.match(community).hasMatch();
}

// Each case puts one kind of drop-in in place and opens a new window on it. A missing file and the
// stock text with its placeholders both count as not configured and lead to a generated community;
// a real community is offered unchanged, with the remote box ticked only if a network was written
// too.
TEST_F(EnablerFlow, TheCommunityPageOffersAGeneratedCommunityOrTheConfiguredOne)
{
    const struct {
        const char *name;
        QByteArray dropIn; // empty: no drop-in yet
        bool generated;
        QString community;
        bool remote;
    } cases[] = {
        {"no drop-in", {}, true, {}, false},
        {"placeholders", SnmpdDropIn::stockText().toUtf8(), true, {}, false},
        {"local only", SnmpdDropIn::forCommunity(QStringLiteral("abc.DEF~1"), std::nullopt).toUtf8(), false,
         QStringLiteral("abc.DEF~1"), false},
        {"network", SnmpdDropIn::forCommunity(QStringLiteral("net-2"), QStringLiteral("10.1.0.0/16")).toUtf8(), false,
         QStringLiteral("net-2"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so the file of the case before must not reach the next.
        QFile::remove(dropInDir() + QStringLiteral("/corvane.conf"));
        if (!c.dropIn.isEmpty())
            ASSERT_TRUE(EnablerTestFiles::write(dropInDir() + QStringLiteral("/corvane.conf"), c.dropIn));
        auto enabler = makeEnabler();
        enabler->show();
        SetupSnmpViewController *page = enabler->setupSnmpViewController();
        EXPECT_EQ(enabler->windowTitle(), QStringLiteral("Corvane Enabler"));
        EXPECT_EQ(page->autoGenerateSnmpCommunity(), c.generated);
        if (c.generated)
            EXPECT_TRUE(isGenerated(page->snmpCommunity())) << page->snmpCommunity().toStdString();
        else
            EXPECT_EQ(page->snmpCommunity(), c.community);
        EXPECT_EQ(page->snmpCommunityTextField()->text(), page->snmpCommunity());
        EXPECT_EQ(page->allowRemoteMonitoring(), c.remote) << "local only unless the drop-in opened the network";
        EXPECT_TRUE(page->remoteMonitoringCheckBox()->text().contains(QStringLiteral("192.168.7.0/24")));
        EXPECT_TRUE(enabler->nextFinishButton()->isEnabled());
        EXPECT_FALSE(enabler->previousButton()->isEnabled());
    }
}

TEST_F(EnablerFlow, GeneratingAndEditingTheCommunity)
{
    auto enabler = makeEnabler();
    enabler->show();
    SetupSnmpViewController *page = enabler->setupSnmpViewController();
    const QString first = page->snmpCommunity();
    // Turning generation off keeps the community; on again draws a new one.
    page->autoGenerateCheckBox()->setChecked(false);
    EXPECT_EQ(page->snmpCommunity(), first);
    EXPECT_FALSE(page->snmpCommunityTextField()->isReadOnly());
    page->autoGenerateCheckBox()->setChecked(true);
    EXPECT_TRUE(isGenerated(page->snmpCommunity()));
    // With 62 possible characters in each of 12 places, two draws are equal by chance too rarely
    // to matter.
    EXPECT_NE(page->snmpCommunity(), first);

    // What the field takes is what the agent's configuration may hold.
    page->autoGenerateCheckBox()->setChecked(false);
    QLineEdit *field = page->snmpCommunityTextField();
    field->selectAll();
    field->del();
    EXPECT_FALSE(enabler->nextFinishButton()->isEnabled()) << "an empty community";
    // Blanks, quotes and line breaks never get in.
    for (const QChar ch : QStringLiteral("my \"comm\"\nx")) {
        // The events carry key code 0 and only a text, so the line break reaches the field as a
        // typed character and not as the Return key. Of the eleven characters sent, the blank,
        // both quotes and the break are dropped, which leaves "mycommx".
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(field, &press);
    }
    EXPECT_EQ(page->snmpCommunity(), QStringLiteral("mycommx"));
    field->selectAll();
    field->del();
    QTest::keyClicks(field, QStringLiteral("ok.name_~-9"));
    EXPECT_EQ(page->snmpCommunity(), QStringLiteral("ok.name_~-9"));
    EXPECT_TRUE(enabler->nextFinishButton()->isEnabled());

    EXPECT_EQ(SetupSnmpViewController::randomStringWithLength(0), QString());
    // A length far from the usual 12 shows that the argument is obeyed, and 200 draws give a wrong
    // character more chances to appear.
    const QString longer = SetupSnmpViewController::randomStringWithLength(200);
    EXPECT_EQ(longer.size(), 200);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]+$")).match(longer).hasMatch());
}

// One window goes through three runs: a failing restart, a restart without an agent, and a working
// one. The order matters, since the first two must prove that nothing is shared before the last
// one shares the community for real.
TEST_F(EnablerFlow, EnablingInstallsTheCommunityStartsTheAgentAndSharesTheCommunityOnlyWhenItAnswers)
{
    if (!QFile::exists(QStringLiteral("/usr/sbin/snmpd")))
        GTEST_SKIP() << "needs Debian's snmpd";
    LogCapture log;
    auto enabler = makeEnabler();
    enabler->show();
    SetupSnmpViewController *community = enabler->setupSnmpViewController();
    EnableSnmpViewController *enable = enabler->enableSnmpViewController();
    const QString chosen = community->snmpCommunity();

    // The restart fails: nothing is shared and the page says so.
    ASSERT_TRUE(EnablerTestFiles::write(root + QStringLiteral("/fail"), ""));
    enabler->nextFinishButton()->click();
    // These checks come before the event loop is spun again, so they see the page while the run is
    // still under way.
    EXPECT_EQ(enabler->selectedIndex(), 1);
    EXPECT_EQ(enable->textStatusHeader()->text(), QStringLiteral("Configuring and starting SNMP ..."));
    EXPECT_FALSE(enabler->nextFinishButton()->isEnabled());
    EXPECT_FALSE(enabler->previousButton()->isEnabled());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return enable->snmpEnableHasCompleted(); }, 30000));
    EXPECT_EQ(enable->textStatusHeader()->text(), QStringLiteral("Something went wrong."));
    EXPECT_EQ(enable->textStatusText()->text(), QStringLiteral("Click 'Previous' and try again."));
    EXPECT_EQ(enable->imageStatus()->property("imageName").toString(), QStringLiteral("icon_warn_32"));
    EXPECT_FALSE(enable->textStatusDetail()->text().isEmpty());
    EXPECT_FALSE(enabler->nextFinishButton()->isEnabled());
    EXPECT_TRUE(enabler->previousButton()->isEnabled());
    EXPECT_FALSE(sharedCommunity().has_value());
    EXPECT_FALSE(suiteFile().contains(chosen.toUtf8()));
    saveShotOf(*enabler, QStringLiteral("enable-failed"));

    // The helper succeeds but no agent comes up: still a failure, nothing shared.
    QFile::remove(root + QStringLiteral("/fail"));
    ASSERT_TRUE(EnablerTestFiles::write(root + QStringLiteral("/no-agent"), ""));
    enabler->previousButton()->click();
    enabler->nextFinishButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return enable->snmpEnableHasCompleted(); }, 30000));
    EXPECT_EQ(enable->textStatusHeader()->text(), QStringLiteral("Something went wrong."));
    EXPECT_FALSE(sharedCommunity().has_value());
    EXPECT_FALSE(suiteFile().contains(chosen.toUtf8()));

    // Everything works: the drop-in holds the community, the agent answers it,
    // the community is shared and the way on is open.
    QFile::remove(root + QStringLiteral("/no-agent"));
    enabler->previousButton()->click();
    community->autoGenerateCheckBox()->setChecked(false);
    // Sets the first community again by hand, with generation off, so the comparisons with it
    // below hold whatever the page offered on the way back.
    community->setSnmpCommunity(chosen);
    enabler->nextFinishButton()->click();
    // If the completed flag were still set from the failed run, this wait would end at once and
    // the next check would read the old failure text.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return enable->snmpEnableHasCompleted(); }, 30000));
    EXPECT_EQ(enable->textStatusHeader()->text(), QStringLiteral("SNMP setup completed.")) << enable->textStatusDetail()->text().toStdString();
    EXPECT_EQ(enable->textStatusText()->text(), QStringLiteral("Click 'Next' to continue."));
    EXPECT_EQ(enable->imageStatus()->property("imageName").toString(), QStringLiteral("icon_tick_32"));
    EXPECT_TRUE(enabler->nextFinishButton()->isEnabled());
    EXPECT_EQ(enabler->nextFinishButton()->text(), QStringLiteral("Next"));
    EXPECT_TRUE(AgentProbe::answers(host(), chosen));
    EXPECT_EQ(EnablerTestFiles::read(dropInDir() + QStringLiteral("/corvane.conf")),
              SnmpdDropIn::forCommunity(chosen, std::nullopt).toUtf8())
        << "local only: the network line keeps its placeholder";
    EXPECT_EQ(sharedCommunity(), chosen);
    shared().reload();
    EXPECT_TRUE(shared().value(QLatin1String(SnmpConfigurator::CorvaneEnablerLastRunTime)).toDateTime().isValid());
    // Without this, an empty or missing file would make the next check pass without proving
    // anything.
    EXPECT_FALSE(suiteFile().isEmpty());
    EXPECT_FALSE(suiteFile().contains(chosen.toUtf8())) << "the community is kept in the keychain";
    EXPECT_EQ(community->snmpCommunity(), chosen) << "the community read back from the installed drop-in";
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(chosen)) << "a community in the log: " << line.toStdString();
    // The agent's state beside the outcome, each text with its image.
    const AgentStateView *state = enable->agentStateView();
    EXPECT_TRUE(state->isVisible());
    EXPECT_EQ(state->stateText()->text(),
              QStringLiteral("The SNMP agent is running with Corvane's community, for this computer only."));
    EXPECT_EQ(state->stateImage()->property("imageName").toString(), QStringLiteral("icon_green_bullet"));
    EXPECT_EQ(state->processStateText()->text(), QStringLiteral("Running"));
    EXPECT_EQ(state->configurationStateText()->text(), QStringLiteral("Configured"));
    EXPECT_EQ(state->configurationStateImage()->property("imageName").toString(), QStringLiteral("icon_ok"));
    const QImage bullet = state->stateImage()->grab().toImage();
    // The image name alone does not show that anything was painted. Both limits are needed: white
    // has enough green but too much red, and black has too little green.
    const QColor middle = bullet.pixelColor(bullet.width() / 2, bullet.height() / 2);
    EXPECT_GT(middle.green(), 150) << "a green bullet is drawn";
    EXPECT_LT(middle.red(), 120);
    saveShotOf(*enabler, QStringLiteral("enable"));

    int result = -1;
    QObject::connect(enabler.get(), &QDialog::finished, [&result](int r) { result = r; });
    // No wait follows the click, so the window has to emit finished during the click itself;
    // otherwise the result is still -1.
    enabler->nextFinishButton()->click();
    EXPECT_EQ(result, int(SnmpEnablerWindowController::Finished));
}

} // namespace
