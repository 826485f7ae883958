/*
 * Builds monitored targets through the fixture's factory and checks that they come with the
 * history store of their kind, joined to a data log. SetUp replaces what the usage services take
 * from outside: the data directory, the clock and the maker of data logs. The tests then move the
 * clock by hand, feed bytes by polling or straight into the store, and read the outcome from the
 * running bucket, the stored rows or the recording logs. The services are reached through static
 * calls, so TearDown has to put their defaults back.
 */
#include "KTBandwidthHistory.h"
#include "KTConnectionQualityHistory.h"
#include "LogCapture.h"
#include "NotificationCenter.h"
#include "RecordingDataLog.h"
#include "TargetFixture.h"
#include "UsageKeys.h"
#include "UsageServices.h"

#include <QFileInfo>
#include <QTimeZone>

namespace {
// The id also becomes the base name of the store's file, which the first test looks for.
const QString bandwidthUuid = QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001");
const QString qualityUuid = QStringLiteral("A1B2C3D4-0000-4000-8000-000000000002");
} // namespace

// The real stores behind targets built by the factory.
class UsageServicesTest : public TargetFixture
{
protected:
    void SetUp() override
    {
        TargetFixture::SetUp();
        registerUsageServices();
        UsageServices::setDataDirectory(TestSupport::tempPath("data") + "/Corvane");
        // The clock and the logger maker both capture this fixture, so they must be replaced
        // before it is destroyed; resetToDefaults in TearDown does that.
        UsageServices::setClock([this] { return wallClock; });
        UsageServices::setLoggerMaker([this](KTHistory &history, const std::weak_ptr<MonitoredTarget> &target) {
            madeFor.append({&history, target});
            auto log = std::make_shared<RecordingDataLog>();
            logs.append(log);
            return log;
        });
    }
    void TearDown() override
    {
        // Gives pending events a chance to run while the test's clock and logger maker are still
        // installed.
        TestSupport::spin(10);
        UsageServices::resetToDefaults();
        TargetFixture::TearDown();
    }

    QDateTime wallClock = QDateTime(QDate(2024, 3, 10), QTime(12, 0, 59), QTimeZone::utc());
    // Runs parallel to logs: entry i names the history and the target that log i was made for. The
    // weak pointer records the target without keeping it alive.
    QList<QPair<KTHistory *, std::weak_ptr<MonitoredTarget>>> madeFor;
    QList<std::shared_ptr<RecordingDataLog>> logs;
};

TEST_F(UsageServicesTest, TargetsGetTheStoreOfTheirKindWithItsDataLog)
{
    // No type is given here, and the target is still expected to get the bandwidth store; only the
    // quality target names its type.
    auto router = make({{TargetKeys::TargetUuid, bandwidthUuid}});
    auto quality = make({{TargetKeys::TargetUuid, qualityUuid}, {TargetKeys::TargetType, TargetKeys::TypeConnectionQuality}});
    ASSERT_TRUE(router && quality);
    const auto bandwidth = std::dynamic_pointer_cast<KTBandwidthHistory>(router->history());
    const auto latency = std::dynamic_pointer_cast<KTConnectionQualityHistory>(quality->history());
    ASSERT_TRUE(bandwidth);
    ASSERT_TRUE(latency);
    EXPECT_EQ(bandwidth->targetUuid(), bandwidthUuid);
    // One log per target, in order of creation, so index 0 belongs to the router.
    ASSERT_EQ(madeFor.size(), 2);
    EXPECT_EQ(madeFor.at(0).first, bandwidth.get());
    EXPECT_EQ(madeFor.at(0).second.lock(), router);
    EXPECT_EQ(bandwidth->logger(), logs.at(0));

    bandwidth->performTip();
    EXPECT_TRUE(QFileInfo::exists(UsageServices::historyDirectory() + "/" + bandwidthUuid + ".sqllite"));
    // Reconfiguring keeps the store, with its running bucket.
    router->setConfiguration(router->configuration());
    EXPECT_EQ(router->history(), bandwidth);
}

TEST_F(UsageServicesTest, PollsReachTheBucketAndTheDataLog)
{
    auto router = make({{TargetKeys::TargetUuid, bandwidthUuid}});
    // The scripted figures are running totals. Inbound 1000, 1000, 4000 gives deltas of 0 and
    // 3000, and outbound 5000, 5000, 5600 gives 0 and 600. The first poll only sets the baseline,
    // so its 1000 and 5000 must not be counted.
    router->scriptBytes(1000, 5000);
    router->scriptBytes(1000, 5000);
    router->scriptBytes(4000, 5600);
    pollAt(*router, 1000);
    pollAt(*router, 2000);
    pollAt(*router, 3000);
    const auto store = std::dynamic_pointer_cast<KTBandwidthHistory>(router->history());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return store->inBytesBucket() == 3000; }));
    EXPECT_EQ(store->outBytesBucket(), 600);
    EXPECT_EQ(logs.at(0)->inBytes, 3000);
    EXPECT_EQ(store->refreshIntervalSecs(), 1u);
}

TEST_F(UsageServicesTest, QuittingOrSleepingWritesTheRunningBucket)
{
    auto router = make({{TargetKeys::TargetUuid, bandwidthUuid}});
    const auto store = std::dynamic_pointer_cast<KTBandwidthHistory>(router->history());
    for (const QString &name : {UsageKeys::WorkspaceWillSleepNotification, UsageKeys::ApplicationWillTerminateNotification}) {
        SCOPED_TRACE(name.toStdString());
        store->addDeltas(700, 700, 1.0, 1);
        NotificationCenter::defaultCenter().post(name);
        // The bucket has to be empty as soon as post returns, because nothing here waits for a
        // later write.
        EXPECT_EQ(store->inBytesBucket(), 0);
        // Moves from 12:00:59 to 12:01:59, so the second pass leaves a row of its own and the
        // fetch below finds two rows of 700 rather than one.
        wallClock = wallClock.addSecs(60);
        store->reset();
    }
    const auto rows = store->fetchPeriodData(wallClock.addDays(-1), wallClock.addDays(1), "FineGrainedStore");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).bytesIn, 700);
    EXPECT_EQ(rows.at(1).bytesIn, 700);
}

TEST_F(UsageServicesTest, AFineTipTellsTheHistoryWindowAndADueDataLogWrites)
{
    auto router = make({{TargetKeys::TargetUuid, bandwidthUuid}, {TargetKeys::LoggingEnabled, true}});
    const auto store = std::dynamic_pointer_cast<KTBandwidthHistory>(router->history());
    QStringList told;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        UsageKeys::HistoryFineGrainedTipNotification, nullptr,
        [&](const Notification &n) { told << n.userInfo.value(TargetKeys::TargetUuid).toString(); });
    logs.at(0)->due = true;
    store->setRefreshIntervalSecs(1);
    store->performTip();
    wallClock = wallClock.addSecs(240); // 12:04:59
    store->performTip();
    // Two tips must give two log writes but a single notification, which is why told is compared
    // with a list of exactly one id afterwards.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !told.isEmpty() && logs.at(0)->writes == 2; }, 4000));
    EXPECT_EQ(told, QStringList{bandwidthUuid});
    // The callback writes to the local list by reference, so it must not outlive this scope.
    NotificationCenter::defaultCenter().removeObserver(token);

    // Logging off: no periodic row is asked for.
    router->configuration()->setValue(TargetKeys::LoggingEnabled, false);
    store->performTip();
    // Log writes may come after performTip returns, so the count is read only after a pause.
    TestSupport::spin(1200);
    EXPECT_EQ(logs.at(0)->writes, 2);
}
