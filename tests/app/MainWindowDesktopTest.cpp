// The attached main window used as a user would, with the real binary on a
// desktop session of the test's own (Xvfb, xfce4-panel as tray host, xfwm4
// as window manager, real input through xdotool): the usage strip, the
// dashboard with all its hops and tiles of every local kind (this machine's
// interface, an SNMP agent, a latency monitor, summary strips). The pointer
// sweeps every point of the window a few pixels apart; "Monitors" is
// toggled, every tile collapsed and expanded, the list scrolled to its last
// tile and that tile clicked; "Reset Totals…" and "Correct Usage…" are
// opened from the unpinned bubble and completed; the program is restarted.
// Throughout, the program stays alive and the window stays shown, inside
// the screen. Pictures: build/test-artefacts/main-window-NN-<step>.png.

#include "AppProcess.h"
#include "Command.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DesktopSession.h"
#include "QualityKeys.h"
#include "StatusNotifierItemReader.h"
#include "TargetKeys.h"
#include "VethNamespaces.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
// The process id in the names keeps parallel runs apart. Linux allows 15 characters for an
// interface name; "c33a" and a seven-digit id make 11.
const QString AppNs = QStringLiteral("cv33a%1").arg(::getpid());
const QString PeerNs = QStringLiteral("cv33b%1").arg(::getpid());
const QString AppLink = QStringLiteral("c33a%1").arg(::getpid());
const QString PeerLink = QStringLiteral("c33b%1").arg(::getpid());
const QString AppAddress = QStringLiteral("10.133.0.1");
const QString PeerAddress = QStringLiteral("10.133.0.2");
const int SnmpPort = 16133;
const QString Community = QStringLiteral("w33-reader");
const QSize Screen(1280, 800);
const int ArrowInset = 18;

// Missing keys read as 0, so a part that is absent from the report becomes an empty rectangle,
// which contains no point.
QRect rectOf(const QJsonValue &value)
{
    const QJsonObject o = value.toObject();
    return QRect(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(),
                 o.value(QStringLiteral("width")).toInt(), o.value(QStringLiteral("height")).toInt());
}

// Every latency target of the test addresses the far end of the veth pair, so no dashboard hop
// depends on a network outside the test.
ConfigurationTargetRef latency(const QString &description, qint64 viewMode)
{
    const ConfigurationTargetRef t = Configuration::newConfigurationTargetWithDefaults(TargetKeys::TypeConnectionQuality);
    t->setValue(QualityKeys::ConnectionQualityMonitorMode, qint64(0));
    t->setValue(QualityKeys::ConnectionQualityMonitorWhat, qint64(2));
    t->setValue(QualityKeys::ConnectionQualityMonitorAddress, PeerAddress);
    t->setValue(Keys::TargetDescription, description);
    t->setValue(Keys::ViewMode, viewMode);
    return t;
}
} // namespace

// Holds a whole small world for one test: a veth pair between two network namespaces, snmpd and
// the program in the first of them, and a desktop for the program's window. SetUp builds the
// surroundings; the test body writes the settings and starts the program. The pointers stay null
// when SetUp skips or fails early, which is why TearDown asks before it uses most of them.
class MainWindowDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: it makes network namespaces and runs snmpd in one";
        QString missing;
        if (!DesktopSession::toolsAvailable(true, &missing, true))
            GTEST_SKIP() << "needs " << missing.toStdString() << " for a desktop session with a tray host and a window manager";
        if (Command::run({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("command -v snmpd")}).code != 0)
            GTEST_SKIP() << "needs snmpd";
        work_ = qEnvironmentVariable("CORVANE_TEST_TMP", QDir::tempPath()) + QStringLiteral("/main-window-desktop");
        // The directory has a fixed name under the temporary root, so what an earlier run left
        // (window report, agent state, the program's home) must go first.
        QDir(work_).removeRecursively();
        QDir().mkpath(work_);
        namespaces_ = std::make_unique<VethTest::VethNamespaces>(VethTest::VethNamespaces::End{AppNs, AppLink, AppAddress},
                                                                 VethTest::VethNamespaces::End{PeerNs, PeerLink, PeerAddress});
        QString failure;
        ASSERT_TRUE(namespaces_->make(&failure)) << failure.toStdString();
        // Lets processes of any group in this range open ICMP echo sockets without raw-socket
        // rights. The setting belongs to a network namespace, so it has to be made inside the
        // program's own.
        Command::run(VethTest::inNs(AppNs, {"sysctl", "-qw", "net.ipv4.ping_group_range=0 2147483647"}));
        ASSERT_TRUE(startAgent()) << "snmpd in the program's namespace";
        DesktopSession::Options options;
        // The same size is the bound that alive() holds the window against, so the two must not
        // drift apart.
        options.screen = Screen;
        options.trayHost = true;
        options.windowManager = true;
        desktop_ = std::make_unique<DesktopSession>(options);
        ASSERT_TRUE(desktop_->start(&failure)) << failure.toStdString();
    }
    // Takes things down in the reverse order of their dependence: traffic and program first, then
    // the desktop the program draws on, then the agent, and last the namespaces that the processes
    // ran in. The agent gets three seconds to end by itself before it is killed.
    void TearDown() override
    {
        if (traffic_) {
            traffic_->kill();
            traffic_->waitForFinished(3000);
        }
        if (app_)
            app_->terminate();
        app_.reset();
        if (desktop_)
            desktop_->stop();
        if (agent_) {
            agent_->terminate();
            if (!agent_->waitForFinished(3000))
                agent_->kill();
            agent_->waitForFinished(2000);
        }
        namespaces_.reset();
    }

    // Starts snmpd inside the program's namespace, readable from loopback only, and returns true
    // once it really answers a query. False means that the file could not be written, the process
    // did not start or ended early, or ten seconds passed.
    bool startAgent()
    {
        QFile conf(work_ + QStringLiteral("/snmpd.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write(QStringLiteral("rocommunity %1 127.0.0.1\n").arg(Community).toUtf8());
        conf.close();
        QDir().mkpath(work_ + QStringLiteral("/snmp-persistent"));
        agent_ = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Keeps the agent's persistent state in the work directory rather than in the system's
        // own.
        environment.insert(QStringLiteral("SNMP_PERSISTENT_DIR"), work_ + QStringLiteral("/snmp-persistent"));
        environment.insert(QStringLiteral("MIBS"), QString());
        agent_->setProcessEnvironment(environment);
        // Merged, so that error output lands in snmpd.log as well.
        agent_->setProcessChannelMode(QProcess::MergedChannels);
        agent_->setStandardOutputFile(work_ + QStringLiteral("/snmpd.log"));
        // With -f the agent stays in the foreground, so its end shows in the state of the
        // QProcess. -C together with -c makes it read this configuration file and none of the
        // default ones.
        const QStringList command = VethTest::inNs(AppNs, {"snmpd", "-f", "-Lo", "-C", "-c", conf.fileName(), "-p",
                                                           work_ + QStringLiteral("/snmpd.pid"),
                                                           QStringLiteral("udp:127.0.0.1:%1").arg(SnmpPort)});
        agent_->start(command.first(), command.mid(1));
        if (!agent_->waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        // A started process need not be listening yet, so a real query is repeated until it
        // succeeds. Each try waits half a second at most and has no retries of its own, which
        // keeps the loop close to its deadline.
        while (clock.elapsed() < 10000) {
            if (Command::run(VethTest::inNs(AppNs, {"snmpget", "-v2c", "-c", Community, "-t", "0.5", "-r", "0",
                                                    QStringLiteral("127.0.0.1:%1").arg(SnmpPort), ".1.3.6.1.2.1.1.3.0"}))
                    .code == 0)
                return true;
            // An agent that has ended will not answer any more; there is no point in using up the
            // ten seconds.
            if (agent_->state() != QProcess::Running)
                return false;
        }
        return false;
    }

    // The settings the program starts with: the window's every part in use.
    void writeSettings()
    {
        const ConfigurationTargetRef local = Configuration::newConfigurationTargetWithDefaults(TargetKeys::TypeLocal);
        local->setValue(Keys::TargetDescription, QStringLiteral("Veth"));
        // Automatic choice is off because the tile must follow the veth link, the one interface
        // that carries the test's known traffic.
        local->setValue(Keys::LocalInterfaceAuto, false);
        local->setValue(Keys::LocalInterfaceName, AppLink);
        local->setValue(Keys::ShowInMenubar, 1);
        local->setValue(Keys::ViewMode, qint64(1));
        const ConfigurationTargetRef loopback = Configuration::newConfigurationTargetWithDefaults(TargetKeys::TypeLocal);
        loopback->setValue(Keys::TargetDescription, QStringLiteral("Loopback"));
        loopback->setValue(Keys::LocalInterfaceAuto, false);
        loopback->setValue(Keys::LocalInterfaceName, QStringLiteral("lo"));
        loopback->setValue(Keys::ViewMode, qint64(0));
        const ConfigurationTargetRef snmp = Configuration::newConfigurationTargetWithDefaults(TargetKeys::TypeSnmp);
        snmp->setValue(Keys::TargetDescription, QStringLiteral("Agent"));
        snmp->setValue(Keys::SnmpHostname, QStringLiteral("127.0.0.1:%1").arg(SnmpPort));
        snmp->setValue(Keys::SnmpCommunity, Community);
        snmp->setValue(Keys::SnmpVersion, qint64(1));
        // The name is chosen by the test, while the kernel gives the interface its index, so the
        // lookup goes by name.
        snmp->setValue(Keys::SnmpLookupInterfaceByName, true);
        snmp->setValue(Keys::InterfaceName, AppLink);
        snmp->setValue(Keys::ViewMode, qint64(1));
        const ConfigurationTargetRef peer = latency(QStringLiteral("Peer latency"), 1);
        const ConfigurationTargetRef hops[5] = {latency(QStringLiteral("Mac to Router"), 0),
                                                latency(QStringLiteral("Router to ISP"), 0), latency(QStringLiteral("ISP to vm"), 0),
                                                latency(QStringLiteral("ISP to Google"), 0),
                                                latency(QStringLiteral("ISP to Cloud"), 0)};
        // Four targets here and five hops make nine, the number of tiles the test waits for after
        // each start. The veth target comes first because the test later takes the first tile for
        // it.
        ConfigurationTargetList all{local, snmp, peer, loopback};
        for (const ConfigurationTargetRef &hop : hops)
            all.append(hop);
        Configuration::writeConfigurationTargetsToSharedUserDefaults(all);
        // The dashboard settings point to targets by their UUID, so the hops are looked up from
        // the same objects that were just written.
        const auto uuid = [](const ConfigurationTargetRef &t) { return t->stringValue(Keys::TargetUuid); };
        Configuration::set(Keys::HasSetPreferences, true);
        Configuration::set(Keys::SuppressUpnpInitFailureAlert, true); // no router to find here
        Configuration::set(Keys::MainWindowIsPinned, false);
        // The tiles start visible: the test's first click on "Monitors" is expected to hide them.
        Configuration::set(Keys::ShowMonitors, true);
        Configuration::set(Keys::GraphLayout, qint64(0));
        Configuration::set(Keys::RefreshInterval, qint64(1000));
        Configuration::set(Keys::DashboardEnabled, true);
        Configuration::set(Keys::DashboardPeriodicNetworkQualityEnabled, false);
        Configuration::set(Keys::InternetGatewayTargetUuid, uuid(local));
        Configuration::set(Keys::DashboardLocalInterfaceCTUuid, uuid(local));
        Configuration::set(Keys::DashboardLocalNetworkCTUuid, uuid(hops[0]));
        Configuration::set(Keys::DashboardISPCTUuid, uuid(hops[1]));
        Configuration::set(Keys::DashboardInternet1CTUuid, uuid(hops[2]));
        Configuration::set(Keys::DashboardInternet2CTUuid, uuid(hops[3]));
        Configuration::set(Keys::DashboardInternet3CTUuid, uuid(hops[4]));
        Configuration::set(Keys::UsageMonitorEnabled, true);
        Configuration::set(Keys::UsageMonitorShowInMainView, true);
        Configuration::set(Keys::UsageMonitorShowInMenuBar, true);
    }

    // Starts the program in its namespace and on the test's desktop; also used for the restart.
    // The settings must have been written before the first call.
    void startProgram()
    {
        AppProcess::Options launch;
        launch.binary = QStringLiteral(CORVANE_APP_BINARY);
        launch.home = work_ + QStringLiteral("/user");
        QProcessEnvironment environment = desktop_->environment();
        // The program writes its state and the rectangles of its parts to this file. Every
        // position the test clicks inside the window is worked out from it.
        environment.insert(QStringLiteral("CORVANE_WINDOW_REPORT"), work_ + QStringLiteral("/window-report.json"));
        launch.environment = environment;
        launch.hasEnvironment = true;
        launch.netns = AppNs;
        app_ = std::make_unique<AppProcess>(launch);
        // writeSettings() stores into the test process's own settings file, which is copied to the
        // program's place on the first start. On a restart the file is already there and is left
        // alone, so the program finds what it saved itself.
        if (!QFile::exists(app_->settingsPath())) {
            const QString own = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Corvane/com.ostrel.Corvane.plist");
            QDir().mkpath(QFileInfo(app_->settingsPath()).path());
            ASSERT_TRUE(QFile::copy(own, app_->settingsPath())) << own.toStdString();
        }
        // Without this, a wait after the restart could be met by the report of the process that
        // has ended.
        QFile::remove(work_ + QStringLiteral("/window-report.json"));
        ASSERT_TRUE(app_->start());
    }

    // Reads the file afresh on each call. A file that is missing or not valid JSON gives an empty
    // object, so lookups yield empty values and the callers poll until the wanted state appears.
    // Two calls in a row may see two different states.
    QJsonObject report() const
    {
        QFile file(work_ + QStringLiteral("/window-report.json"));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }
    QJsonObject part(const QString &name) const { return report().value(QStringLiteral("parts")).toObject().value(name).toObject(); }
    QJsonArray tiles() const { return report().value(QStringLiteral("tiles")).toArray(); }
    // Looks a tile up by UUID, not by position, since toggling moves it to another collection. An
    // unknown UUID gives an empty object.
    QJsonObject tile(const QString &uuid) const
    {
        for (const QJsonValue &t : tiles())
            if (t.toObject().value(QStringLiteral("uuid")).toString() == uuid)
                return t.toObject();
        return {};
    }
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs) { return app_->waitFor(condition, timeoutMs); }
    // The condition never holds, so the wait runs to its time limit.
    void pause(int ms) { app_->waitFor([] { return false; }, ms); }

    // The main window's id; a search that comes back empty on a loaded
    // machine is asked again for a moment before it counts.
    QString window() const { return desktop_->waitForWindow(QStringLiteral("^Corvane 5$"), 3000); }
    // The program runs, its window is shown and lies on the screen; the reason otherwise.
    std::string alive(const QString &when)
    {
        // The empty string means all is well, so a failed ASSERT_EQ against std::string() prints
        // the reason. For the 1280 by 800 screen the allowed area runs from x -18 to 1297 and y 0
        // to 799: a window at x -10 passes, one at y -1 does not.
        QString wrong;
        if (!app_->isRunning())
            wrong = QStringLiteral("the program ended");
        else if (window().isEmpty())
            wrong = QStringLiteral("the window is not shown");
        // Near the screen's edge the bubble's arrow stays on its point: the
        // window may stand out by the arrow's inset (18 points) at the side.
        else if (const QRect g = desktop_->windowGeometry(window());
                 !QRect(QPoint(0, 0), Screen).adjusted(-ArrowInset, 0, ArrowInset, 0).contains(g))
            wrong = QStringLiteral("the window (%1,%2 %3x%4) is off the screen")
                        .arg(g.x())
                        .arg(g.y())
                        .arg(g.width())
                        .arg(g.height());
        if (wrong.isEmpty())
            return {};
        // Picture and log tail are taken only on failure, at the moment the fault is seen and
        // before TearDown ends the program.
        shot(when + QStringLiteral("-failed"));
        return (when + QStringLiteral(": ") + wrong + QStringLiteral("\n") + app_->logTail(60)).toStdString();
    }
    // The counter is raised first and padded to two digits, so the first picture is
    // "main-window-01-open" and the files sort in the order of the steps.
    void shot(const QString &name)
    {
        desktop_->screenshot(QStringLiteral("main-window-%1-%2").arg(++shots_, 2, 10, QLatin1Char('0')).arg(name));
    }
    // A point of the window (its own coordinates) on the screen.
    QPoint onScreen(QPoint p) const { return desktop_->windowGeometry(window()).topLeft() + p; }
    // The window's place is asked anew for each click, as the window may have moved or changed
    // size since the last one. The pause gives the program time to react before the caller reads
    // the report.
    void clickAt(QPoint inWindow)
    {
        const QPoint p = onScreen(inWindow);
        desktop_->click(p.x(), p.y());
        pause(400);
    }

    // A window that is already shown is returned without a click. Otherwise the click goes to a
    // fixed screen point near the top left corner, where the tray icon is expected.
    QString openWindow()
    {
        const QStringList open = desktop_->windowsNamed(QStringLiteral("^Corvane 5$"));
        if (!open.isEmpty())
            return open.first();
        desktop_->click(12, 13);
        return desktop_->waitForWindow(QStringLiteral("^Corvane 5$"), 10000);
    }

    // Every point of the window `step` pixels apart, row by row, each row in
    // one xdotool run; after each row the program must still be there.
    std::string sweep(int step, const QString &when)
    {
        // The geometry is read once, so the grid stays the same for the whole sweep. With step 6,
        // a window 400 wide at x 100 has its right edge at 499 and gets the columns 101, 107 and
        // so on to 497, which is 67 points a row.
        const QRect g = desktop_->windowGeometry(window());
        if (!g.isValid())
            return alive(when);
        for (int y = g.top() + 1; y < g.bottom(); y += step) {
            QStringList row;
            // xdotool takes its sleep in seconds: 2 ms between moves make the pointer visit each
            // point instead of jumping over the row.
            for (int x = g.left() + 1; x < g.right(); x += step)
                row << QStringLiteral("mousemove") << QString::number(x) << QString::number(y) << QStringLiteral("sleep")
                    << QStringLiteral("0.002");
            desktop_->xdotool(row, nullptr, 60000);
            // Checking after each row narrows a failure down to the screen row that caused it.
            if (const std::string problem = alive(when + QStringLiteral(" at row %1").arg(y)); !problem.empty())
                return problem;
        }
        return {};
    }

    // Members are destroyed from the last to the first, so even without TearDown the program would
    // go before the desktop and the namespaces last.
    std::unique_ptr<VethTest::VethNamespaces> namespaces_;
    std::unique_ptr<QProcess> agent_;
    std::unique_ptr<QProcess> traffic_;
    std::unique_ptr<DesktopSession> desktop_;
    std::unique_ptr<AppProcess> app_;
    QString work_;
    int shots_ = 0;
};

// One program runs through all the stages, and each builds on the state the one before it left, so
// their order matters. Positions are read from the report just before use, because most stages
// change the layout.
TEST_F(MainWindowDesktopTest, PointerToggleScrollSheetsAndRestartKeepTheWindowShownAndWhole)
{
    writeSettings();
    startProgram();
    ASSERT_FALSE(desktop_->statusNotifierItems(1, 20000).isEmpty()) << app_->logTail().toStdString();
    // The first report may come before all the targets have their tiles, so the count is awaited
    // rather than checked once.
    ASSERT_TRUE(waitUntil([&] { return tiles().size() >= 9; }, 20000)) << "the tiles are laid out: " << app_->logTail().toStdString();
    // Known traffic across the veth, for totals to count.
    traffic_ = std::make_unique<QProcess>();
    // Twenty packets a second with 1400 bytes of payload make about 28 kB a second each way, so
    // the total reaches the KB range within moments.
    const QStringList ping = VethTest::inNs(AppNs, {"ping", "-q", "-i", "0.05", "-s", "1400", PeerAddress});
    traffic_->start(ping.first(), ping.mid(1));

    // ---- Open from the tray ----
    ASSERT_FALSE(openWindow().isEmpty()) << app_->logTail().toStdString();
    pause(1500);
    shot(QStringLiteral("open"));
    ASSERT_EQ(alive(QStringLiteral("opening")), std::string());

    // ---- The pointer everywhere: every widget, every dashboard element ----
    ASSERT_EQ(sweep(6, QStringLiteral("sweeping the window")), std::string());
    shot(QStringLiteral("swept"));

    // ---- "Monitors" hides the tiles and shows them again, in place ----
    const QRect before = desktop_->windowGeometry(window());
    clickAt(rectOf(part(QStringLiteral("showMonitorsButton"))).center());
    // The report, not the picture, tells when the click has taken effect; the pause after it
    // leaves time for the window to settle at its new size.
    ASSERT_TRUE(waitUntil([&] { return !report().value(QStringLiteral("showMonitors")).toBool(); }, 5000));
    pause(500);
    shot(QStringLiteral("monitors-hidden"));
    ASSERT_EQ(alive(QStringLiteral("hiding the tiles")), std::string());
    const QRect hidden = desktop_->windowGeometry(window());
    EXPECT_EQ(hidden.top(), before.top()) << "it shrinks in place, hanging from the tray";
    EXPECT_LT(hidden.height(), before.height());
    // The button's rectangle is read again, since the window has shrunk in between.
    clickAt(rectOf(part(QStringLiteral("showMonitorsButton"))).center());
    ASSERT_TRUE(waitUntil([&] { return report().value(QStringLiteral("showMonitors")).toBool(); }, 5000));
    pause(500);
    shot(QStringLiteral("monitors-shown"));
    ASSERT_EQ(alive(QStringLiteral("showing the tiles")), std::string());

    // ---- Every tile collapsed and expanded by its disclosure ----
    QStringList uuids;
    // The UUIDs are collected before any click, because toggling moves tiles between the
    // collections and would disturb a walk over the live list.
    for (const QJsonValue &t : tiles())
        uuids << t.toObject().value(QStringLiteral("uuid")).toString();
    for (const QString &uuid : std::as_const(uuids)) {
        SCOPED_TRACE(uuid.toStdString());
        // The first click moves the tile to the other collection and the second brings it back.
        // Everything is read anew in each round, as the disclosure and the list around it have
        // moved.
        for (int click = 0; click < 2; ++click) {
            const QJsonObject t = tile(uuid);
            const QString collection = t.value(QStringLiteral("collection")).toString();
            const QRect disclosure = rectOf(t.value(QStringLiteral("disclosure")));
            const QRect list = rectOf(part(collection == QStringLiteral("detailed") ? QStringLiteral("detailedScrollView")
                                                                                    : QStringLiteral("summaryScrollView")));
            // A click outside the list's visible part would hit something else. If the first click
            // carried the tile out of sight, the second is left out and the tile stays where it
            // is.
            if (!list.contains(disclosure.center()))
                break; // scrolled out of sight: reached below
            clickAt(disclosure.center());
            ASSERT_TRUE(waitUntil([&] { return tile(uuid).value(QStringLiteral("collection")).toString() != collection; }, 5000))
                << "the tile moves between graph and strip";
            pause(300);
            ASSERT_EQ(alive(QStringLiteral("toggling a tile")), std::string());
        }
    }
    shot(QStringLiteral("tiles-toggled"));

    // ---- Scrolled to the last tile, which takes a click ----
    for (const QString &list : {QStringLiteral("summaryScrollView"), QStringLiteral("detailedScrollView")}) {
        const QJsonObject area = part(list);
        // A list whose content fits has no scroll range, so there is no end to scroll to.
        if (area.value(QStringLiteral("scrollMaximum")).toInt() <= 0)
            continue;
        const QPoint inside = onScreen(rectOf(area).center());
        // Wheel events go to whatever lies under the pointer, so it must rest on the list first.
        desktop_->mouseMove(inside.x(), inside.y());
        // The condition acts as well as asks: each poll sends one wheel step down, which is button
        // 5 in X11, and then compares the position with the maximum. The maximum is read again
        // each time in case the content has changed its height.
        ASSERT_TRUE(waitUntil([&] {
            desktop_->xdotool({QStringLiteral("click"), QStringLiteral("5")});
            const QJsonObject now = part(list);
            return now.value(QStringLiteral("scroll")).toInt() == now.value(QStringLiteral("scrollMaximum")).toInt();
        }, 15000)) << "the wheel scrolls " << list.toStdString() << " to its end";
        pause(500);
        shot(QStringLiteral("scrolled-") + list);
        // The last tile of that list lies wholly in sight, above the footer.
        QJsonObject last;
        // There is no break, so the last match wins. The comparison of two truth values picks the
        // detailed tiles for the detailed list and all the others for the summary list.
        for (const QJsonValue &t : tiles())
            if ((t.toObject().value(QStringLiteral("collection")).toString() == QStringLiteral("detailed"))
                == (list == QStringLiteral("detailedScrollView")))
                last = t.toObject();
        const QRect lastFrame = rectOf(last.value(QStringLiteral("frame")));
        EXPECT_TRUE(rectOf(part(list)).contains(lastFrame)) << "the last tile is in sight";
        EXPECT_LE(lastFrame.bottom(), rectOf(part(QStringLiteral("attachedWindowFooter"))).top()) << "above the footer";
        clickAt(lastFrame.center());
        ASSERT_EQ(alive(QStringLiteral("clicking the last tile")), std::string());
    }

    // ---- Reset Totals… from the unpinned bubble ----
    // Back to the top of the list, where the first tile is.
    {
        const QPoint inside = onScreen(rectOf(part(QStringLiteral("detailedScrollView"))).center());
        desktop_->mouseMove(inside.x(), inside.y());
        // Button 4 is one wheel step up. The first tile has to be in view, as its settings button
        // is clicked by position next.
        ASSERT_TRUE(waitUntil([&] {
            desktop_->xdotool({QStringLiteral("click"), QStringLiteral("4")});
            return part(QStringLiteral("detailedScrollView")).value(QStringLiteral("scroll")).toInt() == 0;
        }, 15000)) << "the wheel scrolls the list back up";
        pause(500);
    }
    const QString veth = tiles().at(0).toObject().value(QStringLiteral("uuid")).toString();
    // Waiting for KB or MB makes sure that a sizeable total is there, so that starting again from
    // zero is visible in the text.
    ASSERT_TRUE(waitUntil([&] { return tile(veth).value(QStringLiteral("downTotal")).toString().contains(QStringLiteral("KB"))
                                       || tile(veth).value(QStringLiteral("downTotal")).toString().contains(QStringLiteral("MB")); },
                          15000));
    // The ping stops before the total is noted, so its packets can no longer change the figure
    // while the question is open.
    traffic_->kill();
    traffic_->waitForFinished(3000);
    const QString totalBefore = tile(veth).value(QStringLiteral("downTotal")).toString();
    clickAt(rectOf(tile(veth).value(QStringLiteral("settings"))).center());
    pause(500);
    // The entry is chosen by its place in the menu: two steps down, then Return. A new entry above
    // it would make this pick another one, which the wait for the dialog's name below would show.
    desktop_->key(QStringLiteral("Down"));
    desktop_->key(QStringLiteral("Down"));
    desktop_->key(QStringLiteral("Return"));
    // Reads the report on every call, so the same check serves to wait for a dialog to appear and
    // to go away.
    const auto dialogNamed = [&](const QString &name) {
        for (const QJsonValue &d : report().value(QStringLiteral("dialogs")).toArray())
            if (d.toObject().value(QStringLiteral("name")).toString() == name)
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return dialogNamed(QStringLiteral("resetTotalsAlert")); }, 5000)) << app_->logTail().toStdString();
    pause(800);
    shot(QStringLiteral("reset-totals-question"));
    ASSERT_EQ(alive(QStringLiteral("asking to reset totals")), std::string());
    desktop_->key(QStringLiteral("Return")); // "Yes", the default
    ASSERT_TRUE(waitUntil([&] { return !dialogNamed(QStringLiteral("resetTotalsAlert")); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return tile(veth).value(QStringLiteral("downTotal")).toString() != totalBefore; }, 5000))
        << "the totals start again: " << totalBefore.toStdString() << " then "
        << tile(veth).value(QStringLiteral("downTotal")).toString().toStdString();
    shot(QStringLiteral("totals-reset"));
    ASSERT_EQ(alive(QStringLiteral("resetting totals")), std::string());

    // ---- Correct Usage… from the unpinned bubble ----
    const StatusNotifierItemReader tray(desktop_->statusNotifierItems(1, 5000).value(0));
    clickAt(rectOf(part(QStringLiteral("usageMenuButton"))).center());
    pause(500);
    // Chosen by place again, so this too depends on the order of the menu's entries.
    desktop_->key(QStringLiteral("Down"));
    desktop_->key(QStringLiteral("Down"));
    desktop_->key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return dialogNamed(QStringLiteral("UsageAdjust")); }, 5000))
        << QJsonDocument(report().value(QStringLiteral("dialogs")).toArray()).toJson().toStdString();
    pause(800);
    shot(QStringLiteral("correct-usage"));
    // Selecting the whole text first makes the typed figure replace the old one instead of being
    // added to it. The keys go to whatever has the focus, so the dialog must be up by now.
    desktop_->key(QStringLiteral("ctrl+a"));
    desktop_->typeText(QStringLiteral("2.0"));
    desktop_->key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return !dialogNamed(QStringLiteral("UsageAdjust")); }, 5000));
    // The figure is read from the tray item's tooltip, outside the window, which shows that the
    // correction has reached the tray as well as the dialog.
    EXPECT_TRUE(waitUntil([&] { return tray.toolTip().contains(QStringLiteral("2.0 GB")); }, 10000))
        << "the corrected usage shows: " << tray.toolTip().toStdString();
    shot(QStringLiteral("usage-corrected"));
    ASSERT_EQ(alive(QStringLiteral("correcting usage")), std::string());

    // ---- A restart: the window opens again, whole, and takes the pointer ----
    EXPECT_GE(app_->terminate(), 0);
    startProgram();
    ASSERT_FALSE(desktop_->statusNotifierItems(1, 20000).isEmpty()) << app_->logTail().toStdString();
    // startProgram() has removed the old report, so these tiles come from the new process.
    ASSERT_TRUE(waitUntil([&] { return tiles().size() >= 9; }, 20000));
    ASSERT_FALSE(openWindow().isEmpty()) << app_->logTail().toStdString();
    pause(1500);
    shot(QStringLiteral("restarted"));
    // Twice the step of the first sweep in both directions, so about a quarter of the points.
    ASSERT_EQ(sweep(12, QStringLiteral("sweeping after the restart")), std::string());
    const QRect dashboard = rectOf(part(QStringLiteral("DashboardView")));
    const QRect monitors = rectOf(part(QStringLiteral("monitorsHeaderView")));
    // Both rectangles come from the same report's coordinates, so their edges can be compared
    // directly.
    EXPECT_LE(dashboard.bottom(), monitors.top()) << "the header stays below the dashboard";
}
