// Agent host names looked up by the target: a name that has only an IPv6
// address reaches an agent listening on IPv6, and the lookup happens on the
// target's queue, never when the GUI thread sets the target up. The names
// come from the hosts file run-in-netns.sh gives this executable.
#include "SnmpHostName.h"
#include "SnmpIfMeter.h"
#include "SnmpSysInfo.h"
#include "SnmpTargetHarness.h"
#include "SnmpTestAgent.h"

#include <QThread>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {
bool hostsPrepared()
{
    return qEnvironmentVariable("CORVANE_TEST_NETNS") == QLatin1String("1")
           && qEnvironmentVariable("CORVANE_TEST_HOSTS") == QLatin1String("1");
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
    // The namespace's loopback (interface 1) has carried something before
    // the agent first reads it: an interface whose counters both stand at 0
    // "appears inactive".
    QUdpSocket sender;
    for (int i = 0; i < 3; ++i)
        sender.writeDatagram(QByteArray(100, 'x'), QHostAddress::LocalHostIPv6, 9);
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
