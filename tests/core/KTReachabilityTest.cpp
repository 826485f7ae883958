#include "TargetFixture.h"

#include "KTReachability.h"
#include "LogCapture.h"
#include "NotificationCenter.h"
#include "RouteMonitor.h"

#include <QCoreApplication>
#include <atomic>
#include <QMutex>
#include <QElapsedTimer>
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
    // With links: the two links and the default route above; without, the
    // loopback alone (nothing in it changes unless the test changes it).
    bool create(bool withLinks = true)
    {
        const QString n = name;
        if (!withLinks)
            return run("ip netns add " + n) && run("ip -n " + n + " link set lo up");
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

namespace {
// Runs this executable's test `name` again in a child inside the namespace,
// where childMarker tells it to run its body.
void runInNamespace(const Namespace &ns, const char *name)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childMarker), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("ip"), {"netns", "exec", ns.name, QCoreApplication::applicationFilePath(),
                                       QStringLiteral("--gtest_filter=%1").arg(QString::fromLatin1(name))});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// Why the namespace tests cannot run here; empty when they can.
std::string namespaceSkipReason()
{
    if (::geteuid() != 0)
        return "needs root to make a network namespace";
    if (!run("command -v ip >/dev/null 2>&1"))
        return "needs iproute2";
    return {};
}

const char *const lookupTestName = "ReachabilityNamespace.ANameThatDoesNotResolveIsAskedAgainAfterWaitsThatDouble";

// In a namespace with only its loopback (so no route change prompts a
// look): a name the test's resolver does not answer at first. Every lookup
// after the first is a retry.
void lookupChildBody()
{
    constexpr int FourLookupsTimeoutMs = 20000;
    constexpr int ChangePostedTimeoutMs = 15000;
    QMutex lock;
    QList<qint64> lookups;
    std::atomic<bool> answers{false};
    QElapsedTimer clock;
    clock.start();
    KTReachability::setResolver([&](const QString &) {
        QMutexLocker locker(&lock);
        lookups << clock.elapsed();
        return answers ? QStringList{QStringLiteral("127.0.0.1")} : QStringList{};
    });
    struct Restore {
        ~Restore() { KTReachability::setResolver({}); }
    } restore;
    const auto lookupCount = [&] {
        QMutexLocker locker(&lock);
        return lookups.size();
    };

    const QString host = QStringLiteral("corvane-later.test");
    std::unique_ptr<KTReachability> watcher = KTReachability::reachabilityWithHostName(host);
    ASSERT_TRUE(watcher);
    watcher->setTargetHostname(host);
    int posted = 0;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        TargetKeys::ReachabilityChangedNotification, nullptr, [&](const Notification &n) {
            if (n.object.data() == watcher.get())
                ++posted;
        });
    ASSERT_TRUE(watcher->startNotifier());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return lookupCount() >= 4; }, FourLookupsTimeoutMs)) << lookupCount();
    EXPECT_EQ(watcher->currentReachabilityStatus(), 0);
    EXPECT_EQ(posted, 0);
    {
        // Never sooner than 1 s, 2 s, 4 s after the one before (later on a
        // loaded machine).
        QMutexLocker locker(&lock);
        for (int i = 1; i < 4; ++i)
            EXPECT_GE(lookups.at(i) - lookups.at(i - 1), (1000 << (i - 1)) - 50) << "wait before lookup " << i;
    }

    // The name answers: the next try (after 8 s) finds it and tells the target.
    answers = true;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return posted == 1; }, ChangePostedTimeoutMs));
    EXPECT_EQ(watcher->currentReachabilityStatus(), 1);
    watcher->stopNotifier();
    NotificationCenter::defaultCenter().removeObserver(token);
}
} // namespace

namespace {
// The test's body, run again in a child inside a namespace the test makes.
void inOwnNamespace(const char *name, bool withLinks, void (*body)())
{
    if (std::getenv(childMarker)) {
        body();
        return;
    }
    if (const std::string why = namespaceSkipReason(); !why.empty())
        GTEST_SKIP() << why;
    Namespace ns;
    ASSERT_TRUE(ns.create(withLinks)) << "could not build the namespace " << ns.name.toStdString();
    runInNamespace(ns, name);
}
} // namespace

TEST(ReachabilityNamespace, RouteChangesPostReachabilityChanged)
{
    inOwnNamespace(testName, true, childBody);
}

TEST(ReachabilityNamespace, ANameThatDoesNotResolveIsAskedAgainAfterWaitsThatDouble)
{
    inOwnNamespace(lookupTestName, false, lookupChildBody);
}
