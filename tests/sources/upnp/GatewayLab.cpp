/*
 * Builds a LAN, a gateway and a WAN network namespace, runs miniupnpd in the middle one and lets
 * tests kill, freeze, load and measure it. The public constructor lays the links and addresses and
 * then starts the daemon; its state goes to a child process in one environment variable, from
 * which the child makes a view that owns nothing. Parent and child both find the daemon through
 * the pid file in the shared directory, so no process handle is kept. Only an owner removes the
 * namespaces on destruction.
 */
#include "GatewayLab.h"

#include "Command.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
const char *EnvironmentName = "CORVANE_UPNP_GATEWAY_LAB";

constexpr int CommandTimeoutMs = 20000;

int ip(const QStringList &arguments)
{
    const Command::Result r = Command::run(QStringList{QStringLiteral("ip")} + arguments, CommandTimeoutMs);
    if (r.code != 0)
        std::fprintf(stderr, "ip %s: %s\n", qPrintable(arguments.join(QLatin1Char(' '))), qPrintable(r.output));
    return r.code;
}

Command::Result inNamespace(const QString &ns, const QStringList &command)
{
    return Command::run(Command::inNamespace(ns, command), CommandTimeoutMs);
}
} // namespace

// Sets *why only when it returns false; why must not be null.
bool GatewayLab::canRun(QString *why)
{
    if (geteuid() != 0) {
        *why = QStringLiteral("needs root to make network namespaces and run miniupnpd");
        return false;
    }
    if (!QFile::exists(QStringLiteral("/usr/sbin/miniupnpd"))) {
        *why = QStringLiteral("miniupnpd is not installed (miniupnpd-nftables)");
        return false;
    }
    // PATH may leave out the sbin directories, so they are tried as well.
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()
        && !QFile::exists(QStringLiteral("/usr/sbin/ip")) && !QFile::exists(QStringLiteral("/sbin/ip"))) {
        *why = QStringLiteral("iproute2 is not installed");
        return false;
    }
    return true;
}

bool GatewayLab::inChild() { return qEnvironmentVariableIsSet(EnvironmentName); }

GatewayLab::GatewayLab(bool forceVersion1, quint16 httpPort)
    : prefix_(QStringLiteral("cvu%1").arg(getpid())), forceVersion1_(forceVersion1), owner_(true)
{
    const QString root = qEnvironmentVariable("CORVANE_TEST_TMP", QDir::tempPath());
    directory_ = root + QStringLiteral("/gateway-") + prefix_;
    QDir().mkpath(directory_);
    destroy(); // leftovers of an earlier run with the same process id
    owner_ = true;

    const QString l = lanNamespace(), g = gatewayNamespace(), w = wanNamespace();
    // Once a step fails, good short-circuits the later ip calls and the start of the gateway, and
    // ok_ ends up false.
    bool good = true;
    for (const QString &ns : {l, g, w})
        good = good && ip({QStringLiteral("netns"), QStringLiteral("add"), ns}) == 0;
    // Both ends are created inside their namespaces, so lan0 and the other names cannot clash with
    // interfaces of the host.
    good = good && ip({"link", "add", "lan0", "netns", g, "type", "veth", "peer", "name", "lan1", "netns", l}) == 0;
    good = good && ip({"link", "add", "wan0", "netns", g, "type", "veth", "peer", "name", "wan1", "netns", w}) == 0;
    for (const QString &ns : {l, g, w}) {
        // "all" covers the interfaces that exist by now, "default" those made later. This comes
        // before the links go up, and a failure does not count against good.
        inNamespace(ns, {"sysctl", "-q", "-w", "net.ipv6.conf.all.disable_ipv6=1"});
        inNamespace(ns, {"sysctl", "-q", "-w", "net.ipv6.conf.default.disable_ipv6=1"});
        good = good && ip({"-n", ns, "link", "set", "lo", "up"}) == 0;
    }
    good = good && ip({"-n", g, "addr", "add", "192.168.77.1/24", "dev", "lan0"}) == 0;
    good = good && ip({"-n", g, "addr", "add", "10.77.0.1/24", "dev", "wan0"}) == 0;
    good = good && ip({"-n", l, "addr", "add", "192.168.77.2/24", "dev", "lan1"}) == 0;
    good = good && ip({"-n", w, "addr", "add", "10.77.0.2/24", "dev", "wan1"}) == 0;
    for (const auto &[ns, dev] : {std::pair{g, QStringLiteral("lan0")}, std::pair{g, QStringLiteral("wan0")},
                                  std::pair{l, QStringLiteral("lan1")}, std::pair{w, QStringLiteral("wan1")}})
        good = good && ip({"-n", ns, "link", "set", dev, "up"}) == 0;
    // The LAN side reaches the SSDP group through the gateway.
    good = good && ip({"-n", l, "route", "add", "default", "via", "192.168.77.1"}) == 0;
    ok_ = good && startGateway(httpPort);
}

// Reads back what environmentEntry() wrote: cvu412|/tmp/gateway-cvu412|1|5000 gives prefix,
// directory, version-1 flag and port. Any other number of parts leaves ok_ false. owner_ stays
// false, so the child's destructor does not tear down the parent's namespaces.
GatewayLab GatewayLab::fromEnvironment()
{
    GatewayLab lab;
    const QStringList parts = qEnvironmentVariable(EnvironmentName).split(QLatin1Char('|'));
    if (parts.size() == 4) {
        lab.prefix_ = parts[0];
        lab.directory_ = parts[1];
        lab.forceVersion1_ = parts[2] == QLatin1String("1");
        lab.httpPort_ = quint16(parts[3].toUInt());
        lab.ok_ = true;
    }
    return lab;
}

// Ownership moves along: if the source kept owner_, its destructor would delete the namespaces
// that the new object still uses.
GatewayLab::GatewayLab(GatewayLab &&other) noexcept
    : prefix_(other.prefix_), directory_(other.directory_), forceVersion1_(other.forceVersion1_),
      httpPort_(other.httpPort_), owner_(other.owner_), ok_(other.ok_)
{
    other.owner_ = false;
}

GatewayLab::~GatewayLab()
{
    if (owner_)
        destroy();
}

// The daemon goes first, because a process still running in a namespace keeps it alive after its
// name is deleted. Results are ignored: when the constructor calls this, the namespaces normally
// do not exist yet.
void GatewayLab::destroy()
{
    killGateway();
    for (const QString &ns : {lanNamespace(), gatewayNamespace(), wanNamespace()})
        Command::run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("del"), ns}, CommandTimeoutMs);
}

QString GatewayLab::environmentEntry() const
{
    return QStringLiteral("%1=%2|%3|%4|%5")
        .arg(QString::fromLatin1(EnvironmentName), prefix_, directory_, forceVersion1_ ? QStringLiteral("1") : QStringLiteral("0"))
        .arg(httpPort_);
}

int GatewayLab::runInLan(const QString &testName) const
{
    QProcess child;
    QStringList environment = QProcess::systemEnvironment();
    environment.append(environmentEntry());
    child.setEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // Starts this same executable again; ip netns exec hands over to it, so the exit code is that
    // of the test program.
    child.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), lanNamespace(),
                                        QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                                        QStringLiteral("--gtest_filter=") + testName});
    // Also false when the program could not be started. Either way the result is -1, which no
    // process can return as its exit code.
    if (!child.waitForFinished(240000)) {
        child.kill();
        child.waitForFinished();
        return -1;
    }
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

void GatewayLab::writeConfig(quint16 httpPort) const
{
    QFile file(directory_ + QStringLiteral("/miniupnpd.conf"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The interface names and the subnet must agree with the constructor, the uuid and friendly
    // name with what the tests expect. The rules are tried in order, so allow has to stand before
    // the deny that covers everything.
    QByteArray text = "ext_ifname=wan0\nlistening_ip=lan0\nhttp_port=" + QByteArray::number(httpPort)
                      + "\nenable_natpmp=no\nenable_upnp=yes\nsecure_mode=yes\nsystem_uptime=yes\n"
                        "uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b\nfriendly_name=Corvane Test Gateway\n"
                        "allow 1024-65535 192.168.77.0/24 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n";
    if (forceVersion1_)
        text += "force_igd_desc_v1=yes\n";
    file.write(text);
}

// Returns 0 whenever the gateway cannot be confirmed: no pid file, no number in it, a dead process
// or somebody else's. Callers take 0 as "not running".
qint64 GatewayLab::gatewayPid() const
{
    QFile file(directory_ + QStringLiteral("/miniupnpd.pid"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 pid = file.readAll().trimmed().toLongLong();
    if (pid <= 0)
        return 0;
    // Only ever signal our own gateway, never a process that reused the id.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "miniupnpd")
        return 0;
    // The name alone would also fit another miniupnpd on this machine. The directory, which holds
    // the prefix of this lab, is on our daemon's command line through -f and -P.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains(directory_.toLocal8Bit()))
        return 0;
    return pid;
}

bool GatewayLab::startGateway(quint16 httpPort)
{
    killGateway();
    httpPort_ = httpPort;
    writeConfig(httpPort);
    const QString logPath = directory_ + QStringLiteral("/miniupnpd.log");
    // Cleared so that only the new daemon can end the wait below.
    QFile::remove(logPath);
    QFile::remove(directory_ + QStringLiteral("/miniupnpd.pid"));
    QProcess process;
    process.setProgram(QStringLiteral("ip"));
    // With -d miniupnpd stays in the foreground and writes its messages to the console, which is
    // how the awaited line gets into the log file.
    process.setArguments({QStringLiteral("netns"), QStringLiteral("exec"), gatewayNamespace(),
                          QStringLiteral("/usr/sbin/miniupnpd"), QStringLiteral("-f"),
                          directory_ + QStringLiteral("/miniupnpd.conf"), QStringLiteral("-d"), QStringLiteral("-P"),
                          directory_ + QStringLiteral("/miniupnpd.pid")});
    process.setStandardOutputFile(logPath);
    process.setStandardErrorFile(logPath, QIODevice::Append);
    if (!process.startDetached())
        return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        // A live process is not enough, since it may not have opened its HTTP port yet.
        if (gatewayPid() > 0 && log().contains(QStringLiteral("HTTP listening on port")))
            return true;
        QThread::msleep(50);
    }
    std::fprintf(stderr, "miniupnpd did not start:\n%s\n", qPrintable(log()));
    return false;
}

QString GatewayLab::log() const
{
    QFile file(directory_ + QStringLiteral("/miniupnpd.log"));
    file.open(QIODevice::ReadOnly);
    return QString::fromLocal8Bit(file.readAll());
}

bool GatewayLab::isRunning() const { return gatewayPid() > 0; }

void GatewayLab::killGateway()
{
    const qint64 pid = gatewayPid();
    if (pid <= 0)
        return;
    ::kill(pid_t(pid), SIGCONT);
    ::kill(pid_t(pid), SIGKILL);
    // Waits up to 5 s for the process to go, so that a following startGateway() finds the port
    // free again.
    QElapsedTimer timer;
    timer.start();
    while (QFile::exists(QStringLiteral("/proc/%1/comm").arg(pid)) && timer.elapsed() < 5000) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // The state follows the command name in parentheses, as in "4211 (miniupnpd) Z 1".
        if (stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z "))
            break; // a zombie waiting for its (detached) parent: gone for our purposes
        QThread::msleep(20);
    }
}

// A stopped process keeps its listening socket, so connections still open but get no answer.
// Callers run into their time-out, where a killed gateway would refuse them at once.
void GatewayLab::freezeGateway()
{
    // 0 must not reach kill(), where it means the caller's whole process group.
    if (const qint64 pid = gatewayPid())
        ::kill(pid_t(pid), SIGSTOP);
}

void GatewayLab::thawGateway()
{
    if (const qint64 pid = gatewayPid())
        ::kill(pid_t(pid), SIGCONT);
}

// Blocks until ping is done: 200 packets at 5 ms take about a second. size is the ICMP payload, so
// the interface counts more bytes than packets times size.
void GatewayLab::sendWanTraffic(int packets, int size) const
{
    inNamespace(wanNamespace(), {"ping", "-q", "-c", QString::number(packets), "-s", QString::number(size), "-i",
                                 "0.005", "-W", "1", "10.77.0.1"});
}

// Output that is not a number gives 0.
qint64 GatewayLab::wanCounter(const QString &name) const
{
    return inNamespace(gatewayNamespace(), {"cat", QStringLiteral("/sys/class/net/wan0/statistics/") + name})
        .output.trimmed()
        .toLongLong();
}
