// A local target that follows the primary interface, with the real path
// monitor, totals, plan usage, history store and data log, while the default
// route moves from one veth to another in namespaces the test made, and at
// the next start on another interface than the last run's: each interface's
// bytes count while it is followed, nothing else is booked.
#include "../core/FakeAppController.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "HistoryRow.h"
#include "KTBandwidthHistory.h"
#include "KTDataLog.h"
#include "KTUsageTotals.h"
#include "LocalInterface.h"
#include "LocalMonitoredTarget.h"
#include "LogCapture.h"
#include "MonitoredTargetFactory.h"
#include "MonitoredTargetServices.h"
#include "NetnsHarness.h"
#include "NetworkInfo.h"
#include "NetworkPathMonitorController.h"
#include "TargetKeys.h"
#include "UsageAccountingServices.h"
#include "UsageClock.h"
#include "UsageServices.h"
#include "../usage/HistoryOnDisk.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimeZone>
#include <QUuid>
#include <gtest/gtest.h>

namespace {
const QString HostA = QStringLiteral("10.211.0.1");
const QString PeerA = QStringLiteral("10.211.0.2");
const QString HostB = QStringLiteral("10.212.0.1");
const QString PeerB = QStringLiteral("10.212.0.2");
// Bounds of the waits.
constexpr int RouteTimeoutMs = 5000;
constexpr int PathChangeTimeoutMs = 10000;
constexpr int QuietLinkTimeoutMs = 5000;
// Bytes the kernel may add on its own between a poll and the test's reading
// of the same counters (a neighbour probe and its answer).
constexpr qint64 StrayBytes = 400;

struct Bytes {
    qint64 in = 0;
    qint64 out = 0;
};

Bytes kernelBytes(const QString &interface)
{
    return {qint64(NetnsHarness::sysfsCounter(interface, "rx_bytes")),
            qint64(NetnsHarness::sysfsCounter(interface, "tx_bytes"))};
}

// Waits until the interface's counters stand still (the datagrams sent and
// the peer's answers to them have crossed the link).
bool quiet(const QString &interface)
{
    Bytes last = kernelBytes(interface);
    QElapsedTimer still;
    still.start();
    return TestSupport::waitUntil(
        [&] {
            const Bytes now = kernelBytes(interface);
            if (now.in != last.in || now.out != last.out) {
                last = now;
                still.restart();
            }
            return still.elapsed() >= 300;
        },
        QuietLinkTimeoutMs);
}

class LocalPrimaryInterfaceAccounting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!NetnsHarness::isChild())
            return;
        Configuration::resetForTesting();
        Configuration::set(Keys::RefreshInterval, qint64(1000));
        directory = TestSupport::tempPath(QStringLiteral("primary-accounting"));
        UsageClock::setSourceForTesting([this] { return now; });
        LocalMonitoredTarget::registerKind();
        registerUsageAccountingServices();
        HistoryOnDisk::install(directory, [this] { return now; });
    }
    void TearDown() override
    {
        if (!NetnsHarness::isChild())
            return;
        app.targets.clear();
        QCoreApplication::sendPostedEvents();
        UsageClock::setSourceForTesting({});
        UsageServices::resetToDefaults();
        MonitoredTargetServices::resetToDefaults();
        MonitoredTargetFactory::unregisterKind(QStringLiteral("local"));
        Configuration::resetForTesting();
    }

    // The dashboard's target of this computer: it follows the primary
    // interface and is the usage monitor's.
    std::shared_ptr<LocalMonitoredTarget> makeTarget(const QString &uuid)
    {
        Configuration::set(Keys::UsageMonitorEnabled, 1);
        Configuration::set(Keys::InternetGatewayTargetUuid, uuid);
        const QVariantMap record{{Keys::TargetType, QStringLiteral("local")},
                                 {Keys::TargetEnabled, true},
                                 {TargetKeys::TargetUuid, uuid},
                                 {Keys::TargetDescription, QStringLiteral("Auto")},
                                 {Keys::LocalInterfaceAuto, true},
                                 {Keys::EstimateUsageOnRestart, true},
                                 {Keys::LoggingEnabled, true}};
        const auto target = std::static_pointer_cast<LocalMonitoredTarget>(
            MonitoredTargetFactory::initialiseMonitoredTarget(ConfigurationTarget::create(record), &app, {}));
        app.targets.append(target);
        return target;
    }

    // One poll a second later, with the main-queue work it leaves; then the
    // followed interface's counters as the kernel has them.
    Bytes poll(LocalMonitoredTarget &target, const QString &interface)
    {
        now = now.addSecs(1);
        target.runPoll();
        QCoreApplication::sendPostedEvents();
        return kernelBytes(interface);
    }

    QString directory;
    QDateTime now = QDateTime(QDate(2024, 5, 15), QTime(12, 0), QTimeZone::utc());
    FakeAppController app;
};
} // namespace

TEST_F(LocalPrimaryInterfaceAccounting, MovingTheDefaultRouteBooksOnlyWhatEachFollowedInterfaceMoved)
{
    CORVANE_RUN_IN_NETNS();
    ASSERT_TRUE(NetnsHarness::makeVethPair(QStringLiteral("cvr0"), HostA, QStringLiteral("cvs0"), PeerA));
    ASSERT_TRUE(NetnsHarness::makeVethPair(QStringLiteral("cvr1"), HostB, QStringLiteral("cvs1"), PeerB));
    ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ip route add default via %1 metric 100").arg(PeerA)));
    ASSERT_TRUE(TestSupport::waitUntil([] { return NetworkInfo::getActiveNetworkInterfaceBsdName() == "cvr0"; },
                                       RouteTimeoutMs))
        << "RouteTimeoutMs: the first default route";
    // The other interface has carried far more than the followed one will:
    // its counters must never meet the followed one's kept readings.
    ASSERT_TRUE(NetnsHarness::sendUdp(PeerB, 9, 3000, 1000));
    ASSERT_TRUE(NetnsHarness::sendUdp(PeerA, 9, 1, 100));
    ASSERT_TRUE(quiet(QStringLiteral("cvr0")) && quiet(QStringLiteral("cvr1"))) << "QuietLinkTimeoutMs";

    LogCapture log;
    NetworkPathMonitorController monitor;
    monitor.startMonitoring();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return monitor.currentInterfaceName() == QStringLiteral("cvr0"); },
                                       PathChangeTimeoutMs))
        << "PathChangeTimeoutMs: the path monitor's first path";
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    auto target = makeTarget(uuid);
    ASSERT_TRUE(target && target->isReady());
    ASSERT_EQ(target->localInterface()->interfaceName(), QStringLiteral("cvr0"));

    // Known traffic on the first interface, read by a few polls.
    const Bytes firstStart = poll(*target, QStringLiteral("cvr0"));
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(NetnsHarness::sendUdp(PeerA, 9, 200, 1000));
        ASSERT_TRUE(quiet(QStringLiteral("cvr0"))) << "QuietLinkTimeoutMs";
        poll(*target, QStringLiteral("cvr0"));
    }
    const Bytes firstEnd = poll(*target, QStringLiteral("cvr0"));

    // The default route moves to the other interface; the path monitor tells the target.
    ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ip route add default via %1 metric 10").arg(PeerB)));
    ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ip route del default via %1").arg(PeerA)));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return target->localInterface()->interfaceName() == QStringLiteral("cvr1"); }, PathChangeTimeoutMs))
        << "PathChangeTimeoutMs: the target follows the new primary interface\n"
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.containsSubstring("Interface has changed because interface name has changed. Was cvr0, is now cvr1"));

    // Known traffic on the new primary interface.
    const Bytes secondStart = poll(*target, QStringLiteral("cvr1"));
    EXPECT_TRUE(log.contains("(Auto) Counting from the first reading of cvr1: the kept readings are of cvr0"))
        << log.lines().join('\n').toStdString();
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(NetnsHarness::sendUdp(PeerB, 9, 300, 1000));
        ASSERT_TRUE(quiet(QStringLiteral("cvr1"))) << "QuietLinkTimeoutMs";
        poll(*target, QStringLiteral("cvr1"));
    }
    const Bytes secondEnd = poll(*target, QStringLiteral("cvr1"));

    const Bytes moved{firstEnd.in - firstStart.in + secondEnd.in - secondStart.in,
                      firstEnd.out - firstStart.out + secondEnd.out - secondStart.out};
    ASSERT_GT(moved.out, 3 * 200 * 1000 + 3 * 300 * 1000) << "the datagrams crossed the links";
    const auto totals = KTUsageTotals::from(target->totals());
    ASSERT_TRUE(totals);
    EXPECT_NEAR(double(totals->totalInBytes()), double(moved.in), double(StrayBytes));
    EXPECT_NEAR(double(totals->totalOutBytes()), double(moved.out), double(StrayBytes));
    EXPECT_EQ(qint64(totals->usageAnytimeInBytes()), totals->totalInBytes()) << "plan usage";
    EXPECT_EQ(qint64(totals->usageAnytimeOutBytes()), totals->totalOutBytes()) << "plan usage";
    EXPECT_FALSE(log.containsSubstring("while away")) << "nothing was missed";

    const auto store = std::dynamic_pointer_cast<KTBandwidthHistory>(target->history());
    ASSERT_TRUE(store);
    store->tipAllBuckets(); // as at quit
    const std::pair<qint64, qint64> counted{totals->totalInBytes(), totals->totalOutBytes()};
    EXPECT_EQ(HistoryOnDisk::sum(*store, KTHistoryStore::Fine), counted) << "5-minute rows";
    EXPECT_EQ(HistoryOnDisk::sum(*store, KTHistoryStore::Medium), counted) << "hourly rows";
    EXPECT_EQ(HistoryOnDisk::sum(*store, KTHistoryStore::Coarse), counted) << "daily rows";
    const auto dataLog = std::dynamic_pointer_cast<KTDataLog>(store->logger());
    ASSERT_TRUE(dataLog);
    EXPECT_EQ(dataLog->inBytes(), counted.first) << "the data log's bytes";
    EXPECT_EQ(dataLog->outBytes(), counted.second) << "the data log's bytes";

    // The next run starts with the route back on the first interface, whose
    // counters moved while the program was away: they start the count again.
    target.reset();
    app.targets.clear();
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ip route add default via %1 metric 5").arg(PeerA)));
    ASSERT_TRUE(TestSupport::waitUntil([] { return NetworkInfo::getActiveNetworkInterfaceBsdName() == "cvr0"; },
                                       RouteTimeoutMs))
        << "RouteTimeoutMs: the route back on the first interface";
    ASSERT_TRUE(NetnsHarness::sendUdp(PeerA, 9, 500, 1000));
    ASSERT_TRUE(quiet(QStringLiteral("cvr0"))) << "QuietLinkTimeoutMs";
    target = makeTarget(uuid);
    ASSERT_TRUE(target && target->isReady());
    ASSERT_EQ(target->localInterface()->interfaceName(), QStringLiteral("cvr0"));
    const Bytes thirdStart = poll(*target, QStringLiteral("cvr0"));
    EXPECT_TRUE(log.contains("(Auto) Counting from the first reading of cvr0: the kept readings are of cvr1"))
        << log.lines().join('\n').toStdString();
    ASSERT_TRUE(NetnsHarness::sendUdp(PeerA, 9, 200, 1000));
    ASSERT_TRUE(quiet(QStringLiteral("cvr0"))) << "QuietLinkTimeoutMs";
    const Bytes thirdEnd = poll(*target, QStringLiteral("cvr0"));
    const auto next = KTUsageTotals::from(target->totals());
    ASSERT_TRUE(next);
    EXPECT_NEAR(double(next->totalInBytes()), double(counted.first + thirdEnd.in - thirdStart.in), double(StrayBytes));
    EXPECT_NEAR(double(next->totalOutBytes()), double(counted.second + thirdEnd.out - thirdStart.out),
                double(StrayBytes));
    EXPECT_EQ(qint64(next->usageAnytimeOutBytes()), next->totalOutBytes()) << "plan usage";
    const auto nextStore = std::dynamic_pointer_cast<KTBandwidthHistory>(target->history());
    ASSERT_TRUE(nextStore);
    nextStore->tipAllBuckets();
    const std::pair<qint64, qint64> both{next->totalInBytes(), next->totalOutBytes()};
    EXPECT_EQ(HistoryOnDisk::sum(*nextStore, KTHistoryStore::Fine), both) << "5-minute rows of both runs";
    EXPECT_EQ(HistoryOnDisk::sum(*nextStore, KTHistoryStore::Medium), both) << "hourly rows of both runs";
    EXPECT_EQ(HistoryOnDisk::sum(*nextStore, KTHistoryStore::Coarse), both) << "daily rows of both runs";
}
