/*
 * Builds four network namespaces joined in a line by running ip and sysctl commands, and moves the
 * calling thread in and out of the first. create() records each namespace before adding it, so
 * destroy() can clear up after a partial build as well as a full one. enter() needs a finished
 * chain and keeps a descriptor of the namespace it left, which leave() uses to return.
 */
#include "NetnsChain.h"

#include <QDir>
#include <QRegularExpression>
#include <QProcess>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

// The process id keeps parallel test processes apart and lets create() tell whose chain a name is:
// process 4321 gets "cvq4321h", "cvq4321r1" and so on.
NetnsChain::NetnsChain() : prefix_(QStringLiteral("cvq%1").arg(::getpid())) {}

NetnsChain::~NetnsChain() { destroy(); }

bool NetnsChain::run(const QStringList &command, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    // Also false when the program could not be started. On this path output is left untouched.
    if (!process.waitForFinished(20000))
        return false;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool NetnsChain::exec(const QString &netns, const QStringList &command, QString *output)
{
    return run(QStringList{QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), netns} + command, output);
}

bool NetnsChain::create(QString *error)
{
    // Chains left behind by test processes that no longer exist.
    for (const QString &name : QDir(QStringLiteral("/run/netns")).entryList(QDir::Files | QDir::System)) {
        static const QRegularExpression stale(QStringLiteral("^cvq(\\d+)(h|r1|r2|f)$"));
        const auto match = stale.match(name);
        // Signal 0 delivers nothing and only asks whether the process exists: "cvq4321r1" is
        // deleted when process 4321 is gone.
        if (match.hasMatch() && ::kill(match.captured(1).toInt(), 0) != 0)
            run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("del"), name});
    }

    const QString h = host(), r1 = router1(), r2 = router2(), f = farEnd();
    const QStringList steps[] = {
        {"ip", "netns", "add", h}, {"ip", "netns", "add", r1}, {"ip", "netns", "add", r2}, {"ip", "netns", "add", f},
        {"ip", "-n", h, "link", "add", "eth0", "type", "veth", "peer", "name", "eth0", "netns", r1},
        {"ip", "-n", r1, "link", "add", "eth1", "type", "veth", "peer", "name", "eth0", "netns", r2},
        {"ip", "-n", r2, "link", "add", "eth1", "type", "veth", "peer", "name", "eth0", "netns", f},
        {"ip", "-n", h, "addr", "add", "10.231.1.2/24", "dev", "eth0"},
        {"ip", "-n", r1, "addr", "add", "10.231.1.1/24", "dev", "eth0"},
        {"ip", "-n", r1, "addr", "add", "10.231.2.1/24", "dev", "eth1"},
        {"ip", "-n", r2, "addr", "add", "10.231.2.2/24", "dev", "eth0"},
        {"ip", "-n", r2, "addr", "add", "10.231.3.1/24", "dev", "eth1"},
        {"ip", "-n", f, "addr", "add", "10.231.3.2/24", "dev", "eth0"},
        {"ip", "-n", h, "link", "set", "lo", "up"}, {"ip", "-n", h, "link", "set", "eth0", "up"},
        {"ip", "-n", r1, "link", "set", "lo", "up"}, {"ip", "-n", r1, "link", "set", "eth0", "up"},
        {"ip", "-n", r1, "link", "set", "eth1", "up"},
        {"ip", "-n", r2, "link", "set", "lo", "up"}, {"ip", "-n", r2, "link", "set", "eth0", "up"},
        {"ip", "-n", r2, "link", "set", "eth1", "up"},
        {"ip", "-n", f, "link", "set", "lo", "up"}, {"ip", "-n", f, "link", "set", "eth0", "up"},
        {"ip", "-n", h, "route", "add", "default", "via", "10.231.1.1"},
        {"ip", "-n", r1, "route", "add", "10.231.3.0/24", "via", "10.231.2.2"},
        {"ip", "-n", r2, "route", "add", "default", "via", "10.231.2.1"},
        {"ip", "-n", f, "route", "add", "default", "via", "10.231.3.1"},
        {"ip", "netns", "exec", r1, "sysctl", "-qw", "net.ipv4.ip_forward=1", "net.ipv4.icmp_ratelimit=0"},
        {"ip", "netns", "exec", r2, "sysctl", "-qw", "net.ipv4.ip_forward=1", "net.ipv4.icmp_ratelimit=0"},
        {"ip", "netns", "exec", f, "sysctl", "-qw", "net.ipv4.icmp_ratelimit=0"},
        {"ip", "netns", "exec", h, "sysctl", "-qw", "net.ipv4.ping_group_range=0 2147483647"},
    };
    for (const QStringList &step : steps) {
        // Noted before the command runs; if the add fails, the later delete simply fails too and
        // its result is ignored.
        if (step.size() == 4 && step[1] == QStringLiteral("netns") && step[2] == QStringLiteral("add"))
            made_.append(step[3]);
        QString output;
        if (!run(step, &output)) {
            *error = step.join(' ') + QStringLiteral(": ") + output.trimmed();
            return false;
        }
    }
    return true;
}

bool NetnsChain::enter()
{
    // Opened before setns(), while the thread is still in the namespace to return to.
    originalNetns_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const QByteArray path = QStringLiteral("/run/netns/%1").arg(host()).toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return ok;
}

void NetnsChain::leave()
{
    // The -1 set below makes a second call do nothing, so destroy() can call this whether or not
    // enter() ran.
    if (originalNetns_ >= 0) {
        ::setns(originalNetns_, CLONE_NEWNET);
        ::close(originalNetns_);
        originalNetns_ = -1;
    }
}

void NetnsChain::destroy()
{
    leave();
    for (const QString &name : made_)
        run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("del"), name});
    made_.clear();
}
