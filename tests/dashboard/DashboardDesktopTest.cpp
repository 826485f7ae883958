// The running program's dashboard over a chain of network namespaces the test
// makes (this machine — router — provider hop — far end with three addresses
// standing in for the Internet endpoints), on a desktop session of its own:
// the hops' latencies against ping over the same path, loss from an nftables
// drop rule on the provider showing behind it only, the bandwidth target's
// rate against traffic the test sends, and a screenshot of the panel.

#include "AppProcess.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DashboardViewController.h"
#include "DesktopSession.h"
#include "PropertyList.h"
#include "QualityKeys.h"

#include <QDir>

#include <cmath>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Runs one command to its end and reports whether it exited normally with code 0. Standard error
// is merged into the output, so a caller that prints the output also shows why the command failed.
bool run(const QStringList &command, QString *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(command.first(), command.mid(1));
    // False covers both a program that could not be started and one still running after 20
    // seconds. In either case the caller's output string is left as it was.
    if (!p.waitForFinished(20000)) {
        p.kill();
        return false;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    // The exit code means nothing after a crash, so the exit status has to be checked as well.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool inNs(const QString &ns, const QStringList &command, QString *output = nullptr)
{
    // ip netns exec replaces itself with the command, so the exit code that run checks is the
    // command's own.
    return run(QStringList{"ip", "netns", "exec", ns} + command, output);
}

// Average round trip in milliseconds of pings from the namespace, -1 on failure.
double pingMs(const QString &ns, const QString &address)
{
    QString out;
    // Ten pings 50 ms apart take about half a second. ping exits with an error when no reply comes
    // back at all, and that ends here as -1.
    if (!inNs(ns, {"ping", "-q", "-c", "10", "-i", "0.05", address}, &out))
        return -1;
    // The summary has the form "min/avg/max/mdev = 0.031/0.045/0.072/0.010 ms". The pattern skips
    // the first number after the equals sign and captures the second, here 0.045.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("= [0-9.]+/([0-9.]+)/")).match(out);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

struct Hop {
    // Negative means no latency has been read. Looking up a hop that is absent from the map gives
    // these defaults, so its count of 0 fails the check for enough samples.
    double latencyMs = -1;
    int lost = 0;
    int count = 0;
};

// The newest "Dashboard figures" line of the log, parsed.
struct Figures {
    QMap<QString, Hop> hops;
    // Bytes per second, -1 as long as no router figure has been parsed.
    qint64 routerIn = -1, routerOut = -1;
    int sample = -1; // which "Dashboard figures" line of the log this is
    bool valid = false;
};

// Counts all the figures lines first, then walks backwards to the newest one and reads only that.
// The count gives the line its index, which lets a caller tell a new sample from the same line
// read again.
Figures parse(const QStringList &lines)
{
    Figures f;
    int samples = 0;
    for (const QString &line : lines)
        samples += line.contains(QStringLiteral("Dashboard figures: ")) ? 1 : 0;
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (!it->contains(QStringLiteral("Dashboard figures: ")))
            continue;
        f.sample = samples - 1;
        // An entry such as "isp=1250us,lost 0/20" becomes 1.25 ms, 0 lost and 20 samples. A
        // reading of -1us becomes -0.001 ms, which is still negative and so still counts as not
        // measured.
        static const QRegularExpression hop(QStringLiteral("(\\w+)=(-?\\d+)us,lost (\\d+)/(\\d+)"));
        for (auto m = hop.globalMatch(*it); m.hasNext();) {
            const QRegularExpressionMatch h = m.next();
            f.hops.insert(h.captured(1), Hop{h.captured(2).toDouble() / 1000.0, h.captured(3).toInt(), h.captured(4).toInt()});
        }
        // The first number is the incoming rate and the second the outgoing one. The hop pattern
        // above does not match this entry, because it asks for "us,lost" after the number.
        const QRegularExpressionMatch r = QRegularExpression(QStringLiteral("router=(-?\\d+)/(-?\\d+)B/s")).match(*it);
        if (r.hasMatch()) {
            f.routerIn = r.captured(1).toLongLong();
            f.routerOut = r.captured(2).toLongLong();
        }
        // Six different hop names must be on the line. With fewer, the figures are marked invalid
        // and waitFor keeps polling.
        f.valid = f.hops.size() == 6;
        return f;
    }
    // Reached when there is no figures line yet: sample stays -1 and valid stays false.
    return f;
}

// Builds the chain of namespaces and an empty home directory before the test and removes the
// namespaces afterwards. The helpers write the program's settings and poll its log for figures.
class DashboardDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Checked before anything is created, so a skipped run leaves nothing for TearDown to
        // delete.
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to make network namespaces";
        QString missing;
        if (!DesktopSession::toolsAvailable(false, &missing))
            GTEST_SKIP() << "needs " << missing.toStdString() << " for a desktop session";
        // The process id keeps the namespaces of parallel runs apart. The prefix also starts the
        // interface names, which Linux limits to 15 characters: 5 letters, a process id of up to 7
        // digits and 2 suffix letters make 14, so there is almost no room for a longer prefix.
        prefix = QStringLiteral("cv20p%1").arg(getpid());
        ASSERT_TRUE(makeChain()) << chainError.toStdString();
        home = qEnvironmentVariable("CORVANE_TEST_TMP", QDir::tempPath()) + QStringLiteral("/dashboard-desktop");
        // The directory name is the same in each run, so settings and data from an earlier run
        // have to go first.
        QDir(home).removeRecursively();
        for (const char *dir : {"home", "config/Corvane", "data/Corvane", "runtime"})
            ASSERT_TRUE(QDir().mkpath(home + QLatin1Char('/') + QLatin1String(dir)));
        // Access for the owner alone is what the XDG convention demands of a runtime directory.
        QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        // Deleting a namespace also destroys the veth interfaces inside it, so the links need no
        // cleanup of their own. After a chain that was only partly built, the list holds just the
        // namespaces that were created.
        for (const QString &ns : made)
            run({"ip", "netns", "del", ns});
    }

    QString ns(const char *suffix) const { return prefix + QLatin1String(suffix); }

    // Runs one command of the chain setup. On failure it keeps the command line and its output in
    // chainError, which SetUp prints.
    bool step(const QStringList &command)
    {
        QString out;
        if (run(command, &out))
            return true;
        chainError = command.join(QLatin1Char(' ')) + QStringLiteral(": ") + out;
        return false;
    }
    // host 10.120.1.2 — 10.120.1.1 router 10.120.2.1 — 10.120.2.2 provider 10.120.3.1 — far end 10.120.3.2/.3/.4
    bool makeChain()
    {
        for (const char *s : {"h", "r", "i", "f"}) {
            if (!step({"ip", "netns", "add", ns(s)}))
                return false;
            // Noted right after creation, so that TearDown removes the namespace even if a later
            // step fails.
            made << ns(s);
            if (!step({"ip", "-n", ns(s), "link", "set", "lo", "up"}))
                return false;
        }
        const struct {
            const char *a, *b, *addrA, *addrB;
        } links[] = {{"h", "r", "10.120.1.2/24", "10.120.1.1/24"},
                     {"r", "i", "10.120.2.1/24", "10.120.2.2/24"},
                     {"i", "f", "10.120.3.1/24", "10.120.3.2/24"}};
        for (const auto &l : links) {
            // Each end is named after its own namespace and then its peer: the first link gets an
            // end "hr" in the host and an end "rh" in the router, both behind the prefix.
            const QString ea = ns(l.a) + QLatin1String(l.b), eb = ns(l.b) + QLatin1String(l.a);
            // Both ends are created directly inside their namespaces, so the machine's own network
            // never holds them. The addresses and the link state must be in place before the
            // routes below, whose gateways have to be reachable when they are added.
            if (!step({"ip", "link", "add", ea, "netns", ns(l.a), "type", "veth", "peer", "name", eb, "netns", ns(l.b)})
                || !step({"ip", "-n", ns(l.a), "addr", "add", l.addrA, "dev", ea})
                || !step({"ip", "-n", ns(l.b), "addr", "add", l.addrB, "dev", eb})
                || !step({"ip", "-n", ns(l.a), "link", "set", ea, "up"}) || !step({"ip", "-n", ns(l.b), "link", "set", eb, "up"}))
                return false;
        }
        hostInterface = ns("h") + QStringLiteral("r");
        // Replies need a way back too, hence the default routes of the far end and the provider
        // towards the host. The router and the provider must forward, or nothing behind them
        // answers. The ping group range lets programs of any group in the host namespace open ICMP
        // datagram sockets. It is set per namespace, so it belongs in the one the program runs in.
        return step({"ip", "-n", ns("f"), "addr", "add", "10.120.3.3/24", "dev", ns("f") + QStringLiteral("i")})
               && step({"ip", "-n", ns("f"), "addr", "add", "10.120.3.4/24", "dev", ns("f") + QStringLiteral("i")})
               && step({"ip", "-n", ns("h"), "route", "add", "default", "via", "10.120.1.1"})
               && step({"ip", "-n", ns("r"), "route", "add", "10.120.3.0/24", "via", "10.120.2.2"})
               && step({"ip", "-n", ns("i"), "route", "add", "default", "via", "10.120.2.1"})
               && step({"ip", "-n", ns("f"), "route", "add", "default", "via", "10.120.3.1"})
               && step({"ip", "netns", "exec", ns("r"), "sysctl", "-qw", "net.ipv4.ip_forward=1"})
               && step({"ip", "netns", "exec", ns("i"), "sysctl", "-qw", "net.ipv4.ip_forward=1"})
               && step({"ip", "netns", "exec", ns("h"), "sysctl", "-qw", "net.ipv4.ping_group_range=0 2147483647"});
    }

    // The settings of a user who turned the dashboard on: its targets made by
    // the dashboard's own creators, the endpoints named by address.
    void writeSettings(qint64 interfaceMode)
    {
        QVariantList targets;
        QVariantMap settings;
        // Enables a target, adds it to the list and stores its UUID under the key of its dashboard
        // role, which ties the two together. The record is turned into a map here, so its other
        // values must be set before this call. A failed assertion leaves only this lambda.
        const auto add = [&](const ConfigurationTargetRef &record, const QString &key) {
            ASSERT_TRUE(record);
            record->setValue(Keys::TargetEnabled, true);
            targets << record->toMap();
            settings.insert(key, record->stringValue(Keys::TargetUuid));
        };
        const ConfigurationTargetRef mac = DashboardViewController::createLocalInterfaceMonitor();
        // Automatic choice is turned off and the interface named, so the target watches the host's
        // end of the chain.
        mac->setValue(Keys::LocalInterfaceAuto, qint64(0));
        mac->setValue(Keys::LocalInterfaceName, hostInterface);
        add(mac, Keys::DashboardLocalInterfaceCTUuid);
        // The Internet gateway: the bandwidth target of the line towards the router.
        const ConfigurationTargetRef router = Configuration::newConfigurationTargetWithDefaults(QStringLiteral("local"));
        router->setValue(Keys::LocalInterfaceAuto, qint64(0));
        router->setValue(Keys::LocalInterfaceName, hostInterface);
        router->setValue(Keys::TargetDescription, QStringLiteral("Gateway line"));
        router->setValue(Keys::ViewMode, qint64(0));
        add(router, Keys::InternetGatewayTargetUuid);
        add(DashboardViewController::createLocalNetworkLatencyMonitor(), Keys::DashboardLocalNetworkCTUuid);
        add(DashboardViewController::createIspLatencyMonitor(), Keys::DashboardISPCTUuid);
        add(DashboardViewController::createInternetLatencyMonitor(QStringLiteral("10.120.3.2")), Keys::DashboardInternet1CTUuid);
        add(DashboardViewController::createInternetLatencyMonitor(QStringLiteral("10.120.3.3")), Keys::DashboardInternet2CTUuid);
        add(DashboardViewController::createInternetLatencyMonitor(QStringLiteral("10.120.3.4")), Keys::DashboardInternet3CTUuid);
        settings.insert(Keys::ConfigurationTargets, targets);
        settings.insert(Keys::HasSetPreferences, true);
        settings.insert(Keys::DashboardEnabled, true);
        settings.insert(Keys::MainWindowIsPinned, true);
        settings.insert(Keys::InterfaceMode, interfaceMode);
        settings.insert(Keys::DashboardInternet1Name, QStringLiteral("10.120.3.2"));
        settings.insert(Keys::DashboardInternet2Name, QStringLiteral("10.120.3.3"));
        settings.insert(Keys::DashboardInternet3Name, QStringLiteral("10.120.3.4"));
        // Hop discovery probes towards the far end of the chain, never a public host.
        settings.insert(QualityKeys::ConnectionQualityTracerouteAddress, QStringLiteral("10.120.3.2"));
        // The waits below read the program's figures from its log, so this key is as necessary as
        // turning the dashboard on.
        settings.insert(DashboardViewController::FiguresLogKey, true);
        ASSERT_TRUE(PropertyList::writeFileAtomically(home + QStringLiteral("/config/Corvane/com.ostrel.Corvane.plist"), settings));
    }

    // Waits until the newest figures satisfy the condition.
    Figures waitFor(AppProcess &app, const std::function<bool(const Figures &)> &ok, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        Figures f;
        // The condition sees only valid figures, and it may see the same sample several times. On
        // timeout the last parsed figures are returned whether they satisfy it or not, so callers
        // have to check them again.
        while (timer.elapsed() < timeoutMs) {
            f = parse(app.lines());
            if (f.valid && ok(f))
                return f;
            // Waits up to 250 ms for more output and also lets QProcess read it, since no event
            // loop is running here.
            app.process().waitForReadyRead(250);
        }
        return f;
    }

    // The newest figures line as the program wrote it, for failure messages where the parsed
    // values would not show what was missing.
    static QString lastFigures(AppProcess &app)
    {
        const QStringList lines = app.lines();
        for (auto it = lines.crbegin(); it != lines.crend(); ++it)
            if (it->contains(QStringLiteral("Dashboard figures: ")))
                return *it;
        return QStringLiteral("(no figures among %1 lines)").arg(lines.size());
    }

    QString prefix;
    QStringList made;
    QString chainError;
    QString hostInterface;
    QString home;
};

TEST_F(DashboardDesktop, TheChainThroughNamespacesInTheRunningProgram)
{
    // The small screen a netbook has, a tray host and a window manager.
    DesktopSession::Options screen;
    screen.screen = QSize(1024, 600);
    screen.trayHost = true;
    screen.windowManager = true;
    DesktopSession desktop(screen);
    QString error;
    ASSERT_TRUE(desktop.start(&error)) << error.toStdString();
    // The settings have to be on disk before the program starts.
    writeSettings(1); // light
    AppProcess::Options launch;
    launch.binary = QStringLiteral(CORVANE_APP_BINARY);
    launch.home = home;
    launch.environment = desktop.environment();
    launch.hasEnvironment = true;
    // The program runs inside the host namespace, so its probes take the same path as the pings it
    // is compared with.
    launch.netns = ns("h");
    AppProcess app(launch);
    ASSERT_TRUE(app.start());
    const QString window = desktop.waitForWindow(QStringLiteral("^Corvane"), 20000);
    ASSERT_FALSE(window.isEmpty()) << app.logTail().toStdString();

    // Every hop measures once the hops are found: all samples answered.
    const auto measured = [](const Figures &f) {
        // A hop missing from the line has a count of 0 and fails here, as does one with fewer than
        // five samples.
        for (const QString &name : {"localNetwork", "isp", "internet1", "internet2", "internet3"})
            if (f.hops.value(name).count < 5 || f.hops.value(name).lost > 0 || f.hops.value(name).latencyMs < 0)
                return false;
        return true;
    };
    Figures figures = waitFor(app, measured, 40000);
    ASSERT_TRUE(measured(figures)) << lastFigures(app).toStdString() << "\n" << app.logTail().toStdString();
    const double toRouter = pingMs(ns("h"), QStringLiteral("10.120.1.1"));
    const double toIsp = pingMs(ns("h"), QStringLiteral("10.120.2.2"));
    const double toFar = pingMs(ns("h"), QStringLiteral("10.120.3.2"));
    ASSERT_GT(toRouter, 0);
    ASSERT_GT(toFar, 0);
    EXPECT_NEAR(figures.hops.value("localNetwork").latencyMs, toRouter, 3.0);
    // Each hop shows only what it adds to the one before. With 0.05 ms to the router and 0.09 ms
    // to the provider, 0.04 ms is expected. On such short paths noise can make the farther ping
    // the faster one, so the difference is held at 0.
    EXPECT_NEAR(figures.hops.value("isp").latencyMs, std::max(0.0, toIsp - toRouter), 3.0);
    EXPECT_NEAR(figures.hops.value("internet1").latencyMs, std::max(0.0, toFar - toIsp), 3.0);
    desktop.screenshot(QStringLiteral("dashboard-chain-measuring"), window);

    // Known traffic towards the far end: about 2 MB/s leaves through the gateway line.
    QProcess traffic;
    // Sends bursts of 20 datagrams and sleeps until the time at which that many were due, counted
    // from the start: 20 after 10 ms, 40 after 20 ms. A late burst is thus caught up and the
    // average stays at 2000 a second. UDP needs no listener at the far end.
    traffic.start(QStringLiteral("ip"),
                  {"netns", "exec", ns("h"), "python3", "-c",
                   "import socket,time\n"
                   "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                   "d=b'x'*1000;t=time.time();n=0\n"
                   "while time.time()-t<12:\n"
                   "  for i in range(20): s.sendto(d,('10.120.3.2',9))\n"
                   "  n+=20\n"
                   "  w=t+n/2000.0-time.time()\n"
                   "  time.sleep(w) if w>0 else None\n"});
    ASSERT_TRUE(traffic.waitForStarted());
    // 2000 datagrams of 1000 bytes per second, plus UDP, IP and Ethernet headers.
    // The rate ramps up over the first samples: wait until two samples in a row
    // read the steady rate.
    const double expectedOut = 2000.0 * 1042, tolerance = expectedOut * 0.25;
    // Accepts two successive samples within a quarter of 2,084,000 B/s, that is from 1,563,000 to
    // 2,605,000. The lambda remembers the sample before, which starts with a rate of -1, so the
    // first sample can never pass alone.
    const auto steady = [&, previous = Figures()](const Figures &f) mutable {
        // waitFor polls faster than new lines need to appear. Without this check one line read
        // twice would count as two samples.
        if (f.sample == previous.sample)
            return false;
        const bool both = std::abs(double(f.routerOut) - expectedOut) <= tolerance
                          && std::abs(double(previous.routerOut) - expectedOut) <= tolerance;
        previous = f;
        return both;
    };
    // Kept below the 12 seconds of sending, so that the rate is judged while traffic still flows.
    figures = waitFor(app, steady, 11000);
    EXPECT_NEAR(double(figures.routerOut), expectedOut, tolerance)
        << "the upload rate never held steady at the sent rate over two samples; " << app.logTail(3).toStdString();
    // Lets the sender finish, so the loss stage starts without its load on the line.
    traffic.waitForFinished(15000);

    // Loss on the provider's forwarding: the endpoints behind it lose, the hops before it do not.
    QString out;
    // A table of its own lets one delete command remove the whole rule set again later.
    ASSERT_TRUE(inNs(ns("i"), {"nft", "add", "table", "inet", "cv20"}, &out)) << out.toStdString();
    // The forward hook sees only packets passing through the provider. Pings addressed to the
    // provider itself never reach it, so that hop keeps answering.
    ASSERT_TRUE(inNs(ns("i"), {"nft", "add", "chain", "inet", "cv20", "cvforward", "{ type filter hook forward priority 0 ; }"}, &out))
        << out.toStdString();
    // Draws a number from 0 to 99 for each echo request to the far end and drops it below 60,
    // about 60 percent. On average five probes lose three, the number the condition below asks of
    // each endpoint.
    ASSERT_TRUE(inNs(ns("i"), {"nft", "add", "rule", "inet", "cv20", "cvforward", "ip", "daddr", "10.120.3.0/24", "icmp", "type",
                               "echo-request", "numgen", "random", "mod", "100", "<", "60", "drop"},
                     &out))
        << out.toStdString();
    const auto lossBehind = [](const Figures &f) {
        return f.hops.value("internet1").lost >= 3 && f.hops.value("internet2").lost >= 3 && f.hops.value("internet3").lost >= 3;
    };
    figures = waitFor(app, lossBehind, 30000);
    EXPECT_TRUE(lossBehind(figures)) << app.logTail(3).toStdString();
    EXPECT_LE(figures.hops.value("localNetwork").lost, 1) << "the hop before the rule loses nothing";
    EXPECT_LE(figures.hops.value("isp").lost, 1) << "the provider hop itself answers";
    desktop.screenshot(QStringLiteral("dashboard-chain-loss-behind-provider"), window);
    // Kept until the end, where its lightness is compared with that of the dark window.
    const QImage panel = desktop.screenshot(QStringLiteral("dashboard-chain-window-light"), window);
    EXPECT_FALSE(panel.isNull());
    app.terminate();
    // The second program's window is found by the same title pattern, so the first one must be
    // gone or it could be taken for the new one.
    ASSERT_TRUE(desktop.waitForWindowGone(window)) << "the first program's window closes";

    // The same program in the dark look, measuring again with the loss gone.
    ASSERT_TRUE(inNs(ns("i"), {"nft", "delete", "table", "inet", "cv20"}, &out)) << out.toStdString();
    // Replaces the settings file in the same home directory, which the second program then reads
    // at its start.
    writeSettings(2);
    AppProcess dark(launch);
    ASSERT_TRUE(dark.start());
    const QString darkWindow = desktop.waitForWindow(QStringLiteral("^Corvane"), 20000);
    ASSERT_FALSE(darkWindow.isEmpty()) << dark.logTail().toStdString();
    // The condition allows no lost sample, so it can hold only with the drop rule removed.
    figures = waitFor(dark, measured, 40000);
    EXPECT_TRUE(measured(figures)) << lastFigures(dark).toStdString();
    const QImage darkPanel = desktop.screenshot(QStringLiteral("dashboard-chain-window-dark"), darkWindow);
    ASSERT_FALSE(darkPanel.isNull());
    // Mean lightness from 0 to 255 over every fourth pixel in both directions. The divisor rounds
    // up as the loops do: 600 rows give 150 samples, 602 rows give 151.
    const auto meanLightness = [](const QImage &image) {
        qint64 sum = 0;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                sum += image.pixelColor(x, y).lightness();
        return double(sum) / double(((image.height() + 3) / 4) * ((image.width() + 3) / 4));
    };
    // The two limits lie well apart, so a window of middling lightness passes neither check.
    EXPECT_LT(meanLightness(darkPanel), 110) << "the window is dark";
    EXPECT_GT(meanLightness(panel), 150) << "and was light";
    dark.terminate();
}

} // namespace
