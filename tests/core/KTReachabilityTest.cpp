#include "TargetFixture.h"

#include "KTReachability.h"
#include "LogCapture.h"
#include "NotificationCenter.h"
#include "RouteMonitor.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <net/if.h>
#include <unistd.h>

TEST(RouteLookup, LoopbackHasARouteThroughTheLoopbackInterface)
{
    const RouteMonitor::Route route = RouteMonitor::routeToHost(QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(route.reachable);
    EXPECT_EQ(route.interfaceIndex, int(if_nametoindex("lo")));
    EXPECT_TRUE(RouteMonitor::routeToHost(QStringLiteral("localhost")).reachable);
    EXPECT_TRUE(RouteMonitor::routeToAddress(QStringLiteral("::1")).reachable);

    EXPECT_FALSE(RouteMonitor::routeToHost(QString()).reachable);
    EXPECT_FALSE(RouteMonitor::routeToAddress(QStringLiteral("localhost")).reachable) << "numeric only";
    EXPECT_FALSE(RouteMonitor::routeToHost(QStringLiteral("no-such-host.invalid")).reachable);
    EXPECT_TRUE(RouteMonitor::shared().isWatching());
}

TEST(ReachabilityStatus, FlagRule)
{
    using R = KTReachability;
    struct Case {
        quint32 flags;
        qint64 status;
    } cases[] = {
        {0, 0},
        {R::FlagReachable, 1},
        {R::FlagReachable | R::FlagConnectionRequired, 0},
        {R::FlagReachable | R::FlagConnectionRequired | R::FlagConnectionOnTraffic, 1},
        {R::FlagReachable | R::FlagConnectionRequired | R::FlagConnectionOnDemand, 1},
        {R::FlagReachable | R::FlagConnectionRequired | R::FlagConnectionOnTraffic | R::FlagInterventionRequired, 0},
        {R::FlagReachable | R::FlagConnectionOnTraffic | R::FlagInterventionRequired, 1},
        {R::FlagConnectionOnTraffic, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(R::statusForFlags(c.flags), c.status) << c.flags;
    EXPECT_EQ(R::statusForFlags(R::FlagReachable, false), 0) << "unreadable flags";
}

class ReachabilityTest : public TargetFixture
{
};

TEST_F(ReachabilityTest, WatcherFollowsTheTargetsAddress)
{
    const auto t = make({{TargetKeys::SnmpHostname, "127.0.0.1"}});
    const auto first = t->reachability();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->targetHostname(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(first->monitoredTarget(), t.get());
    EXPECT_EQ(first->currentReachabilityStatus(), 1);

    t->setConfiguration(t->configuration());
    EXPECT_EQ(t->reachability(), first) << "same host, same watcher";

    t->configuration()->setValue(TargetKeys::SnmpHostname, "localhost");
    t->setConfiguration(t->configuration());
    const auto second = t->reachability();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->targetHostname(), QStringLiteral("localhost"));
    EXPECT_EQ(first->monitoredTarget(), nullptr) << "the old watcher is unlinked";

    // An address that goes absent leaves the watcher in place.
    t->configuration()->remove(TargetKeys::SnmpHostname);
    t->setConfiguration(t->configuration());
    EXPECT_EQ(t->reachability(), second);

    t->recreateReachability();
    EXPECT_FALSE(t->reachability()) << "recreating with no address leaves none";

    const auto kept = second;
    const auto other = make({{TargetKeys::SnmpHostname, "127.0.0.1"}});
    const auto watcher = other->reachability();
    other->destroyReachability();
    EXPECT_FALSE(other->reachability());
    EXPECT_EQ(watcher->monitoredTarget(), nullptr);
}

TEST_F(ReachabilityTest, KindsWithoutAHostHaveNoWatcher)
{
    EXPECT_FALSE(make({{TargetKeys::TargetType, TargetKeys::TypeLocal}})->reachability());
    EXPECT_FALSE(make({{TargetKeys::TargetType, TargetKeys::TypeUpnp}})->reachability());
    const auto upnp = make({{TargetKeys::TargetType, TargetKeys::TypeUpnp},
                            {TargetKeys::UpnpDeviceXmlLocation, "http://127.0.0.1:5000/rootDesc.xml"}});
    ASSERT_TRUE(upnp->reachability());
    EXPECT_EQ(upnp->reachability()->targetHostname(), QStringLiteral("127.0.0.1"));
}

TEST_F(ReachabilityTest, DroppedTargetsWatcherIsUnlinked)
{
    auto t = make({{TargetKeys::SnmpHostname, "127.0.0.1"}});
    const auto watcher = t->reachability();
    t.reset();
    EXPECT_EQ(watcher->monitoredTarget(), nullptr);
}

// ---- Route changes inside a network namespace the test makes ----

namespace {
const char *const childMarker = "CORVANE_REACHABILITY_NAMESPACE_CHILD";
const char *const testName = "ReachabilityNamespace.RouteChangesPostReachabilityChanged";

bool run(const QString &command)
{
    return std::system(command.toUtf8().constData()) == 0;
}

// In the namespace: a default route out of a0 (10.77.0.0/24) and a second
// link a1 (10.77.1.0/24). The watched host is a documentation address; no
// packet is ever sent to it, only the kernel's route table is asked.
void childBody()
{
    const QString host = QStringLiteral("192.0.2.10");
    std::unique_ptr<KTReachability> watcher = KTReachability::reachabilityWithHostName(host);
    ASSERT_TRUE(watcher);
    watcher->setTargetHostname(host);
    int posted = 0;
    QObject *sender = nullptr;
    QVariantMap userInfo{{"unset", true}};
    const auto token = NotificationCenter::defaultCenter().addObserver(
        TargetKeys::ReachabilityChangedNotification, nullptr, [&](const Notification &n) {
            ++posted;
            sender = n.object.data();
            userInfo = n.userInfo;
            EXPECT_TRUE(QThread::currentThread() == QCoreApplication::instance()->thread());
        });
    ASSERT_TRUE(watcher->startNotifier());
    EXPECT_EQ(watcher->currentReachabilityStatus(), 1);
    TestSupport::spin(300); // the first look only sets the baseline
    EXPECT_EQ(posted, 0);

    ASSERT_TRUE(run("ip route del default"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return posted == 1; }, 3000));
    EXPECT_EQ(watcher->currentReachabilityStatus(), 0);
    EXPECT_EQ(sender, watcher.get());
    EXPECT_TRUE(userInfo.isEmpty());

    ASSERT_TRUE(run("ip route add default via 10.77.0.2 dev a0"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return posted == 2; }, 3000));
    EXPECT_EQ(watcher->currentReachabilityStatus(), 1);

    // The route moves to the other link: still reachable, but by another way.
    ASSERT_TRUE(run("ip route replace default via 10.77.1.2 dev a1"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return posted == 3; }, 3000));
    EXPECT_EQ(watcher->currentReachabilityStatus(), 1);

    // Changes that do not touch the way to the host post nothing.
    ASSERT_TRUE(run("ip addr add 10.77.2.1/24 dev a0"));
    ASSERT_TRUE(run("ip link set b0 down"));
    TestSupport::spin(500);
    EXPECT_EQ(posted, 3);

    // A stopped watcher posts nothing.
    watcher->stopNotifier();
    ASSERT_TRUE(run("ip route del default"));
    TestSupport::spin(500);
    EXPECT_EQ(posted, 3);
    NotificationCenter::defaultCenter().removeObserver(token);
}

struct Namespace {
    QString name = QStringLiteral("corvane-rt-%1").arg(::getpid());
    ~Namespace() { run(QStringLiteral("ip netns del %1 2>/dev/null").arg(name)); }
    bool create()
    {
        const QString n = name;
        const QStringList steps{
            "ip netns add " + n,
            "ip -n " + n + " link set lo up",
            "ip -n " + n + " link add a0 type veth peer name b0",
            "ip -n " + n + " link add a1 type veth peer name b1",
            "ip -n " + n + " addr add 10.77.0.1/24 dev a0",
            "ip -n " + n + " addr add 10.77.1.1/24 dev a1",
            "ip -n " + n + " link set a0 up",
            "ip -n " + n + " link set b0 up",
            "ip -n " + n + " link set a1 up",
            "ip -n " + n + " link set b1 up",
            "ip -n " + n + " route add default via 10.77.0.2 dev a0",
        };
        for (const QString &step : steps)
            if (!run(step))
                return false;
        return true;
    }
};
} // namespace

TEST(ReachabilityNamespace, RouteChangesPostReachabilityChanged)
{
    if (std::getenv(childMarker)) {
        childBody();
        return;
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a network namespace";
    if (!run("command -v ip >/dev/null 2>&1"))
        GTEST_SKIP() << "needs iproute2";
    Namespace ns;
    ASSERT_TRUE(ns.create()) << "could not build the namespace " << ns.name.toStdString();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childMarker), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("ip"), {"netns", "exec", ns.name, QCoreApplication::applicationFilePath(),
                                       QStringLiteral("--gtest_filter=%1").arg(QString::fromLatin1(testName))});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
