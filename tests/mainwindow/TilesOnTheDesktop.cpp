// The running program's main window on a desktop session of the test's own:
// one real tile per target of every kind (a local interface on a veth the
// test made, an SNMP agent the test runs, a UPnP gateway in namespaces the
// test made, connection quality to the gateway), their texts, lamps and
// graphs after some polls, and a tile dragged with real input whose new
// place survives a restart.
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DesktopSession.h"
#include "RateText.h"
#include "GatewayLab.h"
#include "KTColor.h"
#include "PropertyList.h"
#include "QualityKeys.h"
#include "SnmpTestAgent.h"
#include "UpnpConstants.h"
#include "UserDefaults.h"
#include "../app/VethNamespaces.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

// The lab is built with this port and the gateway target's location URL is put together from it,
// so both sides change together. The community and the SNMP port below tie the agent's setup to
// the SNMP target in the same way.
constexpr quint16 GatewayHttpPort = 5000;
const QString GatewayLanAddress = QStringLiteral("192.168.77.1");
const QString Community = QStringLiteral("cv16tiles");
constexpr int SnmpPort = 16116;
// The local target's own download colour, to find its samples in the picture.
const KTColor LocalColor = KTColor::rgb(0.75, 0.1, 0.65);

using VethTest::inNs;

// The program inside the LAN namespace, on the test's display.
class Program
{
public:
    // Only a reference to the desktop is kept, so the desktop has to outlive this object. In the
    // test it is declared first and therefore destroyed last.
    Program(const DesktopSession &desktop, QString ns, QString report)
        : desktop_(desktop), ns_(std::move(ns)), report_(std::move(report))
    {
    }
    // A failing ASSERT returns from the test at once, and on those paths the destructor is what
    // ends the program. After an explicit stop() it does nothing more, since stop() returns early
    // when the process is not running.
    ~Program() { stop(); }
    bool start()
    {
        // Without this, a waitFor() after a restart could be answered by the file the previous run
        // left behind, and the restored order would seem confirmed before the new process had
        // reported anything.
        QFile::remove(report_);
        QProcessEnvironment environment = desktop_.environment();
        environment.insert(QStringLiteral("CORVANE_WINDOW_REPORT"), report_);
        process_.setProcessEnvironment(environment);
        // The log goes to standard error while readAll() reads standard output, so the two are
        // merged to let the log lines reach log_.
        process_.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList command = inNs(ns_, {QStringLiteral(CORVANE_APP_BINARY), QStringLiteral("--log-to-stderr")});
        process_.start(command.first(), command.mid(1));
        return process_.waitForStarted(5000);
    }
    // Asks with SIGTERM first and kills only after ten seconds without an exit, so a call can
    // block for about 13 seconds. The output is collected after the exit, which keeps the last
    // lines available to log().
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        const qint64 pid = process_.processId();
        // processId() is 0 when there is no process, and kill() with 0 would signal the test's own
        // process group.
        if (pid > 0)
            ::kill(pid_t(pid), SIGTERM); // ip netns exec execs the program itself
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
        log_ += QString::fromUtf8(process_.readAll());
    }
    // Reading drains the process, so the text is gathered in log_ and a later call still shows
    // what an earlier one read. Only the last 4000 characters are returned, to keep failure
    // messages readable.
    QString log()
    {
        log_ += QString::fromUtf8(process_.readAll());
        return log_.right(4000);
    }
    // A file that is missing, or caught half written and so not valid JSON, gives an empty object.
    // Conditions then find no tiles in it and are simply asked again at the next round.
    QJsonObject report() const
    {
        QFile file(report_);
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }
    // Waits until the report answers yes (checking about five times a second).
    bool waitFor(const std::function<bool(const QJsonObject &)> &condition, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (condition(report()))
                return true;
            // This wait is also the pause between two checks. New output ends it early, so a
            // talkative program is checked more often than every 200 ms.
            process_.waitForReadyRead(200);
            log_ += QString::fromUtf8(process_.readAll());
            // A program that has exited will write no further report, so the wait ends here
            // instead of using up its timeout.
            if (process_.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }

private:
    const DesktopSession &desktop_;
    QString ns_;
    QString report_;
    QProcess process_;
    QString log_;
};

// Gives the first tile with this description, or an empty object when there is none, which callers
// can test with isEmpty(). Descriptions must therefore differ between the targets.
QJsonObject tileNamed(const QJsonObject &report, const QString &description)
{
    for (const QJsonValue &value : report.value(QStringLiteral("tiles")).toArray())
        if (value.toObject().value(QStringLiteral("description")).toString() == description)
            return value.toObject();
    return {};
}

// Keeps the sequence of the report's "tiles" array and filters it by collection, so detailed and
// summary tiles can be compared separately.
QStringList order(const QJsonObject &report, const QString &collection)
{
    QStringList names;
    for (const QJsonValue &value : report.value(QStringLiteral("tiles")).toArray())
        if (value.toObject().value(QStringLiteral("collection")).toString() == collection)
            names << value.toObject().value(QStringLiteral("description")).toString();
    return names;
}

double bytesPerSecond(const QString &text) { return RateText::bytesPerSecond(text); }

QRect rectOf(const QJsonObject &object)
{
    return QRect(object.value(QStringLiteral("x")).toInt(), object.value(QStringLiteral("y")).toInt(),
                 object.value(QStringLiteral("width")).toInt(), object.value(QStringLiteral("height")).toInt());
}

// Hues lie on a circle, so the shorter way round counts: 350 and 10 differ by 340, and min(340,
// 20) gives 20 degrees. A grey has the hue -1 and would pass as near red, which is why callers
// also require some saturation.
bool hueNear(const QColor &a, const QColor &b, int degrees)
{
    const int d = std::abs(a.hsvHue() - b.hsvHue());
    return std::min(d, 360 - d) <= degrees;
}

// Pixels of the graph's plot area drawn in (about) the colour.
int pixelsInColour(const QImage &image, const QRect &area, const QColor &colour)
{
    int count = 0;
    // Clipping keeps pixelColor() inside the image. An area wholly outside it, or an empty one,
    // leaves an empty rectangle and the count stays 0.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.hsvSaturationF() > 0.25 && hueNear(pixel, colour, 25))
                ++count;
        }
    return count;
}

// Reads the settings file from disk and turns each stored target's UUID back into its name by
// position, so uuids and names must run in parallel. Entries with an unknown UUID are left out,
// and an unreadable file or a missing key gives an empty list.
QStringList savedOrder(const QStringList &uuids, const QStringList &names)
{
    const QVariantMap settings =
        PropertyList::readFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Corvane/com.ostrel.Corvane.plist"))
            .toMap();
    QStringList result;
    for (const QVariant &entry : settings.value(Keys::ConfigurationTargets).toList()) {
        const qsizetype i = uuids.indexOf(entry.toMap().value(Keys::TargetUuid).toString());
        if (i >= 0)
            result << names.at(i);
    }
    return result;
}

} // namespace

// The steps build on each other: the targets are stored before the program starts, the agent and
// the traffic run before the first poll, and the picture is taken before the drag changes the
// layout. Missing tools skip the test, while a lab, agent or desktop that fails to start after
// those checks fails it.
TEST(TilesOnTheDesktop, EveryKindHasALiveTileAndADraggedTileKeepsItsPlaceAfterARestart)
{
    QString why;
    if (!GatewayLab::canRun(&why))
        GTEST_SKIP() << why.toStdString();
    QString missing;
    if (!DesktopSession::toolsAvailable(false, &missing))
        GTEST_SKIP() << "needs " << missing.toStdString() << " for a desktop session";
    if (!QFile::exists(QStringLiteral("/usr/sbin/snmpd")))
        GTEST_SKIP() << "needs Debian's snmpd";

    GatewayLab lab(false, GatewayHttpPort);
    ASSERT_TRUE(lab.ok()) << lab.log().toStdString();
    const QString lan = lab.lanNamespace();
    // Unprivileged ICMP datagram sockets inside the LAN namespace.
    VethTest::run(inNs(lan, {"sysctl", "-q", "-w", "net.ipv4.ping_group_range=0 2147483647"}));
    const QString scratch = qEnvironmentVariable("CORVANE_TEST_TMP", QDir::tempPath()) + QStringLiteral("/tiles-desktop");
    // Leftovers of an earlier run, the old report among them, are removed before the directory is
    // made afresh.
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch);
    // Debian's snmpd inside the LAN namespace, on its loopback.
    SnmpTestAgent agent;
    ASSERT_TRUE(agent.start(QStringLiteral("rocommunity %1 127.0.0.1\n").arg(Community),
                            {QStringLiteral("udp:127.0.0.1:%1").arg(SnmpPort)}, inNs(lan, {})))
        << "snmpd did not start: " << agent.output().toStdString();

    // The stored targets, in this order: local, SNMP, connection quality (detailed), gateway (summary).
    const ConfigurationTargetRef local = Configuration::newConfigurationTargetWithDefaults(QStringLiteral("local"));
    local->setValue(Keys::TargetDescription, QStringLiteral("LAN link"));
    local->setValue(Keys::LocalInterfaceAuto, false);
    local->setValue(Keys::LocalInterfaceName, QStringLiteral("lan1"));
    // A colour set apart from the green expected of the SNMP tile, so samples found in the picture
    // can be told to belong to this target.
    local->setValue(Keys::DownloadColor, LocalColor.archive());
    local->setValue(Keys::ViewMode, qint64(1));
    const ConfigurationTargetRef snmp = Configuration::newConfigurationTargetWithDefaults(QStringLiteral("snmp"));
    snmp->setValue(Keys::TargetDescription, QStringLiteral("Agent"));
    snmp->setValue(Keys::SnmpHostname, QStringLiteral("127.0.0.1:%1").arg(SnmpPort));
    snmp->setValue(Keys::SnmpCommunity, Community);
    snmp->setValue(Keys::SnmpVersion, qint64(1));
    snmp->setValue(Keys::SnmpTimeout, 0.5);
    snmp->setValue(Keys::SnmpLookupInterfaceByName, true);
    snmp->setValue(Keys::InterfaceName, QStringLiteral("lan1"));
    snmp->setValue(Keys::ViewMode, qint64(1));
    const ConfigurationTargetRef quality =
        Configuration::newConfigurationTargetWithDefaults(QStringLiteral("connectionquality"));
    quality->setValue(Keys::TargetDescription, QStringLiteral("Gateway latency"));
    quality->setValue(QualityKeys::ConnectionQualityMonitorMode, 0);
    quality->setValue(QualityKeys::ConnectionQualityMonitorWhat, 2);
    quality->setValue(QualityKeys::ConnectionQualityMonitorAddress, GatewayLanAddress);
    quality->setValue(Keys::ViewMode, qint64(1));
    const ConfigurationTargetRef gateway = Configuration::newConfigurationTargetWithDefaults(QStringLiteral("upnp"));
    gateway->setValue(Keys::TargetDescription, QStringLiteral("Gateway"));
    gateway->setValue(UpnpConstants::UpnpDeviceXmlLocation,
                      QStringLiteral("http://%1:%2/rootDesc.xml").arg(GatewayLanAddress).arg(GatewayHttpPort));
    gateway->setValue(Keys::ViewMode, qint64(0));
    // The indices are used all through the test: 0 to 2 are the detailed tiles (view mode 1) and 3
    // is the summary tile (view mode 0). The order must match the lists below that collect the
    // UUIDs and write the targets.
    const QStringList names{QStringLiteral("LAN link"), QStringLiteral("Agent"), QStringLiteral("Gateway latency"),
                            QStringLiteral("Gateway")};
    QStringList uuids;
    for (const ConfigurationTargetRef &t : {local, snmp, quality, gateway})
        uuids << t->stringValue(Keys::TargetUuid);
    Configuration::writeConfigurationTargetsToSharedUserDefaults({local, snmp, quality, gateway});
    Configuration::set(Keys::RefreshInterval, qint64(500));
    Configuration::set(Keys::HasSetPreferences, true);
    Configuration::set(Keys::ShowMonitors, true);
    Configuration::set(Keys::GraphLayout, qint64(0));
    // The program is a separate process and sees only what has reached the settings file, so the
    // values are written out before it starts.
    UserDefaults::standard().synchronize();

    DesktopSession desktop;
    ASSERT_TRUE(desktop.start(&why)) << why.toStdString();

    // Known traffic across the veth: 50 echoes of 1400 bytes a second each way
    // (1442 bytes on the wire each), about 70 KB/s in and out.
    QProcess traffic;
    // An interval of 0.02 s makes 50 echoes a second. The 90 s limit covers the longest wait for
    // live tiles (60 s) and the 10 s of averaging; the drag and the restart do not depend on
    // traffic.
    const QStringList pinger = inNs(lan, {"ping", "-q", "-i", "0.02", "-s", "1400", "-w", "90", GatewayLanAddress});
    traffic.start(pinger.first(), pinger.mid(1));
    ASSERT_TRUE(traffic.waitForStarted(3000));
    // 72,100 bytes a second. The 1442 bytes are the 1400 of payload plus 8 for ICMP, 20 for IP and
    // 14 for Ethernet.
    const double expectedRate = 50.0 * 1442.0;

    Program program(desktop, lan, scratch + QStringLiteral("/report.json"));
    ASSERT_TRUE(program.start());
    // True once all four tiles exist and show real values: both rates above half the traffic
    // (36,050 bytes a second), a latency in place of the "-.- ms" placeholder, and the gateway's
    // own name as its host. Until then a missing tile is a reason to wait, not a failure.
    const auto allLive = [&](const QJsonObject &report) {
        const QJsonObject l = tileNamed(report, names[0]), s = tileNamed(report, names[1]),
                          q = tileNamed(report, names[2]), g = tileNamed(report, names[3]);
        if (l.isEmpty() || s.isEmpty() || q.isEmpty() || g.isEmpty())
            return false;
        for (const QJsonObject &t : {l, s, g})
            if (t.value(QStringLiteral("detailsTabIndex")).toInt() != 0)
                return false;
        return q.value(QStringLiteral("detailsTabIndex")).toInt() == 1
               && bytesPerSecond(l.value(QStringLiteral("downRate")).toString()) > expectedRate * 0.5
               && bytesPerSecond(s.value(QStringLiteral("downRate")).toString()) > expectedRate * 0.5
               && q.value(QStringLiteral("ping")).toString() != QStringLiteral("-.- ms")
               && g.value(QStringLiteral("host")).toString() == QStringLiteral("Corvane Test Gateway");
    };
    ASSERT_TRUE(program.waitFor(allLive, 60000))
        << QJsonDocument(program.report()).toJson().toStdString() << "\n" << program.log().toStdString();
    // Rates of ten seconds of polls, averaged: an SNMP agent refreshes its
    // interface counters only every few seconds, so single readings jump.
    QHash<QString, QList<double>> downRates, upRates;
    // Used as a sampling clock: the condition records the rates and answers no each time, so the
    // wait runs its full ten seconds and its result is ignored. The same report may be sampled
    // more than once.
    program.waitFor(
        [&](const QJsonObject &r) {
            for (const QString &name : {names[0], names[1]}) {
                const QJsonObject tile = tileNamed(r, name);
                downRates[name] << bytesPerSecond(tile.value(QStringLiteral("downRate")).toString());
                upRates[name] << bytesPerSecond(tile.value(QStringLiteral("upRate")).toString());
            }
            return false;
        },
        10000);
    const auto mean = [](const QList<double> &values) {
        double sum = 0;
        for (const double v : values)
            sum += std::max(0.0, v);
        // No samples give 0, which avoids a division by zero and still fails the lower bound
        // below.
        return values.isEmpty() ? 0.0 : sum / double(values.size());
    };

    // One report serves all checks on the picture taken right after it, so the rectangles and lamp
    // colours belong to the same moment as nearly as possible.
    const QJsonObject report = program.report();
    const QString windowId = report.value(QStringLiteral("windowId")).toString();
    const QImage picture = desktop.screenshot(QStringLiteral("main-window-tiles"), windowId);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(order(report, QStringLiteral("detailed")), (QStringList{names[0], names[1], names[2]}));
    EXPECT_EQ(order(report, QStringLiteral("summary")), (QStringList{names[3]}));
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QJsonObject tile = tileNamed(report, name);
        EXPECT_EQ(tile.value(QStringLiteral("status")).toString(), QString()) << "no status text while working";
        if (name == names[0] || name == names[1]) {
            // The rate texts follow the known traffic (both directions on the veth).
            const double down = mean(downRates.value(name));
            const double up = mean(upRates.value(name));
            // The bounds are 43,260 and 115,360 bytes a second, wide enough for the uneven counter
            // refreshes but far from zero or from double the traffic.
            EXPECT_GT(down, expectedRate * 0.6);
            EXPECT_LT(down, expectedRate * 1.6);
            EXPECT_GT(up, expectedRate * 0.6);
            EXPECT_LT(up, expectedRate * 1.6);
            EXPECT_GT(bytesPerSecond(tile.value(QStringLiteral("downRate")).toString()), -1) << "a rate text";
        }
        // The lamp as drawn: its state's colour (green, or the latency colour).
        const QRect lamp = rectOf(tile.value(QStringLiteral("lamp")).toObject());
        const QColor expectedLamp(tile.value(QStringLiteral("lampColor")).toString());
        // The report's rectangles are relative to the window and the picture shows that window, so
        // no offset is added here, unlike for the drag.
        const QColor shown = picture.pixelColor(lamp.center());
        EXPECT_TRUE(hueNear(shown, expectedLamp, 30) && shown.hsvSaturationF() > 0.3)
            << "lamp " << shown.name().toStdString() << " expected near " << expectedLamp.name().toStdString();
        if (tile.contains(QStringLiteral("graph"))) {
            const QRect plot = rectOf(tile.value(QStringLiteral("graph")).toObject());
            // The local tile is searched for its stored colour and the latency tile for its lamp's
            // colour, as its samples follow the latency. Any other graph is expected in green.
            const QColor colour = name == names[0]   ? QColor::fromRgbF(float(LocalColor.red), float(LocalColor.green), float(LocalColor.blue))
                                  : name == names[2] ? expectedLamp
                                                     : QColor::fromRgbF(0.2f, 0.6f, 0.2f);
            EXPECT_GT(pixelsInColour(picture, plot, colour), 30) << "the plot holds samples in the target's colour";
        }
    }
    EXPECT_EQ(tileNamed(report, names[1]).value(QStringLiteral("host")).toString(),
              QStringLiteral("127.0.0.1:%1 lan1").arg(SnmpPort));
    EXPECT_EQ(tileNamed(report, names[2]).value(QStringLiteral("type")).toString(), QStringLiteral("connectionquality"));

    // Real input: drag the first detailed tile by its grip below the last one.
    const QRect frame = desktop.windowGeometry(windowId);
    ASSERT_TRUE(frame.isValid());
    const QRect grip = rectOf(tileNamed(report, names[0]).value(QStringLiteral("grip")).toObject());
    const QRect last = rectOf(tileNamed(report, names[2]).value(QStringLiteral("frame")).toObject());
    // Input needs desktop coordinates, so the window's position is added to rectangles that the
    // report gives relative to the window.
    const QPoint from = frame.topLeft() + grip.center();
    // The release point is 10 pixels above the last detailed tile's bottom edge, still over that
    // tile but near its end, so the drop lands after it.
    const QPoint to = frame.topLeft() + QPoint(last.center().x(), last.bottom() - 10);
    ASSERT_TRUE(desktop.drag(from, to, 20));
    const QStringList moved{names[1], names[2], names[0]};
    EXPECT_TRUE(program.waitFor([&](const QJsonObject &r) { return order(r, QStringLiteral("detailed")) == moved; }, 10000))
        << order(program.report(), QStringLiteral("detailed")).join(QLatin1Char(',')).toStdString();
    desktop.screenshot(QStringLiteral("main-window-after-drag"), windowId);
    // The settings store writes its file a moment later.
    const QStringList saved{names[1], names[2], names[3], names[0]};
    QElapsedTimer saving;
    saving.start();
    // The file is read again every 100 ms until it matches or five seconds pass. The check that
    // follows reads it once more and compares joined names, so a failure prints both orders.
    while (savedOrder(uuids, names) != saved && saving.elapsed() < 5000)
        QThread::msleep(100);
    EXPECT_EQ(savedOrder(uuids, names).join(QLatin1Char(',')), saved.join(QLatin1Char(',')))
        << "\"ConfigurationTargets\" holds the new order\n" << program.log().toStdString();

    // The order survives a restart of the binary.
    program.stop();
    // start() removes the first run's report, so the order found below can only come from the new
    // process and the settings it loaded.
    ASSERT_TRUE(program.start());
    EXPECT_TRUE(program.waitFor([&](const QJsonObject &r) { return order(r, QStringLiteral("detailed")) == moved; }, 30000))
        << order(program.report(), QStringLiteral("detailed")).join(QLatin1Char(',')).toStdString() << "\n"
        << program.log().toStdString();
    const QString secondWindow = program.report().value(QStringLiteral("windowId")).toString();
    desktop.screenshot(QStringLiteral("main-window-after-restart"), secondWindow);
    program.stop();
    // The ping may still be within its 90 s, so it is ended and waited for here rather than left
    // to the destructor of a running process.
    traffic.kill();
    traffic.waitForFinished(2000);
}
