#include "AppProcess.h"
#include "Command.h"
#include "DesktopSession.h"
#include "KnownTraffic.h"
#include "RateText.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

// The real program under Xvfb, driven with real keys inside a network the
// test makes (assistant-lab.sh): a /29 with two snmpd agents, miniupnpd as
// the gateway, and a spare veth. Each run adds one target with the
// configuration assistant; the stored target is then polled by the program.
namespace {
const QString Root = QStringLiteral(CORVANE_SOURCE_ROOT);
const QString Binary = QStringLiteral(CORVANE_APP_BINARY);

QString labScript()
{
    return Root + QStringLiteral("/tests/assistant/desktop/assistant-lab.sh");
}

quint16 freeTcpPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Waits with the event loop running, so the program's output keeps arriving.
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class AssistantDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: it makes network namespaces and starts snmpd and miniupnpd";
        QString missing;
        if (!DesktopSession::toolsAvailable(false, &missing))
            GTEST_SKIP() << "missing desktop tools: " << missing.toStdString();
        prefix = QStringLiteral("cv23p%1").arg(getpid());
        work = QString::fromLocal8Bit(qgetenv("CORVANE_TEST_TMP"));
        if (work.isEmpty())
            work = QDir::tempPath();
        work += QStringLiteral("/") + prefix;
        const Command::Result lab = Command::run({QStringLiteral("sh"), labScript(), QStringLiteral("up"), prefix, work});
        ASSERT_TRUE(lab.ok()) << lab.output.toStdString();
        labUp = true;
        QString error;
        ASSERT_TRUE(desktop.start(&error)) << error.toStdString();
    }

    void TearDown() override
    {
        stopTraffic();
        if (app)
            app->terminate();
        app.reset();
        desktop.stop();
        if (labUp)
            Command::run({QStringLiteral("sh"), labScript(), QStringLiteral("down"), prefix});
    }

    std::string labLog(const QString &name) const
    {
        QFile file(work + QStringLiteral("/") + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(no ") + name.toStdString() + ")";
    }

    QString ns(const QString &name) const { return prefix + QStringLiteral("-") + name; }

    // Known traffic: datagrams of 1000 bytes at a fixed rate from one namespace to addresses.
    void startTraffic(const QString &fromNs, const QStringList &addresses, int packetsPerSecond)
    {
        traffic.start(ns(fromNs), addresses, packetsPerSecond);
    }

    void stopTraffic() { traffic.stop(); }

    // A fresh home with remote access on (to read the polled target back) and
    // the first-time setup already done.
    void startApp(const QString &name)
    {
        remotePort = freeTcpPort();
        AppProcess::Options options;
        options.binary = Binary;
        options.home = work + QStringLiteral("/home-") + name;
        options.environment = desktop.environment();
        options.hasEnvironment = true;
        options.netns = ns(QStringLiteral("app"));
        options.arguments = {QStringLiteral("--log-to-stderr")};
        app = std::make_unique<AppProcess>(options);
        const QString settings = app->settingsPath();
        QDir().mkpath(QFileInfo(settings).absolutePath());
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                  "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                  "<plist version=\"1.0\"><dict>"
                                  "<key>HasSetPreferences</key><true/>"
                                  // The assistant's preview logs its samples then.
                                  "<key>DebugLogging</key><true/>"
                                  "<key>RemoteEnabled</key><true/>"
                                  "<key>RemotePort</key><integer>%1</integer>"
                                  "</dict></plist>\n")
                       .arg(remotePort)
                       .toUtf8());
        file.close();
        ASSERT_TRUE(app->start()) << app->logTail().toStdString();
        mainWindow = desktop.waitForWindow(QStringLiteral("^Corvane( 5)?$"), 20000);
        ASSERT_FALSE(mainWindow.isEmpty()) << "windows: " << desktop.windowsNamed(QStringLiteral(".*")).join(QLatin1Char(' ')).toStdString()
                                           << "\nlog: " << app->logTail().toStdString() << "\n" << desktop.logTail().toStdString();
        pause(800);
    }

    void focus(const QString &window)
    {
        const QRect g = desktop.windowGeometry(window);
        if (g.isValid())
            desktop.mouseMove(g.center().x(), g.center().y());
        desktop.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    }

    // Log lines after the last key press only count for waitForLog().
    void key(const QString &keys, int settleMs = 400)
    {
        sinceKey = int(app->lines().size());
        desktop.key(keys);
        pause(settleMs);
    }

    bool waitForLog(const QString &text, int timeoutMs = 15000)
    {
        for (int waited = 0; waited <= timeoutMs; waited += 100) {
            const QStringList lines = app->lines();
            for (int i = sinceKey; i < lines.size(); ++i)
                if (lines.at(i).contains(text))
                    return true;
            app->process().waitForReadyRead(100);
        }
        return false;
    }

    // Opens the assistant from the empty main window ("Add Target…", Alt+A).
    QString openAssistant()
    {
        assistantStart = int(app->lines().size());
        focus(mainWindow);
        key(QStringLiteral("alt+a"));
        const QString window = desktop.waitForWindow(QStringLiteral("Configuration Assistant"), 10000);
        if (!window.isEmpty()) {
            pause(500);
            focus(window);
        }
        return window;
    }

    void shot(const QString &name, const QString &window = {}) { desktop.screenshot(QStringLiteral("assistant-") + name, window); }

    // The device row the assistant logged for a text ("device row N: kind K TEXT").
    int deviceRow(const QString &text)
    {
        // Rows of this assistant only: each one starts its list afresh.
        const QRegularExpression pattern(QStringLiteral("device row (\\d+): kind \\d+ (.*)$"));
        const QStringList lines = app->lines();
        for (int i = assistantStart; i < lines.size(); ++i) {
            const QRegularExpressionMatch m = pattern.match(lines.at(i));
            if (m.hasMatch() && m.captured(2) == text)
                return m.captured(1).toInt();
        }
        return -1;
    }

    void selectDeviceRow(const QString &window, int row)
    {
        focus(window);
        key(QStringLiteral("alt+d"));
        key(QStringLiteral("Home"));
        for (int i = 0; i < row; ++i)
            key(QStringLiteral("Down"), 150);
        pause(400);
    }

    // The stored targets' uuids, from the settings file the program wrote.
    QString storedSettings() const
    {
        QFile file(app->settingsPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The stored targets' uuids in list order.
    QStringList targetUuids() const
    {
        QStringList uuids;
        const QRegularExpression uuid(QStringLiteral("<key>TargetUuid</key>\\s*<string>([0-9A-F-]{36})</string>"));
        auto it = uuid.globalMatch(storedSettings());
        while (it.hasNext())
            uuids << it.next().captured(1);
        return uuids;
    }

    bool waitForStoredTargets(int count, int timeoutMs = 10000)
    {
        return TestSupport_waitFor([&] { return targetUuids().size() >= count; }, timeoutMs);
    }

    static bool TestSupport_waitFor(const std::function<bool()> &predicate, int timeoutMs)
    {
        for (int waited = 0; waited <= timeoutMs; waited += 250) {
            if (predicate())
                return true;
            pause(250);
        }
        return false;
    }

    // The polled target's latest figures through the program's JSON API.
    QJsonObject latestDetails(const QString &uuid)
    {
        const Command::Result r = Command::run(Command::inNamespace(
            ns(QStringLiteral("app")), {QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("3"),
                                        QStringLiteral("http://127.0.0.1:%1/api/v1/latestDetails/%2").arg(remotePort).arg(uuid)}));
        return QJsonDocument::fromJson(r.output.toUtf8()).object();
    }

    // The agents cache their interface table for a few seconds, so single
    // readings come in bursts: the average of readings over ten seconds,
    // once the target reports no error, is what must match the known traffic.
    bool waitForAverageRate(const QString &uuid, double minimum, double maximum, QJsonObject *last, int timeoutMs = 40000)
    {
        QList<double> rates;
        for (int waited = 0; waited < timeoutMs; waited += 1000) {
            *last = latestDetails(uuid);
            const double rate = RateText::bytesPerSecond(last->value(QStringLiteral("inBytesFormatted")).toString());
            if (last->value(QStringLiteral("status")).toInt() <= 2 && rate >= 0)
                rates << rate;
            else
                rates.clear();
            if (rates.size() > 10)
                rates.removeFirst();
            if (rates.size() == 10) {
                double sum = 0;
                for (double r : rates)
                    sum += r;
                last->insert(QStringLiteral("averageBytesPerSecond"), sum / rates.size());
                if (sum / rates.size() >= minimum && sum / rates.size() <= maximum)
                    return true;
            }
            pause(1000);
        }
        return false;
    }

    // The interfaces the interface page listed since the last key press.
    QStringList interfaceRows()
    {
        const QRegularExpression pattern(QStringLiteral("Configuration assistant: interface row \\d+: (.*)$"));
        QStringList rows;
        const QStringList lines = app->lines();
        for (int i = sinceKey; i < lines.size(); ++i) {
            const QRegularExpressionMatch m = pattern.match(lines.at(i));
            if (m.hasMatch())
                rows << m.captured(1);
        }
        return rows;
    }

    // The validation page's preview samples its target every second; like
    // the polled target's rates they come in bursts from the agents, so the
    // mean of ten samples must match the known traffic.
    bool waitForPreviewRate(double minimum, double maximum, double *mean, int timeoutMs = 40000)
    {
        const QRegularExpression pattern(QStringLiteral("Configuration assistant: preview in (-?\\d+) out (-?\\d+)$"));
        for (int waited = 0; waited <= timeoutMs; waited += 500) {
            QList<double> samples;
            const QStringList lines = app->lines();
            for (int i = sinceKey; i < lines.size(); ++i) {
                const QRegularExpressionMatch m = pattern.match(lines.at(i));
                if (m.hasMatch() && m.captured(1).toLongLong() >= 0)
                    samples << m.captured(1).toDouble();
            }
            if (samples.size() >= 10) {
                double sum = 0;
                for (qsizetype i = samples.size() - 10; i < samples.size(); ++i)
                    sum += samples.at(i);
                *mean = sum / 10;
                if (*mean >= minimum && *mean <= maximum)
                    return true;
            }
            pause(500);
        }
        return false;
    }

    // The sweep of the lab's /29 through the check box and its warning; the
    // addresses of the agents it reported.
    QStringList sweep(const QString &assistant, const QString &shotName)
    {
        key(QStringLiteral("alt+s"), 800);
        shot(shotName + QStringLiteral("-warning"));
        key(QStringLiteral("Return"));
        // Probes that get no answer end with their time-outs and a reverse lookup.
        if (!waitForLog(QStringLiteral("Configuration assistant: SNMP scan finished"), 60000))
            return {QStringLiteral("(the sweep did not finish)")};
        pause(1000);
        shot(shotName + QStringLiteral("-finished"), assistant);
        QStringList found;
        for (const QString &line : app->lines().mid(assistantStart))
            if (line.contains(QStringLiteral("SNMP agent found at ")))
                found << line.section(QStringLiteral("found at "), 1);
        found.sort();
        return found;
    }

    DesktopSession desktop;
    std::unique_ptr<AppProcess> app;
    KnownTraffic traffic;
    QString prefix;
    QString work;
    QString mainWindow;
    quint16 remotePort = 0;
    int sinceKey = 0;
    int assistantStart = 0;
    bool labUp = false;
};
} // namespace

// One run of the program, four targets added through the footer's
// "Add Target…" (Alt+A): the gateway offered by SSDP (after looking at the
// local interfaces, where the spare veth is listed), an SNMP v2c agent found
// by the sweep, the SNMPv3 agent found by the sweep and set up with the
// user's pass phrases, and a connection-quality target on a typed address.
// The validation page's preview follows the known traffic; each saved target
// is then polled by the program.
TEST_F(AssistantDesktopTest, TargetsAddedWithTheAssistantArePolled)
{
    // Known traffic: 200 datagrams of 1000 bytes a second into the gateway's
    // WAN side and into each agent's eth0 (about 203 KiB/s on the wire).
    startTraffic(QStringLiteral("isp"), {QStringLiteral("10.123.2.1")}, 200);
    startTraffic(QStringLiteral("app"), {QStringLiteral("10.123.1.2"), QStringLiteral("10.123.1.3")}, 200);
    startApp(QStringLiteral("run"));
    shot(QStringLiteral("00-main-window-empty"));

    // ---- The gateway (and a look at the local interfaces) ----
    QString assistant = openAssistant();
    ASSERT_FALSE(assistant.isEmpty()) << app->logTail().toStdString();
    ASSERT_TRUE(waitForLog(QStringLiteral("page targetTypeView")));
    shot(QStringLiteral("01-target-type"), assistant);
    key(QStringLiteral("alt+b"));
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page searchForDevicesView")));
    ASSERT_TRUE(waitForLog(QStringLiteral("kind 1 Corvane Lab Gateway"), 30000)) << labLog(QStringLiteral("miniupnpd.log"));
    pause(3000);
    shot(QStringLiteral("02-device-search-gateway"), assistant);

    selectDeviceRow(assistant, deviceRow(QStringLiteral("Add Local Interface")));
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page interfaceView")));
    ASSERT_TRUE(waitForLog(QStringLiteral("Configuration assistant: interface row 0: "), 10000)) << app->logTail().toStdString();
    pause(3000);
    shot(QStringLiteral("03-local-interfaces"), assistant);
    {
        // The lab's spare veth pair (its names end the prefix's tail, see assistant-lab.sh).
        const QString tail = QStringLiteral("c") + prefix.right(6);
        const QStringList rows = interfaceRows();
        EXPECT_EQ(rows.value(0), QStringLiteral("(automatic)"));
        EXPECT_TRUE(rows.contains(tail + QStringLiteral("l0"))) << rows.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(rows.contains(tail + QStringLiteral("l1"))) << rows.join(QLatin1Char(' ')).toStdString();
    }
    key(QStringLiteral("alt+p"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page searchForDevicesView"), 5000));

    selectDeviceRow(assistant, deviceRow(QStringLiteral("Corvane Lab Gateway")));
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page validateView")));
    double previewRate = 0;
    EXPECT_TRUE(waitForPreviewRate(150 * 1024, 260 * 1024, &previewRate)) << "mean of the last ten: " << previewRate;
    shot(QStringLiteral("04-validate-gateway"), assistant);
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page finalizeView")));
    shot(QStringLiteral("05-finish-gateway"), assistant);
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(desktop.waitForWindowGone(assistant, 10000));
    ASSERT_TRUE(waitForStoredTargets(1)) << app->logTail().toStdString();
    EXPECT_TRUE(storedSettings().contains(QStringLiteral("<string>upnp</string>")));
    EXPECT_TRUE(storedSettings().contains(QStringLiteral("Corvane Lab Gateway")));
    const QString gatewayUuid = targetUuids().value(0);
    QJsonObject details;
    EXPECT_TRUE(waitForAverageRate(gatewayUuid, 150 * 1024, 260 * 1024, &details))
        << QJsonDocument(details).toJson().toStdString();
    shot(QStringLiteral("06-main-window-gateway-target"));

    // ---- The sweep and an SNMP v2c agent ----
    assistant = openAssistant();
    ASSERT_FALSE(assistant.isEmpty());
    key(QStringLiteral("alt+b"));
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page searchForDevicesView"), 5000));
    const QStringList agents {QStringLiteral("10.123.1.2"), QStringLiteral("10.123.1.3")};
    EXPECT_EQ(sweep(assistant, QStringLiteral("10-sweep")), agents) << app->logTail().toStdString();

    const int row = deviceRow(QStringLiteral("10.123.1.2"));
    ASSERT_GE(row, 0);
    selectDeviceRow(assistant, row);
    shot(QStringLiteral("12-agent-selected"), assistant);
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page snmpHostnameView")));
    shot(QStringLiteral("13-snmp-device"), assistant);
    key(QStringLiteral("alt+n"), 3000); // Check
    shot(QStringLiteral("14-snmp-checked"), assistant);
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page interfaceView"), 5000)) << app->logTail().toStdString();
    pause(7000);
    shot(QStringLiteral("15-snmp-interfaces-ranked"), assistant);
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page validateView"), 5000));
    EXPECT_TRUE(waitForPreviewRate(150 * 1024, 260 * 1024, &previewRate)) << "mean of the last ten: " << previewRate;
    shot(QStringLiteral("16-validate-snmp-preview"), assistant);
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page finalizeView"), 5000));
    shot(QStringLiteral("17-finish-snmp"), assistant);
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(desktop.waitForWindowGone(assistant, 10000));
    ASSERT_TRUE(waitForStoredTargets(2)) << app->logTail().toStdString();
    // The best-ranked interface is the one carrying the traffic.
    EXPECT_TRUE(storedSettings().contains(QStringLiteral("<string>10.123.1.2 [eth0]</string>")));
    const QString snmpUuid = targetUuids().value(1);
    EXPECT_TRUE(waitForAverageRate(snmpUuid, 150 * 1024, 260 * 1024, &details))
        << QJsonDocument(details).toJson().toStdString();

    // ---- The SNMPv3 agent: found by the sweep (it answers "public" too,
    // which is all a sweep asks), then set up with the user's pass phrases ----
    assistant = openAssistant();
    ASSERT_FALSE(assistant.isEmpty());
    key(QStringLiteral("alt+b"));
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page searchForDevicesView"), 5000));
    EXPECT_EQ(sweep(assistant, QStringLiteral("18-sweep-again")), agents) << app->logTail().toStdString();
    const int v3Row = deviceRow(QStringLiteral("10.123.1.3"));
    ASSERT_GE(v3Row, 0);
    selectDeviceRow(assistant, v3Row);
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page snmpHostnameView"), 5000));
    shot(QStringLiteral("19-snmp-device-from-sweep"), assistant);
    key(QStringLiteral("alt+3"));
    key(QStringLiteral("alt+u"));
    desktop.typeText(QStringLiteral("labuser"));
    key(QStringLiteral("alt+l"));
    key(QStringLiteral("End"));
    key(QStringLiteral("alt+a"));
    key(QStringLiteral("alt+t"));
    desktop.typeText(QStringLiteral("labauthpass1"));
    key(QStringLiteral("alt+e"));
    key(QStringLiteral("alt+r"));
    desktop.typeText(QStringLiteral("labprivpass1"));
    pause(300);
    shot(QStringLiteral("20-snmpv3-settings"), assistant);
    key(QStringLiteral("alt+n"), 3000); // Check
    shot(QStringLiteral("21-snmpv3-checked"), assistant);
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page interfaceView"), 5000)) << app->logTail().toStdString();
    pause(5000);
    shot(QStringLiteral("22-snmpv3-interfaces"), assistant);
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page validateView"), 5000));
    pause(7000);
    shot(QStringLiteral("23-validate-snmpv3"), assistant);
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page finalizeView"), 5000));
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(desktop.waitForWindowGone(assistant, 10000));
    ASSERT_TRUE(waitForStoredTargets(3)) << app->logTail().toStdString();

    const QString settings = storedSettings();
    EXPECT_TRUE(settings.contains(QStringLiteral("<string>labuser</string>"))) << settings.toStdString();
    // Communities and pass phrases are in the Secret Service, never in the settings file.
    EXPECT_FALSE(settings.contains(QStringLiteral("labauthpass1")));
    EXPECT_FALSE(settings.contains(QStringLiteral("labprivpass1")));
    EXPECT_FALSE(settings.contains(QStringLiteral("<string>public</string>")));
    // The program polls with the pass phrases it reads back from there.
    const QString v3Uuid = targetUuids().value(2);
    EXPECT_TRUE(waitForAverageRate(v3Uuid, 150 * 1024, 260 * 1024, &details))
        << QJsonDocument(details).toJson().toStdString();
    shot(QStringLiteral("24-main-window-three-targets"));

    // ---- A connection-quality target: a typed address is checked first ----
    assistant = openAssistant();
    ASSERT_FALSE(assistant.isEmpty());
    key(QStringLiteral("alt+c"));
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page connectionQualityView"), 5000));
    shot(QStringLiteral("30-connection-quality"), assistant);
    key(QStringLiteral("alt+a")); // An Internet address: the cursor goes to its box
    desktop.typeText(QStringLiteral("oops host"));
    pause(300);
    shot(QStringLiteral("31-connection-quality-bad-address"), assistant);
    key(QStringLiteral("alt+n"), 1500);
    EXPECT_FALSE(waitForLog(QStringLiteral("page finalizeView"), 500)) << "Next is refused for an address that is none";
    key(QStringLiteral("ctrl+a"));
    desktop.typeText(QStringLiteral("10.123.1.4")); // the gateway's side of the lab
    pause(300);
    shot(QStringLiteral("32-connection-quality-address"), assistant);
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page finalizeView"), 5000));
    shot(QStringLiteral("33-finish-connection-quality"), assistant);
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(desktop.waitForWindowGone(assistant, 10000));
    ASSERT_TRUE(waitForStoredTargets(4)) << app->logTail().toStdString();
    const QString withQuality = storedSettings();
    EXPECT_TRUE(withQuality.contains(QStringLiteral("<string>connectionquality</string>")));
    EXPECT_TRUE(withQuality.contains(QStringLiteral("<string>10.123.1.4 Connection Quality</string>")));
    EXPECT_FALSE(withQuality.contains(QStringLiteral("oops")));
    // The program measures the address typed.
    const QString qualityUuid = targetUuids().value(3);
    EXPECT_TRUE(TestSupport_waitFor(
        [&] {
            details = latestDetails(qualityUuid);
            return details.value(QStringLiteral("responseTimeFormatted")).toString().contains(QStringLiteral("ms"));
        },
        20000))
        << QJsonDocument(details).toJson().toStdString();
    shot(QStringLiteral("34-main-window-four-targets"));
}
