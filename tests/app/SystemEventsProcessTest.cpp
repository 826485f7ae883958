// The real program in a network namespace of the test's own, behind two
// router namespaces, with a logind of the test's on a private system bus:
// sleep and wake, the loss and return of an SNMP agent's route and a move of
// the default route to the other router, as the program meets them.

#include "AppProcess.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "FakeLogind.h"
#include "PrivateBus.h"
#include "QualityKeys.h"
#include "TargetKeys.h"
#include "VethNamespaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace VethTest;

namespace {
// Builds a small routed network out of Linux network namespaces and runs the real program inside
// it against a real SNMP agent. Network owns the namespaces, Agent owns the snmpd process, and the
// single test writes the settings, starts the program and then changes its surroundings step by
// step. What the program did is read from outside: its CSV logs, its output, the graph data it
// serves over its remote port and the echo counters on the routers. The stages build on each
// other, since later ones compare with counts taken after earlier ones.
const QString Prefix = QStringLiteral("cv19p%1").arg(::getpid());
// The process id keeps concurrent runs apart: process 4242 gets cv19p4242a, cv19p4242r1 and
// cv19p4242r2. These constants depend on Prefix being defined above them, because globals in one
// file are initialised in order of definition.
const QString AppNs = Prefix + QStringLiteral("a");
const QString Router1Ns = Prefix + QStringLiteral("r1");
const QString Router2Ns = Prefix + QStringLiteral("r2");
const QString AppAddress1 = QStringLiteral("10.119.1.1");
const QString Router1 = QStringLiteral("10.119.1.2");
const QString AppAddress2 = QStringLiteral("10.119.2.1");
const QString Router2 = QStringLiteral("10.119.2.2");
const QString AgentAddress = QStringLiteral("10.119.9.1"); // behind router 2
const quint16 AgentPort = 16119;
const quint16 RemotePort = 18119;
const QString Community = QStringLiteral("events-community");
// Where the hop lookups' probes go: beyond either router, answered by nobody
// (each router forwards it onto a link of its own that ends nowhere).
const QString ProbeAddress = QStringLiteral("10.119.30.1");

// A file that cannot be opened reads as empty text, so the polling conditions in the test simply
// see no match until the program has created its log.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The program's namespace between two routers; the agent's address is on
// router 2's loopback. Each router counts the echo requests it receives.
class Network
{
public:
    ~Network()
    {
        // Runs for all three names even when make() stopped halfway; results are ignored because
        // some namespaces may not exist. The veth ends go away with their namespaces.
        for (const QString &ns : {AppNs, Router1Ns, Router2Ns})
            run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("delete"), ns});
    }
    // Collects every command first, then runs them in order and stops at the first failure,
    // leaving the command and its output in *failure. Order matters: a namespace must exist before
    // its links, and a gateway must be on a reachable subnet before a route can name it.
    bool make(QString *failure)
    {
        QList<QStringList> steps;
        for (const QString &ns : {AppNs, Router1Ns, Router2Ns})
            steps << QStringList{"ip", "netns", "add", ns} << QStringList{"ip", "-n", ns, "link", "set", "lo", "up"};
        const struct {
            QString router, appLink, routerLink, appAddress, routerAddress;
            QString dummyNet;
        } links[] = {{Router1Ns, "c19a1", "c19r1", AppAddress1, Router1, "10.119.21"},
                     {Router2Ns, "c19a2", "c19r2", AppAddress2, Router2, "10.119.22"}};
        for (const auto &l : links) {
            // Both veth ends are created directly inside their namespaces, so the fixed link names
            // cannot clash with another run's. The counter sits on the input hook, which sees
            // packets addressed to the router itself; probes being forwarded towards ProbeAddress
            // do not raise it. Forwarding is on so that a probe whose TTL runs out is answered
            // with a time-exceeded message, and the zero rate limit keeps those answers from being
            // held back.
            steps << QStringList{"ip", "link", "add", l.appLink, "netns", AppNs, "type", "veth", "peer", "name", l.routerLink,
                                 "netns", l.router}
                  << QStringList{"ip", "-n", AppNs, "addr", "add", l.appAddress + "/24", "dev", l.appLink}
                  << QStringList{"ip", "-n", l.router, "addr", "add", l.routerAddress + "/24", "dev", l.routerLink}
                  << QStringList{"ip", "-n", AppNs, "link", "set", l.appLink, "up"}
                  << QStringList{"ip", "-n", l.router, "link", "set", l.routerLink, "up"}
                  << inNs(l.router, {"nft", "add", "table", "inet", "cv19"})
                  << inNs(l.router, {"nft", "add", "chain", "inet", "cv19", "input",
                                     "{ type filter hook input priority 0 ; }"})
                  << inNs(l.router, {"nft", "add", "rule", "inet", "cv19", "input", "icmp", "type", "echo-request", "counter"})
                  << QStringList{"ip", "-n", l.router, "link", "add", "c19d", "type", "veth", "peer", "name", "c19e"}
                  << QStringList{"ip", "-n", l.router, "link", "set", "c19e", "up"}
                  << QStringList{"ip", "-n", l.router, "addr", "add", l.dummyNet + ".1/24", "dev", "c19d"}
                  << QStringList{"ip", "-n", l.router, "link", "set", "c19d", "up"}
                  << QStringList{"ip", "-n", l.router, "route", "add", "default", "via", l.dummyNet + ".2"}
                  << inNs(l.router, {"sysctl", "-qw", "net.ipv4.ip_forward=1", "net.ipv4.icmp_ratelimit=0"});
        }
        // The agent's subnet has its own route via router 2 while the default goes via router 1,
        // so the test can change either one without touching the other. The ping_group_range
        // setting lets processes of any group open ICMP echo sockets.
        steps << QStringList{"ip", "-n", Router2Ns, "addr", "add", AgentAddress + "/32", "dev", "lo"}
              << QStringList{"ip", "-n", AppNs, "route", "add", "default", "via", Router1}
              << QStringList{"ip", "-n", AppNs, "route", "add", "10.119.9.0/24", "via", Router2}
              << inNs(AppNs, {"sysctl", "-qw", "net.ipv4.ping_group_range=0 2147483647"});
        for (const QStringList &step : steps) {
            const Result r = run(step);
            if (r.code != 0) {
                *failure = step.join(QLatin1Char(' ')) + QStringLiteral(": ") + r.output;
                return false;
            }
        }
        return true;
    }
    static qint64 echoRequests(const QString &router)
    {
        // Picks the number out of nft's listing: "counter packets 5 bytes 420" gives 5. The result
        // is -1 when nothing matches, so a failed reading cannot pass for a count of zero.
        const Result r = run(inNs(router, {"nft", "list", "chain", "inet", "cv19", "input"}));
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("packets (\\d+)")).match(r.output);
        return m.hasMatch() ? m.captured(1).toLongLong() : -1;
    }
    // Takes what follows "ip route", such as replace default via an address, and applies it in the
    // program's namespace.
    static bool route(const QStringList &arguments)
    {
        return run(QStringList{"ip", "-n", AppNs, "route"} + arguments).code == 0;
    }
};

// Debian's snmpd on router 2's loopback address.
class Agent
{
public:
    explicit Agent(const QString &folder) : folder_(folder) {}
    ~Agent()
    {
        // Asks politely first and kills after five seconds; the last wait reaps a killed process,
        // so that none is left holding router 2's namespace when Network deletes it.
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000))
                process_.kill();
            process_.waitForFinished(2000);
        }
    }
    // Writes a configuration, launches snmpd in router 2's namespace and returns true once it has
    // answered a real request from the program's namespace. That proves the route and the
    // community as well as the process.
    bool start()
    {
        QDir().mkpath(folder_ + QStringLiteral("/persistent"));
        QFile conf(folder_ + QStringLiteral("/snmpd.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write(QStringLiteral("rocommunity %1 10.119.0.0/16\n").arg(Community).toUtf8());
        conf.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SNMP_PERSISTENT_DIR"), folder_ + QStringLiteral("/persistent"));
        env.insert(QStringLiteral("MIBS"), QString());
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(folder_ + QStringLiteral("/snmpd.log"));
        // -f keeps snmpd in the foreground so that QProcess tracks it, -Lo sends its log to the
        // output file set above, and -C with -c makes it read this configuration instead of the
        // system's. mid(1) drops the leading "ip", which is passed separately as the program.
        process_.start(QStringLiteral("ip"), inNs(Router2Ns, {"snmpd", "-f", "-Lo", "-C", "-c", conf.fileName(), "-p",
                                                              folder_ + "/snmpd.pid",
                                                              QStringLiteral("udp:%1:%2").arg(AgentAddress).arg(AgentPort)})
                                                 .mid(1));
        if (!process_.waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            // With no retries and a half-second timeout an unanswered request ends quickly, so the
            // loop can ask many times within its ten seconds.
            if (run(inNs(AppNs, {"snmpget", "-v2c", "-c", Community, "-t", "0.5", "-r", "0",
                                 QStringLiteral("%1:%2").arg(AgentAddress).arg(AgentPort), ".1.3.6.1.2.1.1.3.0"}))
                    .code == 0)
                return true;
            if (process_.state() != QProcess::Running)
                return false;
        }
        return false;
    }

private:
    QString folder_;
    QProcess process_;
};

QJsonObject getJson(const QString &path) { return remoteDocument(AppNs, RemotePort, path); }

QVariantMap choiceOf(const QString &label, qint64 value) { return {{Keys::ChoiceLabel, label}, {Keys::ChoiceValue, value}}; }
} // namespace

TEST(SystemEventsProcessTest, SleepWakeReachabilityAndARouteMoveReachTheTargetsOfTheRunningProgram)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the test makes network namespaces, veth pairs and routes for the program";
    if (run({"sh", "-c", "command -v snmpd && command -v curl && command -v nft && command -v dbus-daemon"}).code != 0)
        GTEST_SKIP() << "needs Debian's snmpd, curl, nftables and dbus-daemon";

    // Declared first and so destroyed last: the program, the logind, the bus and the agent are
    // gone before the namespaces are deleted, also when an ASSERT returns early.
    Network network;
    QString failure;
    ASSERT_TRUE(network.make(&failure)) << failure.toStdString();
    const QString scratch = qEnvironmentVariable("CORVANE_TEST_TMP", QDir::tempPath());
    const QString logFolder = scratch + QStringLiteral("/events-datalogs");
    ASSERT_TRUE(QDir().mkpath(logFolder));
    Agent agent(scratch + QStringLiteral("/events-snmpd"));
    ASSERT_TRUE(agent.start()) << readAll(scratch + QStringLiteral("/events-snmpd/snmpd.log")).toStdString();

    PrivateBus bus;
    std::unique_ptr<FakeLogind> logind = FakeLogind::startAsSystemLogind(bus, &failure);
    ASSERT_TRUE(logind) << failure.toStdString();

    // Gives a target its own CSV file, named after its description, with state changes written to
    // it. Those lines are what the test later searches for.
    auto logging = [&](const ConfigurationTargetRef &target, const QString &name) {
        target->setValue(Keys::TargetDescription, name);
        target->setValue(Keys::LoggingEnabled, true);
        target->setValue(Keys::LoggingPath, logFolder);
        target->setValue(Keys::LoggingWriteStateChangeEvents, true);
        target->setValue(Keys::LoggingWriteFrequency, choiceOf(QStringLiteral("1 minute"), 0));
        target->setValue(Keys::LoggingRotateFrequency, choiceOf(QStringLiteral("Never"), 0));
    };
    const ConfigurationTargetRef local = Configuration::newConfigurationTargetWithDefaults(QStringLiteral("local"));
    logging(local, QStringLiteral("Veth"));
    local->setValue(Keys::LocalInterfaceAuto, false);
    local->setValue(Keys::LocalInterfaceName, QStringLiteral("c19a1"));
    const ConfigurationTargetRef snmp = Configuration::newConfigurationTargetWithDefaults(QStringLiteral("snmp"));
    logging(snmp, QStringLiteral("Agent"));
    snmp->setValue(Keys::SnmpHostname, QStringLiteral("%1:%2").arg(AgentAddress).arg(AgentPort));
    snmp->setValue(Keys::SnmpCommunity, Community);
    snmp->setValue(Keys::SnmpVersion, qint64(1));
    snmp->setValue(Keys::SnmpTimeout, 0.5);
    snmp->setValue(Keys::SnmpLookupInterfaceByName, false);
    snmp->setValue(Keys::InterfaceIndex, qint64(1));
    const ConfigurationTargetRef router = Configuration::newConfigurationTargetWithDefaults(TargetKeys::TypeConnectionQuality);
    logging(router, QStringLiteral("Router"));
    router->setValue(QualityKeys::ConnectionQualityMonitorMode, qint64(0));
    router->setValue(QualityKeys::ConnectionQualityMonitorWhat, qint64(0)); // the first hop
    Configuration::writeConfigurationTargetsToSharedUserDefaults({local, snmp, router});
    // Polling every 200 ms makes the 7-second sleep below span 35 intervals; the bound on error
    // samples uses the same figure.
    Configuration::set(Keys::RefreshInterval, qint64(200));
    Configuration::set(QualityKeys::ConnectionQualityTracerouteAddress, ProbeAddress);
    Configuration::set(Keys::HasSetPreferences, true);
    Configuration::set(Keys::RemoteEnabled, true);
    Configuration::set(Keys::RemotePort, qint64(RemotePort));

    AppProcess::Options options;
    options.binary = QStringLiteral(CORVANE_APP_BINARY);
    options.home = scratch; // the folders run-isolated.sh made: the settings written above
    options.netns = AppNs;
    options.environment = QProcessEnvironment::systemEnvironment();
    options.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    options.hasEnvironment = true;
    AppProcess app(options);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForLine(QStringLiteral("Corvane: monitoring started"), 20000)) << app.logTail().toStdString();
    const QString vethLog = logFolder + QStringLiteral("/Veth.csv");
    const QString agentLog = logFolder + QStringLiteral("/Agent.csv");
    const QString routerLog = logFolder + QStringLiteral("/Router.csv");

    // The router target pings the first hop: router 1.
    ASSERT_TRUE(app.waitFor([] { return Network::echoRequests(Router1Ns) >= 3; }, 20000))
        << "router 1 saw no echo requests\n" << app.logTail().toStdString();
    // Also fails on -1, so it confirms that router 2's counter can be read before the route move
    // relies on it.
    EXPECT_EQ(Network::echoRequests(Router2Ns), 0);
    // A reply without graphData yields an empty array, which the waits treat as no samples yet.
    auto graph = [](const QString &uuid) {
        return getJson(QStringLiteral("/api/v1/latestGraphData/") + uuid).value(QStringLiteral("graphData")).toArray();
    };
    const QString localUuid = local->stringValue(Keys::TargetUuid);
    ASSERT_TRUE(app.waitFor([&] { return graph(localUuid).size() >= 3; }, 15000)) << app.logTail().toStdString();

    // ---- Sleep for longer than 30 poll intervals, then wake.
    logind->prepareForSleep(true);
    ASSERT_TRUE(app.waitFor([&] {
        return readAll(vethLog).contains(QStringLiteral("Computer is going to sleep")) &&
               readAll(agentLog).contains(QStringLiteral("Computer is going to sleep")) &&
               readAll(routerLog).contains(QStringLiteral("Computer went to sleep"));
    }, 5000)) << readAll(vethLog).toStdString() << readAll(routerLog).toStdString();
    QElapsedTimer slept;
    slept.start();
    // A condition that is never true turns waitFor into a plain pause; its result is ignored on
    // purpose.
    app.waitFor([] { return false; }, 7000);
    logind->prepareForSleep(false);
    const qint64 sleptMs = slept.elapsed();
    ASSERT_TRUE(app.waitFor([&] {
        return readAll(vethLog).contains(QStringLiteral("Computer woke from sleep")) &&
               readAll(routerLog).contains(QStringLiteral("Computer woke from sleep"));
    }, 5000)) << readAll(vethLog).toStdString();
    // Polling resumes. The sleep shows in the graph as error samples covering
    // the sleep's intervals and no more; the samples after the wake are rates.
    const int before = int(graph(localUuid).size());
    ASSERT_TRUE(app.waitFor([&] { return graph(localUuid).size() >= before + 3; }, 10000)) << app.logTail().toStdString();
    const QJsonArray rows = graph(localUuid);
    int errorSamples = 0;
    // A negative bandwidth marks an error sample.
    for (const QJsonValue &row : rows)
        errorSamples += row.toObject().value(QStringLiteral("inBandwidth")).toDouble() < 0 ? 1 : 0;
    // For a sleep measured at 7000 ms the limit is 7000 / 200 + 2 = 37; the two extra allow for
    // polls at the edges of the sleep.
    EXPECT_LE(errorSamples, sleptMs / 200 + 2) << "error samples beyond the sleep";
    for (qsizetype i = rows.size() - 3; i < rows.size(); ++i) {
        EXPECT_GE(rows.at(i).toObject().value(QStringLiteral("inBandwidth")).toDouble(), 0.0) << i;
        EXPECT_GE(rows.at(i).toObject().value(QStringLiteral("outBandwidth")).toDouble(), 0.0) << i;
    }
    // Makes sure the counter is readable before the baseline is taken. A baseline of -1 would let
    // the next check pass on old pings.
    EXPECT_TRUE(app.waitFor([] { return Network::echoRequests(Router1Ns) > 0; }, 1000));
    const qint64 echoesAwake = Network::echoRequests(Router1Ns);
    EXPECT_TRUE(app.waitFor([&] { return Network::echoRequests(Router1Ns) > echoesAwake + 2; }, 10000))
        << "the router target pings again after the wake";
    EXPECT_FALSE(readAll(vethLog).contains(QStringLiteral("Target is down"))) << readAll(vethLog).toStdString();
    EXPECT_FALSE(readAll(agentLog).contains(QStringLiteral("Target is down"))) << readAll(agentLog).toStdString();

    // ---- The agent's route is lost, then comes back.
    const QString reset = QStringLiteral("SNMP session of 'Agent' reset");
    // Counted from here because sleep and wake may already have caused resets.
    const int resetsBefore = app.count(reset);
    // The route is replaced by an unreachable one rather than deleted, since without it the
    // agent's address would fall through to the default route via router 1.
    ASSERT_TRUE(Network::route({"replace", "unreachable", "10.119.9.0/24"}));
    ASSERT_TRUE(app.waitFor([&] { return readAll(vethLog).contains(QStringLiteral("Target is unreachable")); }, 10000))
        << readAll(vethLog).toStdString() << app.logTail().toStdString();
    // Checked without waiting: the agent's log must have the line by the time the interface's log
    // shows it.
    EXPECT_TRUE(readAll(agentLog).contains(QStringLiteral("Target is unreachable")));
    EXPECT_TRUE(app.waitFor([&] { return app.count(reset) == resetsBefore + 1; }, 3000)) << app.logTail().toStdString();
    ASSERT_TRUE(Network::route({"replace", "10.119.9.0/24", "via", Router2}));
    ASSERT_TRUE(app.waitFor([&] { return readAll(vethLog).count(QStringLiteral("Target is up")) >= 1; }, 10000))
        << readAll(vethLog).toStdString() << app.logTail().toStdString();
    EXPECT_TRUE(app.waitFor([&] { return app.count(reset) == resetsBefore + 2; }, 3000)) << app.logTail().toStdString();
    // Leaves a second for a surplus reset to appear, which the wait above would not notice as it
    // ends on the first match.
    app.waitFor([] { return false; }, 1000);
    EXPECT_EQ(app.count(reset), resetsBefore + 2) << "one session reset per change";

    // ---- The default route moves to router 2: the router target follows it.
    ASSERT_TRUE(Network::route({"replace", "default", "via", Router2}));
    // SNMP traffic to router 2 is UDP and is not counted, so these three packets are pings.
    ASSERT_TRUE(app.waitFor([] { return Network::echoRequests(Router2Ns) >= 3; }, 25000))
        << "router 2 saw no echo requests after the move\n" << app.logTail().toStdString();
    EXPECT_TRUE(app.lines().contains(QStringLiteral("handleNetworkHasChanged")));
    const qint64 oldRouter = Network::echoRequests(Router1Ns);
    app.waitFor([] { return false; }, 2000);
    // One more is tolerated for a ping already under way when the baseline was read.
    EXPECT_LE(Network::echoRequests(Router1Ns) - oldRouter, 1) << "the old first hop is no longer pinged";

    EXPECT_GE(app.terminate(), 0) << app.logTail().toStdString();
}
