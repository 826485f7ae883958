/*
 * Runs a gtest test body as root inside a throwaway network namespace by starting the same
 * executable again under "ip netns exec". Parent and child are told apart by environment
 * variables: the parent sets them on the child process, and the child finds the peer's name there.
 * The parent filters the child down to the one current test, turns its exit code and output into
 * gtest failures, then deletes both namespaces. In the child, the shell, veth, counter and UDP
 * helpers act on whatever namespace the process is in.
 */
#include "NetnsHarness.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const char *ChildVariable = "CORVANE_NETNS_CHILD";
const char *PeerVariable = "CORVANE_NETNS_PEER";

// True needs a normal exit with code 0 within 60 seconds. A program that cannot be started or runs
// too long gives false and leaves output untouched, so callers see an empty array then. Merged
// channels put stderr into output too, which is where most tools explain a failure.
bool runCommand(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
} // namespace

// Tests that the variable is set, not its value, so even an empty one would mark the process as a
// child.
bool NetnsHarness::isChild() { return qEnvironmentVariableIsSet(ChildVariable); }

QString NetnsHarness::peerNamespace() { return qEnvironmentVariable(PeerVariable); }

bool NetnsHarness::canRun(QString *why)
{
    // Checked before iproute2 because without root the second answer would not matter.
    if (::geteuid() != 0) {
        *why = QStringLiteral("needs root to make network namespaces");
        return false;
    }
    if (!runCommand(QStringLiteral("ip"), {QStringLiteral("-V")})) {
        *why = QStringLiteral("needs iproute2 (ip)");
        return false;
    }
    return true;
}

void NetnsHarness::runCurrentTestInChild()
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') +
                           QString::fromLatin1(info->name());
    // Process id plus a running number keep names apart between parallel runs and between tests of
    // one process: process 4321 makes cvln4321x1a and cvln4321x1b first.
    static int serial = 0;
    const QString base = QStringLiteral("cvln%1x%2").arg(::getpid()).arg(++serial);
    const QString here = base + QStringLiteral("a");
    const QString peer = base + QStringLiteral("b");

    bool made = runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), here}) &&
                runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), peer});
    if (made) {
        runCommand(QStringLiteral("ip"), {QStringLiteral("-n"), here, QStringLiteral("link"), QStringLiteral("set"),
                                          QStringLiteral("lo"), QStringLiteral("up")});
        runCommand(QStringLiteral("ip"), {QStringLiteral("-n"), peer, QStringLiteral("link"), QStringLiteral("set"),
                                          QStringLiteral("lo"), QStringLiteral("up")});
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
        environment.insert(QString::fromLatin1(PeerVariable), peer);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), here,
                                           QCoreApplication::applicationFilePath(),
                                           QStringLiteral("--gtest_filter=") + filter});
        const bool finished = child.waitForFinished(240000);
        if (!finished) {
            child.kill();
            child.waitForFinished();
        }
        const QByteArray output = child.readAll();
        // Non-fatal checks on purpose: an ASSERT would return here and leave the namespaces
        // behind.
        EXPECT_TRUE(finished) << "the namespace run timed out";
        EXPECT_EQ(child.exitCode(), 0) << "namespace run failed:\n" << output.toStdString();
        // A skipped gtest test still exits with 0, so the exit code cannot show that the body did
        // not run. The summary line counting one passed test tells the two apart.
        if (output.contains("[  SKIPPED ]") && !output.contains("[  PASSED  ] 1"))
            ADD_FAILURE() << "the namespace run skipped:\n" << output.toStdString();
    } else {
        ADD_FAILURE() << "could not make the network namespaces";
    }
    // Reached after a failed setup too, when one of the names may not exist; the results are
    // therefore ignored. Veth pairs made by the child go away with the namespaces.
    runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), here});
    runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), peer});
}

bool NetnsHarness::sh(const QString &command)
{
    QByteArray output;
    const bool ok = runCommand(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, &output);
    if (!ok)
        ADD_FAILURE() << "command failed: " << command.toStdString() << "\n" << output.toStdString();
    return ok;
}

// Unlike sh, adds no test failure, so a caller must judge the text itself.
QByteArray NetnsHarness::shOutput(const QString &command)
{
    QByteArray output;
    runCommand(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, &output);
    return output;
}

// Gives 0 for a missing interface or field as well as for a real zero. "ip netns exec" mounts a
// sysfs of its own namespace, so the child sees its own interfaces here, not the peer's.
quint64 NetnsHarness::sysfsCounter(const QString &interface, const char *field)
{
    QFile file(QStringLiteral("/sys/class/net/%1/statistics/%2").arg(interface, QLatin1String(field)));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toULongLong();
}

bool NetnsHarness::makeVethPair(const QString &name, const QString &addressHere, const QString &peer,
                                const QString &peerAddress)
{
    const QString ns = peerNamespace();
    // Each step needs the one before, and the chain stops at the first failure, which sh has
    // already reported. IPv6 goes off before the links come up, because otherwise neighbour
    // discovery packets would add to the interface counters. Both addresses must lie in one /24 to
    // reach each other without a further route.
    return sh(QStringLiteral("ip link add %1 type veth peer name %2 netns %3").arg(name, peer, ns)) &&
           sh(QStringLiteral("sysctl -qw net.ipv6.conf.%1.disable_ipv6=1").arg(name)) &&
           sh(QStringLiteral("ip netns exec %1 sysctl -qw net.ipv6.conf.%2.disable_ipv6=1").arg(ns, peer)) &&
           sh(QStringLiteral("ip addr add %1/24 dev %2").arg(addressHere, name)) &&
           sh(QStringLiteral("ip -n %1 addr add %2/24 dev %3").arg(ns, peerAddress, peer)) &&
           sh(QStringLiteral("ip link set %1 up").arg(name)) &&
           sh(QStringLiteral("ip -n %1 link set %2 up").arg(ns, peer));
}

bool NetnsHarness::sendUdp(const QString &address, quint16 port, int count, int payload)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    ::inet_pton(AF_INET, address.toLatin1().constData(), &target.sin_addr);
    QByteArray data(payload, 'x');
    bool ok = true;
    // Stops at the first datagram not sent in full; a count of 0 sends nothing and gives true.
    for (int i = 0; i < count && ok; ++i)
        ok = ::sendto(fd, data.constData(), size_t(data.size()), 0, reinterpret_cast<sockaddr *>(&target),
                      sizeof target) == payload;
    ::close(fd);
    return ok;
}
