// Agent host names looked up by the target: a name that has only an IPv6
// address reaches an agent listening on IPv6, and the lookup happens on the
// target's queue, never when the GUI thread sets the target up. The names
// come from the hosts file run-in-netns.sh gives this executable.
#include "KTReachability.h"
#include "MainWindowTicks.h"
#include "SnmpHostName.h"
#include "SnmpIfMeter.h"
#include "SnmpSysInfo.h"
#include "SnmpTargetHarness.h"
#include "SnmpTestAgent.h"

#include <QFile>
#include <QThread>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {
bool hostsPrepared()
{
    return qEnvironmentVariable("CORVANE_TEST_NETNS") == QLatin1String("1")
           && qEnvironmentVariable("CORVANE_TEST_HOSTS") == QLatin1String("1");
}

// Lines added to this executable's own hosts file (written in place: it is
// a copy bound over /etc/hosts), taken out again at the end.
class AddedHostsLines
{
public:
    bool add(const QByteArray &lines)
    {
        QFile hosts(QStringLiteral("/etc/hosts"));
        if (!hosts.open(QIODevice::ReadWrite))
            return false;
        original = hosts.readAll();
        added = true;
        return hosts.seek(hosts.size()) && hosts.write(lines) == lines.size();
    }
    ~AddedHostsLines()
    {
        QFile hosts(QStringLiteral("/etc/hosts"));
        if (added && hosts.open(QIODevice::WriteOnly | QIODevice::Truncate))
            hosts.write(original);
    }

private:
    QByteArray original;
    bool added = false;
};

// The loopback of a fresh namespace has carried nothing: an interface whose
// counters both stand at 0 "appears inactive" to the agent's first reading.
void sendSomethingOverTheLoopback(const QHostAddress &to)
{
    QUdpSocket sender;
    for (int i = 0; i < 3; ++i)
        sender.writeDatagram(QByteArray(100, 'x'), to, 9);
}
} // namespace

TEST(SnmpHostLookup, TheResolvedAddressPicksTheTransport)
{
    if (!hostsPrepared())
        GTEST_SKIP() << "needs root, and namespaces of its own with the test hosts file (run through run-in-netns.sh)";
    struct Case {
        const char *host;
        const char *peer; // nullptr: no peer
    } cases[] = {
        {"corvane-ipv6-only.test", "udp6:[::1]"},
        {"corvane-ipv6-only.test:1161", "udp6:[::1]:1161"},
        {"corvane-dual.test:1161", "udp:127.0.0.1:1161"}, // IPv4 when the name has it
        {"127.0.0.1:161", "udp:127.0.0.1:161"},
        {"[::1]:161", "udp6:[::1]:161"},
        {"no-such-name.invalid", nullptr},
        {"tcp:127.0.0.1", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        const std::optional<QString> peer = SnmpHostName::resolvedPeerName(QString::fromUtf8(c.host));
        if (c.peer)
            EXPECT_EQ(peer, std::optional<QString>(QString::fromUtf8(c.peer)));
        else
            EXPECT_FALSE(peer.has_value());
    }
}

TEST(SnmpHostLookup, ANameWithOnlyAnIpv6AddressReachesTheAgent)
{
    if (!hostsPrepared())
        GTEST_SKIP() << "needs root, and namespaces of its own with the test hosts file (run through run-in-netns.sh)";
    SnmpTargetHarness harness;
    sendSomethingOverTheLoopback(QHostAddress::LocalHostIPv6);
    SnmpTestAgent agent;
    const quint16 port = SnmpTestAgent::freeUdpPort();
    ASSERT_TRUE(agent.start(QStringLiteral("rocommunity6 public ::1\n"), {QStringLiteral("udp6:[::1]:%1").arg(port)}))
        << agent.output().toStdString();

    const auto target = SnmpTargetHarness::make(QStringLiteral("corvane-ipv6-only.test:%1").arg(port));
    ASSERT_TRUE(target);
    // The name is looked up and the sessions opened on the target's queue, which
    // may already have run: only the outcome below is checked.
    SnmpTargetHarness::probe(*target);
    for (int i = 0; i < 3; ++i) {
        QThread::msleep(300);
        SnmpTargetHarness::poll(*target);
    }
    EXPECT_TRUE(target->snmpIfMeter()->hasOpenSession()) << "the target's queue opened the session";
    EXPECT_FALSE(target->hasError()) << target->errorMessage().toStdString() << " / "
                                     << target->snmpIfMeter()->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(target->snmpSysInfo()->statusText(), std::optional<QString>(QStringLiteral("Good response received")));
    std::vector<double> samples = SnmpTargetHarness::samples(target->inDataArray());
    while (!samples.empty() && samples.front() == -1.0)
        samples.erase(samples.begin());
    EXPECT_FALSE(samples.empty()) << "the polls read the agent's counters";
    for (double sample : samples)
        EXPECT_GE(sample, 0.0);
}

TEST(SnmpHostLookup, ANameThatResolvesOnlyLaterIsLookedUpAgainAndItsTargetRecovers)
{
    // A target named by a host name that does not resolve yet (as at login
    // before the network answers), which later does: the target finds it
    // without any route change and polls.
    if (!hostsPrepared())
        GTEST_SKIP() << "needs root, and namespaces of its own with the test hosts file (run through run-in-netns.sh)";
    constexpr int LookupFailsTimeoutMs = 10000;
    constexpr int TargetRecoversTimeoutMs = 40000;
    SnmpTargetHarness harness;
    sendSomethingOverTheLoopback(QHostAddress::LocalHost);
    SnmpTestAgent agent;
    const quint16 port = SnmpTestAgent::freeUdpPort();
    ASSERT_TRUE(agent.start(SnmpTestAgent::standardConfiguration(), {QStringLiteral("udp:127.0.0.1:%1").arg(port)}))
        << agent.output().toStdString();
    const QString name = QStringLiteral("corvane-later.test");
    ASSERT_FALSE(SnmpHostName::resolvedPeerName(name).has_value()) << "the name must not resolve yet";

    const auto target = SnmpTargetHarness::make(QStringLiteral("%1:%2").arg(name).arg(port));
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->reachability());
    MainWindowTicks ticks({target});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return target->reachability()->currentReachabilityStatus() == 0; },
                                       LookupFailsTimeoutMs))
        << "a name that does not resolve is not reachable";
    EXPECT_TRUE(target->hasError());
    EXPECT_EQ(SnmpTargetHarness::goodSamples(*target), 0u);

    AddedHostsLines hosts;
    ASSERT_TRUE(hosts.add("127.0.0.1 corvane-later.test\n"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return SnmpTargetHarness::goodSamples(*target) >= 3; },
                                       TargetRecoversTimeoutMs))
        << target->errorMessage().toStdString();
    EXPECT_EQ(target->reachability()->currentReachabilityStatus(), 1);
    EXPECT_FALSE(target->hasError()) << target->errorMessage().toStdString();
    SnmpTargetHarness::drain(*target);
}
