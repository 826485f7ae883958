// An SNMP target measuring a veth link inside the test's network namespace:
// an agent on this namespace's loopback reports the link's counters, the
// test sends bounded UDP traffic across it to a second namespace (which
// answers with ICMP errors), and the target's rates are compared with the
// kernel's own counters. A second link is taken down and up again under a
// target that measures it. Also the reachability answers for a host
// without a route.
#include "MonotonicClock.h"
#include "SnmpIfMeter.h"
#include "SnmpSysInfo.h"
#include "SnmpTargetHarness.h"
#include "SnmpTestAgent.h"

#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
bool run(const QStringList &command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    process.waitForFinished(10000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << qPrintable(command.join(QLatin1Char(' '))) << ": " << process.readAll().toStdString();
        return false;
    }
    return true;
}

struct KernelCounters {
    qint64 rxBytes = -1;
    qint64 txBytes = -1;
};

// The interface's counters as this namespace's kernel keeps them.
KernelCounters kernelCounters(const QString &name)
{
    QFile file(QStringLiteral("/proc/self/net/dev"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != name.toUtf8())
            continue;
        const QList<QByteArray> fields = line.mid(colon + 1).simplified().split(' ');
        if (fields.size() < 9)
            return {};
        return {fields.at(0).toLongLong(), fields.at(8).toLongLong()};
    }
    return {};
}

std::unique_ptr<QProcess> holder;
std::unique_ptr<SnmpTestAgent> agent;
QString farSide;
bool ready = false;

QStringList inFar(QStringList command)
{
    return QStringList{QStringLiteral("nsenter"), QStringLiteral("-t"), farSide, QStringLiteral("-n")} + command;
}
} // namespace

class SnmpTargetNamespaceTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariable("CORVANE_TEST_NETNS") != QLatin1String("1"))
            return;
        holder = std::make_unique<QProcess>();
        holder->start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("sleep"), QStringLiteral("600")});
        if (!holder->waitForStarted())
            return;
        QThread::msleep(200);
        farSide = QString::number(holder->processId());
        // No IPv6 on the link: only the test's traffic crosses it.
        const bool ok = run({"ip", "link", "add", "t0", "type", "veth", "peer", "name", "t1"})
            && run({"ip", "link", "set", "t1", "netns", farSide})
            && run({"sysctl", "-qw", "net.ipv6.conf.t0.disable_ipv6=1"})
            && run({"ip", "addr", "add", "10.48.0.1/30", "dev", "t0"}) && run({"ip", "link", "set", "t0", "up"})
            && run(inFar({"ip", "link", "set", "lo", "up"}))
            && run(inFar({"sysctl", "-qw", "net.ipv6.conf.t1.disable_ipv6=1"}))
            && run(inFar({"sysctl", "-qw", "net.ipv4.icmp_ratelimit=0"}))
            && run(inFar({"ip", "addr", "add", "10.48.0.2/30", "dev", "t1"}))
            && run(inFar({"ip", "link", "set", "t1", "up"}))
            && run({"ip", "link", "add", "f0", "type", "veth", "peer", "name", "f1"})
            && run({"ip", "link", "set", "f1", "netns", farSide})
            && run({"sysctl", "-qw", "net.ipv6.conf.f0.disable_ipv6=1"})
            && run({"ip", "addr", "add", "10.48.0.5/30", "dev", "f0"}) && run({"ip", "link", "set", "f0", "up"})
            && run(inFar({"sysctl", "-qw", "net.ipv6.conf.f1.disable_ipv6=1"}))
            && run(inFar({"ip", "addr", "add", "10.48.0.6/30", "dev", "f1"}))
            && run(inFar({"ip", "link", "set", "f1", "up"}));
        if (!ok)
            return;
        agent = std::make_unique<SnmpTestAgent>();
        if (!agent->start(QStringLiteral("rocommunity public 127.0.0.1\nrwcommunity private 127.0.0.1\n")))
            return;
        // Every request reads the kernel's counters afresh (no table cache).
        Snmp writer;
        writer.initWithSnmpVersion(Snmp::V2c, agent->host(), QStringLiteral("private"), 0, 0, 0, {}, {}, {}, 1);
        ready = !writer.set({QStringLiteral("NET-SNMP-AGENT-MIB::nsCacheTimeout.1.3.6.1.2.1.2.2")}, {QStringLiteral("i")},
                            {QStringLiteral("0")})
                     .isEmpty();
    }

    static void TearDownTestSuite()
    {
        agent.reset();
        if (holder) {
            holder->kill();
            holder->waitForFinished();
            holder.reset();
        }
    }

protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("CORVANE_TEST_NETNS") != QLatin1String("1"))
            GTEST_SKIP() << "needs root and a network namespace of its own (run through run-in-netns.sh)";
        ASSERT_TRUE(ready) << "the namespaces or the agent could not be set up";
    }

    SnmpTargetHarness harness;
};

TEST_F(SnmpTargetNamespaceTest, RatesAcrossAVethMatchTheKernelsCounters)
{
    const auto target = SnmpTargetHarness::make(agent->host(), {{Keys::SnmpLookupInterfaceByName, true},
                                                                {Keys::InterfaceName, QStringLiteral("t0")},
                                                                {Keys::InterfaceIndex, -1}});
    const qint64 index = qint64(if_nametoindex("t0"));
    ASSERT_GT(index, 0);
    EXPECT_EQ(target->snmpIfMeter()->interfaceIndex(), QString::number(index));
    // The poll's times, as the target takes them.
    auto lastNow = std::make_shared<std::atomic<quint64>>(0);
    target->setClock([lastNow] {
        const quint64 t = MonotonicClock::nowNanoseconds();
        lastNow->store(t);
        return t;
    });
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in far{};
    far.sin_family = AF_INET;
    far.sin_port = htons(9);
    inet_pton(AF_INET, "10.48.0.2", &far.sin_addr);
    const QByteArray payload(1000, 'x');
    const auto send = [&](int count) {
        for (int i = 0; i < count; ++i)
            ::sendto(sender, payload.constData(), size_t(payload.size()), 0, reinterpret_cast<sockaddr *>(&far),
                     sizeof far);
        QThread::msleep(100); // the far side's answers arrive
    };

    // A link that has carried nothing yet is a warning, and polled all the same.
    SnmpTargetHarness::probe(*target);
    if (kernelCounters(QStringLiteral("t0")).rxBytes == 0) {
        EXPECT_EQ(target->errorMessage(), QStringLiteral("Interface appears inactive"));
        EXPECT_EQ(target->status(), 4u);
        EXPECT_FALSE(target->hasError());
    }
    send(20);
    SnmpTargetHarness::probe(*target);
    ASSERT_FALSE(target->hasError()) << target->errorMessage().toStdString();
    EXPECT_EQ(target->configuration()->value(Keys::InterfaceIndex).toLongLong(), index);
    EXPECT_EQ(target->description(), agent->host() + QStringLiteral(" t0"));

    // Datagrams sent before each poll; the first two polls prime the poll
    // and the series, the others give one rate each.
    const int datagrams[] = {20, 20, 150, 450, 300, 600, 200};
    std::vector<KernelCounters> kernel;
    std::vector<quint64> times;
    for (int count : datagrams) {
        send(count);
        SnmpTargetHarness::poll(*target);
        ASSERT_FALSE(target->hasError()) << target->errorMessage().toStdString();
        kernel.push_back(kernelCounters(QStringLiteral("t0")));
        times.push_back(lastNow->load());
        QThread::msleep(150);
    }
    ::close(sender);

    const std::vector<double> in = SnmpTargetHarness::samples(target->inDataArray());
    const std::vector<double> out = SnmpTargetHarness::samples(target->outDataArray());
    const size_t rates = std::size(datagrams) - 2;
    ASSERT_GE(in.size(), rates);
    ASSERT_EQ(in.size(), out.size());
    for (size_t r = 0; r < rates; ++r) {
        const size_t k = r + 2;
        const double seconds = double(times[k] - times[k - 1]) / 1e9;
        const double kernelIn = double(kernel[k].rxBytes - kernel[k - 1].rxBytes) / seconds;
        const double kernelOut = double(kernel[k].txBytes - kernel[k - 1].txBytes) / seconds;
        const double shownIn = in[in.size() - rates + r];
        const double shownOut = out[out.size() - rates + r];
        EXPECT_GT(kernelOut, datagrams[k] * 1000.0 / seconds) << r;
        EXPECT_GT(kernelIn, 0.0) << "the far side answers every datagram " << r;
        // The target times each reading at the middle of its request, the
        // test reads the kernel after the poll: a busy machine puts a few
        // milliseconds between the two.
        EXPECT_NEAR(shownOut, kernelOut, kernelOut * 0.06) << "interval " << r;
        EXPECT_NEAR(shownIn, kernelIn, kernelIn * 0.06 + 1.0) << "interval " << r;
    }

    // The history store got what the counters grew by, poll by poll.
    const auto history = SnmpTargetHarness::historyOf(*target);
    ASSERT_EQ(history->added.size(), qsizetype(std::size(datagrams) - 1));
    const size_t last = kernel.size() - 1;
    EXPECT_NEAR(double(history->added.last().out), double(kernel[last].txBytes - kernel[last - 1].txBytes), 1000.0);
    EXPECT_TRUE(SnmpTargetHarness::stateCodes(*target) == QList<qint64>({3}));
}

namespace {
// Whether this namespace's kernel has the link operationally up (sysfs
// shows another namespace's links).
bool linkIsUp(const QString &name)
{
    QProcess process;
    process.start(QStringLiteral("ip"), {QStringLiteral("-o"), QStringLiteral("link"), QStringLiteral("show"), name});
    process.waitForFinished(10000);
    return process.readAllStandardOutput().contains(" state UP ");
}

// Bounded UDP datagrams to the far end of f0, so that both of its counters move.
void sendAcrossFlapLink(int count)
{
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in far{};
    far.sin_family = AF_INET;
    far.sin_port = htons(9);
    inet_pton(AF_INET, "10.48.0.6", &far.sin_addr);
    const QByteArray payload(500, 'y');
    for (int i = 0; i < count; ++i)
        ::sendto(sender, payload.constData(), size_t(payload.size()), 0, reinterpret_cast<sockaddr *>(&far),
                 sizeof far);
    ::close(sender);
    QThread::msleep(100);
}
} // namespace

TEST_F(SnmpTargetNamespaceTest, AnInterfaceThatIsDownKeepsTheTargetDownUntilItIsUpAgain)
{
    struct LinkUpAgain {
        ~LinkUpAgain() { QProcess::execute(QStringLiteral("ip"), {"link", "set", "f0", "up"}); }
    } restore;
    const QVariantMap byName{{Keys::SnmpLookupInterfaceByName, true},
                             {Keys::InterfaceName, QStringLiteral("f0")},
                             {Keys::InterfaceIndex, -1}};
    const auto target = SnmpTargetHarness::make(agent->host(), byName);
    sendAcrossFlapLink(20);
    SnmpTargetHarness::probe(*target);
    ASSERT_FALSE(target->hasError()) << target->errorMessage().toStdString();
    sendAcrossFlapLink(20);
    SnmpTargetHarness::poll(*target);
    ASSERT_FALSE(target->hasError()) << target->errorMessage().toStdString();
    ASSERT_EQ(SnmpTargetHarness::stateCodes(*target), QList<qint64>({3}));

    // The main window's ticks: a healthy target is polled, one in error is
    // probed. The agent keeps answering and the counters keep reading, but
    // the link is down, so the target stays down and the log says so once.
    ASSERT_TRUE(run({"ip", "link", "set", "f0", "down"}));
    const auto tick = [&target] {
        if (target->hasError())
            SnmpTargetHarness::probe(*target);
        else
            SnmpTargetHarness::poll(*target);
    };
    for (int round = 0; round < 5; ++round) {
        tick();
        EXPECT_TRUE(target->hasError()) << "round " << round;
        EXPECT_EQ(target->errorMessage(), QStringLiteral("Interface down")) << "round " << round;
        EXPECT_EQ(target->status(), 5u) << "round " << round;
        EXPECT_TRUE(target->snmpIfMeter()->inOctets().has_value()) << "the counters still read";
    }
    EXPECT_EQ(target->snmpSysInfo()->adminStatus(), QStringLiteral("down(2)"));
    EXPECT_EQ(SnmpTargetHarness::stateCodes(*target), QList<qint64>({3, 5}));

    // A target made while the link is down never reports it healthy either.
    const auto fresh = SnmpTargetHarness::make(agent->host(), byName);
    for (int round = 0; round < 2; ++round) {
        SnmpTargetHarness::probe(*fresh);
        EXPECT_TRUE(fresh->hasError());
        EXPECT_EQ(fresh->errorMessage(), QStringLiteral("Interface down"));
        EXPECT_EQ(fresh->status(), 5u);
    }
    EXPECT_TRUE(SnmpTargetHarness::stateCodes(*fresh).isEmpty());

    // Up again: one "Target is up", then polls and rates as before.
    ASSERT_TRUE(run({"ip", "link", "set", "f0", "up"}));
    ASSERT_TRUE(TestSupport::waitUntil([] { return linkIsUp(QStringLiteral("f0")); }, 5000));
    sendAcrossFlapLink(20);
    tick();
    ASSERT_FALSE(target->hasError()) << target->errorMessage().toStdString();
    EXPECT_EQ(target->snmpSysInfo()->operStatus(), QStringLiteral("up(1)"));
    const qsizetype readingsBefore = SnmpTargetHarness::historyOf(*target)->added.size();
    for (int round = 0; round < 3; ++round) {
        sendAcrossFlapLink(100);
        tick();
        ASSERT_FALSE(target->hasError()) << target->errorMessage().toStdString();
    }
    const auto history = SnmpTargetHarness::historyOf(*target);
    ASSERT_EQ(history->added.size(), readingsBefore + 3);
    for (qsizetype i = readingsBefore; i < history->added.size(); ++i)
        EXPECT_GT(history->added.at(i).out, 100 * 500) << "each round's datagrams, counted once";
    const std::vector<double> out = SnmpTargetHarness::samples(target->outDataArray());
    ASSERT_FALSE(out.empty());
    EXPECT_GT(out.back(), 100 * 500.0 / 2) << "a rate of the last interval's datagrams";
    EXPECT_EQ(SnmpTargetHarness::stateCodes(*target), QList<qint64>({3, 5, 3}));
}

TEST_F(SnmpTargetNamespaceTest, AHostWithoutARouteIsNotReachable)
{
    // No address of this namespace routes to 10.99.0.1; nothing is sent there.
    const auto target = SnmpTargetHarness::make(QStringLiteral("10.99.0.1"));
    ASSERT_TRUE(target->reachability());
    EXPECT_EQ(target->errorMessage(), QStringLiteral("Device is not reachable"));
    EXPECT_EQ(target->status(), 6u) << "unreachable and in error";
    EXPECT_FALSE(target->isInitialising());

    // A good last probe: the text still says unreachable, the code is the probe's.
    target->snmpSysInfo()->clearError();
    EXPECT_EQ(target->errorMessage(), QStringLiteral("Device is not reachable"));
    EXPECT_EQ(target->status(), 0u);
    EXPECT_FALSE(target->hasError());

    // A host across the link is reachable: the probe object's texts again.
    const auto across = SnmpTargetHarness::make(QStringLiteral("10.48.0.2"));
    EXPECT_EQ(across->errorMessage(), QStringLiteral("Unknown status"));
    EXPECT_EQ(across->status(), 3u);

    const auto disabled = SnmpTargetHarness::make(QStringLiteral("10.99.0.1"), {{Keys::TargetEnabled, false}});
    EXPECT_EQ(disabled->status(), 7u);
    EXPECT_EQ(disabled->errorMessage(), QStringLiteral("Disabled"));
}
