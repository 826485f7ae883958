// The whole "Monitor this Mac" path with the real programs, as root, inside
// network namespaces the test makes: corvane-enabler installs the drop-in
// through the real helper into a temporary etc folder read by an snmpd the
// test runs (the helper's restart command restarts that snmpd), the agent
// answers the new community, the enabler's completion message reaches the
// running Corvane, whose sheet then stores an SNMP target for this machine
// that it polls, with rates following known traffic on a veth of the test's.
#include "AppProcess.h"
#include "DesktopSession.h"
#include "EnablerTestFiles.h"
#include "VethNamespaces.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

using VethTest::inNs;
using VethTest::run;

namespace {

const QString AppNs = QStringLiteral("cvmtm-app");
const QString PeerNs = QStringLiteral("cvmtm-peer");
const QString AppLink = QStringLiteral("cvm0");
const QString AppAddress = QStringLiteral("10.77.3.1");
const QString PeerAddress = QStringLiteral("10.77.3.2");

quint16 freeTcpPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

class MonitorThisMacDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the test makes network namespaces and runs snmpd on port 161 in one";
        QString missing;
        if (!DesktopSession::toolsAvailable(false, &missing))
            GTEST_SKIP() << "missing desktop tools: " << missing.toStdString();
        if (!QFile::exists(QStringLiteral("/usr/sbin/snmpd")) || run({"sh", "-c", "command -v curl"}).code != 0)
            GTEST_SKIP() << "needs Debian's snmpd and curl";
        work = qEnvironmentVariable("CORVANE_TEST_TMP", QDir::tempPath()) + QStringLiteral("/monitor-this-mac");
        QDir(work).removeRecursively();
        namespaces = std::make_unique<VethTest::VethNamespaces>(VethTest::VethNamespaces::End{AppNs, AppLink, AppAddress},
                                                                VethTest::VethNamespaces::End{PeerNs, "cvm1", PeerAddress});
        QString failure;
        ASSERT_TRUE(namespaces->make(&failure)) << failure.toStdString();
        QString error;
        ASSERT_TRUE(desktop.start(&error)) << error.toStdString();

        // A temporary etc folder: snmpd.conf reads the drop-in folder; the
        // restart command (in place of systemctl) restarts our snmpd.
        etc = work + QStringLiteral("/etc/snmp");
        ASSERT_TRUE(QDir().mkpath(etc + QStringLiteral("/snmpd.conf.d")));
        ASSERT_TRUE(EnablerTestFiles::write(etc + QStringLiteral("/snmpd.conf"),
                  "agentaddress udp:127.0.0.1:161\nincludeDir " + etc.toUtf8() + "/snmpd.conf.d\n"));
        ASSERT_TRUE(EnablerTestFiles::write(work + QStringLiteral("/restart"),
                  "#!/bin/sh\n"
                  "dir=" + work.toUtf8() + "\n"
                  "echo \"$@\" >> \"$dir/restart.log\"\n"
                  "[ \"$1\" = enable ] && exit 0\n"
                  "[ -f \"$dir/snmpd.pid\" ] && kill \"$(cat \"$dir/snmpd.pid\")\" 2>/dev/null && sleep 0.3\n"
                  "[ \"$1\" = restart ] || exit 0\n"
                  "mkdir -p \"$dir/persist\"\n"
                  "SNMP_PERSISTENT_DIR=\"$dir/persist\" /usr/sbin/snmpd -C -c " + etc.toUtf8()
                      + "/snmpd.conf -p \"$dir/snmpd.pid\" -Lf \"$dir/snmpd.log\"\n",
                  true));
        // The agent runs before the enabler, still without any community.
        const VethTest::Result started = run(inNs(AppNs, {work + QStringLiteral("/restart"), "restart", "snmpd.service"}));
        ASSERT_EQ(started.code, 0) << started.output.toStdString();
    }

    void TearDown() override
    {
        stopTraffic();
        if (enabler)
            enabler->kill();
        if (app)
            app->terminate();
        enabler.reset();
        app.reset();
        const QByteArray pid = EnablerTestFiles::read(work + QStringLiteral("/snmpd.pid")).trimmed();
        if (!pid.isEmpty())
            ::kill(pid.toInt(), SIGTERM);
        desktop.stop();
        namespaces.reset();
    }

    AppProcess::Options options(const QString &binary)
    {
        AppProcess::Options o;
        o.binary = binary;
        o.home = work + QStringLiteral("/home");
        o.environment = desktop.environment();
        o.hasEnvironment = true;
        o.netns = AppNs;
        o.arguments = {QStringLiteral("--log-to-stderr")};
        return o;
    }

    void writeSettings(const QString &path)
    {
        QByteArray helper;
        for (const QString &part : {QStringLiteral(CORVANE_AGENT_HELPER_BINARY), QStringLiteral("--config"),
                                    etc + QStringLiteral("/snmpd.conf"), QStringLiteral("--dropin-dir"),
                                    etc + QStringLiteral("/snmpd.conf.d"), QStringLiteral("--systemctl"),
                                    work + QStringLiteral("/restart")})
            helper += "<string>" + part.toUtf8() + "</string>";
        ASSERT_TRUE(EnablerTestFiles::write(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                        "<plist version=\"1.0\"><dict>"
                        "<key>HasSetPreferences</key><true/>"
                        "<key>RefreshInterval</key><integer>500</integer>"
                        "<key>RemoteEnabled</key><true/>"
                        "<key>RemotePort</key><integer>" + QByteArray::number(remotePort) + "</integer>"
                        "<key>SnmpDropInDirectory</key><string>" + etc.toUtf8() + "/snmpd.conf.d</string>"
                        "<key>SnmpAgentHelperCommand</key><array>" + helper + "</array>"
                        "</dict></plist>\n"));
    }

    QJsonObject getJson(const QString &path) { return VethTest::remoteDocument(AppNs, remotePort, path); }

    void focus(const QString &window)
    {
        const QRect g = desktop.windowGeometry(window);
        if (g.isValid())
            desktop.mouseMove(g.center().x(), g.center().y());
        desktop.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        desktop.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    }
    void key(const QString &window, const QString &keys)
    {
        focus(window);
        desktop.key(keys);
        app->waitFor([] { return false; }, 400);
    }

    // Known traffic until stopped: datagrams of 1000 bytes at a fixed rate
    // from the application's side of the veth to the peer.
    void startTraffic(int perSecond)
    {
        const QString script = QStringLiteral(
            "import socket,time,sys\n"
            "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
            "rate=int(sys.argv[1]); start=time.monotonic(); i=0\n"
            "while True:\n"
            "    s.sendto(b'x'*1000,(sys.argv[2],9)); i+=1\n"
            "    d=start+i/rate-time.monotonic()\n"
            "    if d>0: time.sleep(d)\n");
        traffic = std::make_unique<QProcess>();
        const QStringList command = inNs(AppNs, {"python3", "-c", script, QString::number(perSecond), PeerAddress});
        traffic->start(command.first(), command.mid(1));
        ASSERT_TRUE(traffic->waitForStarted());
    }
    void stopTraffic()
    {
        if (!traffic)
            return;
        traffic->kill();
        traffic->waitForFinished(3000);
        traffic.reset();
    }

    QString work;
    QString etc;
    quint16 remotePort = 0;
    std::unique_ptr<VethTest::VethNamespaces> namespaces;
    DesktopSession desktop;
    std::unique_ptr<AppProcess> app;
    std::unique_ptr<AppProcess> enabler;
    std::unique_ptr<QProcess> traffic;
};

// "Allow other devices": the agent then also listens on this machine's own
// address, where a device of the network reads it with the community.
TEST_F(MonitorThisMacDesktop, AllowingOtherDevicesTheAgentAnswersThemOnThisMachinesAddress)
{
    // The veth is this machine's primary interface: its network is offered.
    const VethTest::Result route = run({"ip", "-n", AppNs, "route", "add", "default", "via", PeerAddress});
    ASSERT_EQ(route.code, 0) << route.output.toStdString();
    enabler = std::make_unique<AppProcess>(options(QStringLiteral(CORVANE_ENABLER_BINARY)));
    writeSettings(enabler->settingsPath());
    ASSERT_TRUE(enabler->start()) << enabler->logTail().toStdString();
    const QString enablerWindow = desktop.waitForWindow(QStringLiteral("^Corvane Enabler$"), 15000);
    ASSERT_FALSE(enablerWindow.isEmpty()) << enabler->logTail().toStdString();
    enabler->waitFor([] { return false; }, 800);
    // The check box under the community's two lines.
    ASSERT_TRUE(desktop.clickInWindow(enablerWindow, QPoint(28, 171)));
    enabler->waitFor([] { return false; }, 400);
    desktop.screenshot(QStringLiteral("monitor-this-mac-community-network"), enablerWindow);
    focus(enablerWindow);
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(enabler->waitForLine(QStringLiteral("Corvane Enabler: the agent answers with the new community"), 40000))
        << enabler->logTail().toStdString() << EnablerTestFiles::read(work + QStringLiteral("/snmpd.log")).toStdString();
    enabler->waitFor([] { return false; }, 500);
    desktop.screenshot(QStringLiteral("monitor-this-mac-enable-network"), enablerWindow);

    const QString dropIn = QString::fromUtf8(EnablerTestFiles::read(etc + QStringLiteral("/snmpd.conf.d/corvane.conf")));
    const QRegularExpressionMatch line =
        QRegularExpression(QStringLiteral("^com2sec corvaneNetwork 10\\.77\\.3\\.0/30 +([A-Za-z0-9]{12})$"),
                           QRegularExpression::MultilineOption)
            .match(dropIn);
    ASSERT_TRUE(line.hasMatch()) << dropIn.toStdString();
    EXPECT_TRUE(dropIn.contains(QStringLiteral("\nagentaddress udp:") + AppAddress + QStringLiteral(":161\n")))
        << dropIn.toStdString();
    const QString community = line.captured(1);
    const VethTest::Result get = run(inNs(PeerNs, {"snmpget", "-v2c", "-c", community, "-t", "1", "-r", "2", AppAddress,
                                                   ".1.3.6.1.2.1.1.3.0"}));
    EXPECT_EQ(get.code, 0) << "another device cannot read the agent: " << get.output.toStdString();
}

TEST_F(MonitorThisMacDesktop, TheEnablerConfiguresTheAgentAndTheSheetAddsAPolledTargetForThisMachine)
{
    remotePort = freeTcpPort();
    app = std::make_unique<AppProcess>(options(QStringLiteral(CORVANE_APP_BINARY)));
    writeSettings(app->settingsPath());
    ASSERT_TRUE(app->start()) << app->logTail().toStdString();
    ASSERT_TRUE(app->waitForLine(QStringLiteral("Corvane: monitoring started"), 20000)) << app->logTail().toStdString();

    // The enabler: a generated community, local only; Next runs the helper.
    enabler = std::make_unique<AppProcess>(options(QStringLiteral(CORVANE_ENABLER_BINARY)));
    ASSERT_TRUE(enabler->start()) << enabler->logTail().toStdString();
    const QString enablerWindow = desktop.waitForWindow(QStringLiteral("^Corvane Enabler$"), 15000);
    ASSERT_FALSE(enablerWindow.isEmpty()) << enabler->logTail().toStdString();
    app->waitFor([] { return false; }, 800);
    desktop.screenshot(QStringLiteral("monitor-this-mac-community"), enablerWindow);
    key(enablerWindow, QStringLiteral("Return"));
    ASSERT_TRUE(enabler->waitForLine(QStringLiteral("Corvane Enabler: the agent answers with the new community"), 30000))
        << enabler->logTail().toStdString() << EnablerTestFiles::read(work + QStringLiteral("/snmpd.log")).toStdString();
    app->waitFor([] { return false; }, 500);
    desktop.screenshot(QStringLiteral("monitor-this-mac-enable"), enablerWindow);

    // The drop-in holds a generated community; only the helper's restart ran.
    const QString dropIn = QString::fromUtf8(EnablerTestFiles::read(etc + QStringLiteral("/snmpd.conf.d/corvane.conf")));
    const QRegularExpressionMatch line =
        QRegularExpression(QStringLiteral("^com2sec corvaneLocal +localhost +([A-Za-z0-9]{12})$"), QRegularExpression::MultilineOption)
            .match(dropIn);
    ASSERT_TRUE(line.hasMatch()) << dropIn.toStdString();
    const QString community = line.captured(1);
    EXPECT_TRUE(dropIn.contains(QStringLiteral("com2sec corvaneNetwork NETWORK/24       COMMUNITY"))) << "local only by default";
    EXPECT_TRUE(EnablerTestFiles::read(work + QStringLiteral("/restart.log")).contains("restart snmpd.service"));
    const VethTest::Result get = run(inNs(AppNs, {"snmpget", "-v2c", "-c", community, "-t", "1", "127.0.0.1",
                                                  ".1.3.6.1.2.1.1.3.0"}));
    EXPECT_EQ(get.code, 0) << get.output.toStdString();
    for (const QString &l : enabler->lines() + app->lines())
        EXPECT_FALSE(l.contains(community)) << "the community in a log line: " << l.toStdString();
    // The enabler shares the community through the keychain; its shared
    // settings tell only that it ran.
    const QByteArray suite = EnablerTestFiles::read(QFileInfo(app->settingsPath()).absolutePath()
                                                    + QStringLiteral("/N4KD7WQ2LX.group.com.ostrel.corvane.plist"));
    EXPECT_TRUE(suite.contains("CorvaneEnablerLastRunTime")) << suite.toStdString();
    EXPECT_FALSE(suite.contains(community.toUtf8())) << "the community in the shared settings";

    // Next: the completion message reaches Corvane, which opens the sheet on
    // this machine's interfaces.
    key(enablerWindow, QStringLiteral("Return"));
    ASSERT_TRUE(enabler->waitForLine(QStringLiteral("Corvane Enabler: Corvane was told the agent is ready"), 10000))
        << enabler->logTail().toStdString();
    ASSERT_TRUE(app->waitForLine(QStringLiteral("Corvane: the Corvane Enabler has configured this computer's agent"), 5000));
    const QString sheet = desktop.waitForWindow(QStringLiteral("^Create Bandwidth Monitor for "), 15000);
    ASSERT_FALSE(sheet.isEmpty()) << app->logTail().toStdString();
    app->waitFor([] { return false; }, 3000); // the list and a few refreshes
    desktop.screenshot(QStringLiteral("monitor-this-mac-interfaces"), sheet);
    // The veth carries traffic from here on (a link that never carried any
    // is reported inactive); it ranks first: its row is chosen from the
    // keyboard and finished.
    startTraffic(100);
    key(sheet, QStringLiteral("Down"));
    desktop.screenshot(QStringLiteral("monitor-this-mac-interface-selected"), sheet);
    key(sheet, QStringLiteral("Return"));
    ASSERT_TRUE(app->waitForLine(QStringLiteral("Corvane: \"Monitor this Mac\" added a target for interface ") + AppLink
                                     + QStringLiteral(" of localhost"),
                                 10000))
        << app->logTail().toStdString();
    EXPECT_TRUE(desktop.waitForWindowGone(sheet, 5000));
    EXPECT_FALSE(EnablerTestFiles::read(app->settingsPath()).contains(community.toUtf8())) << "the community is kept in the keyring";

    // The program polls the new target; its rates follow known traffic.
    const QRegularExpressionMatch stored = QRegularExpression(QStringLiteral("<key>TargetUuid</key>\\s*<string>([0-9A-F-]+)</string>"))
                                               .match(QString::fromUtf8(EnablerTestFiles::read(app->settingsPath())));
    ASSERT_TRUE(stored.hasMatch()) << EnablerTestFiles::read(app->settingsPath()).toStdString();
    const QString uuid = stored.captured(1);
    auto details = [&] {
        return QJsonDocument(getJson(QStringLiteral("/api/v1/latestDetails/") + uuid)).toJson().toStdString();
    };
    auto outRates = [&] {
        QList<double> rates;
        for (const QJsonValue &row : getJson(QStringLiteral("/api/v1/latestGraphData/") + uuid)
                                         .value(QStringLiteral("graphData"))
                                         .toArray())
            rates << row.toObject().value(QStringLiteral("outBandwidth")).toDouble();
        return rates;
    };
    // Readings (not error samples) once the first two polls gave a delta.
    ASSERT_TRUE(app->waitFor([&] {
        const QList<double> rates = outRates();
        return !rates.isEmpty() && rates.first() >= 0; // the newest sample comes first
    }, 30000)) << details() << app->logTail().toStdString()
               << QJsonDocument(getJson(QStringLiteral("/api/v1/latestGraphData/") + uuid)).toJson().toStdString();
    // 100 datagrams a second of 1042 bytes on the wire (1000 and the UDP,
    // IP and Ethernet headers): about 104 kB/s outbound. The agent refreshes
    // its interface counters every few seconds, so single polls come in
    // bursts: the mean over the last eight seconds is compared.
    const double expected = 100.0 * (1000 + 8 + 20 + 14);
    auto recentMean = [&](int samples) { // the newest samples come first
        const QList<double> rates = outRates();
        double sum = 0;
        int n = 0;
        for (qsizetype i = 0; i < std::min<qsizetype>(samples, rates.size()); ++i)
            if (rates.at(i) >= 0) {
                sum += rates.at(i);
                ++n;
            }
        return n ? sum / n : -1.0;
    };
    app->waitFor([] { return false; }, 9000);
    const double busy = recentMean(16);
    EXPECT_GT(busy, expected * 0.6) << details()
        << QJsonDocument(getJson(QStringLiteral("/api/v1/latestGraphData/") + uuid)).toJson().toStdString();
    EXPECT_LT(busy, expected * 1.5);
    stopTraffic();
    app->waitFor([] { return false; }, 10000);
    const double quiet = recentMean(8);
    EXPECT_GE(quiet, 0.0);
    EXPECT_LT(quiet, expected * 0.1) << "the rate falls back once the traffic stops";
}

} // namespace
