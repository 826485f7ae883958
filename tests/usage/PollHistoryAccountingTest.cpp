// The whole road of a byte: a target's poll with its counter rules, the
// totals and plan usage, the running bucket, the minute tick and every
// level of the history store, through gaps, reloads and a rebuilt target.
// Whatever happens, each level's rows add up to what the counters moved.
#include "UsageFixture.h"

#include "HistoryFixture.h"
#include "HistoryRow.h"
#include "KTBandwidthHistory.h"
#include "RecordingDataLog.h"
#include "UsageServices.h"
#include "HistoryOnDisk.h"

#include <QCoreApplication>
#include <QTimeZone>

namespace {
constexpr qint64 InPerSecond = 100000;
constexpr qint64 OutPerSecond = 50000;
} // namespace

class PollHistoryAccounting : public UsageFixture
{
protected:
    void SetUp() override
    {
        UsageFixture::SetUp();
        if (IsSkipped())
            return;
        useTimeZone("UTC");
        Configuration::set(Keys::RefreshInterval, qint64(1000));
        directory = TestSupport::tempPath(QStringLiteral("accounting"));
        UsageServices::setLoggerMaker([this](KTHistory &, const std::weak_ptr<MonitoredTarget> &) {
            auto log = std::make_shared<RecordingDataLog>();
            logs.append(log);
            return log;
        });
        HistoryOnDisk::install(directory, [this] { return now; });
        setNow(QDateTime(QDate(2024, 5, 15), QTime(23, 40), QTimeZone::utc()));
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents();
        UsageServices::resetToDefaults();
        UsageFixture::TearDown();
    }

    std::shared_ptr<FakeCounterTarget> build(const QString &uuid)
    {
        Configuration::set(Keys::UsageMonitorEnabled, 1);
        Configuration::set(Keys::InternetGatewayTargetUuid, uuid);
        const auto target = make({{TargetKeys::TargetUuid, uuid},
                                  {Keys::TargetDescription, QStringLiteral("Gate")},
                                  {TargetKeys::LoggingEnabled, true}});
        target->setClock([this] { return monotonicNs; });
        target->name = QStringLiteral("Gate");
        return target;
    }

    // The counters move for the given seconds (a frozen or cut-off source
    // included); then, unless the source is silent, one poll reads them.
    // The minute tick runs on every whole minute on the way.
    void run(FakeCounterTarget &target, int seconds, bool polled = true)
    {
        for (int i = 0; i < seconds; ++i) {
            inCounter += InPerSecond;
            outCounter += OutPerSecond;
            moved += 1;
            setNow(now.addSecs(1));
            monotonicNs += 1000000000ull;
            if (now.time().second() == 59) // the minute tick's moment
                store(target)->performTip();
            if (polled || i == seconds - 1)
                pollOnce(target);
        }
    }
    void pollOnce(FakeCounterTarget &target)
    {
        target.script(MonitoredTarget::CounterReading{quint64(inCounter), quint64(outCounter),
                                                      quint64(inCounter / 100), quint64(outCounter / 100)});
        target.runPoll();
        QCoreApplication::sendPostedEvents(); // the poll's main-queue work
    }
    static std::shared_ptr<KTBandwidthHistory> store(const MonitoredTarget &target)
    {
        return std::dynamic_pointer_cast<KTBandwidthHistory>(target.history());
    }
    qint64 loggedIn() const
    {
        qint64 in = 0;
        for (const auto &log : logs)
            in += log->inBytes;
        return in;
    }

    // Every level, the totals and the plan usage hold what the counters
    // moved since the first reading.
    void expectEverythingCounted(const MonitoredTarget &target, qint64 secondsCounted, bool csv = true)
    {
        const auto history = store(target);
        history->tipAllBuckets(); // as at quit
        const std::pair<qint64, qint64> expected{secondsCounted * InPerSecond, secondsCounted * OutPerSecond};
        EXPECT_EQ(HistoryOnDisk::sum(*history, KTHistoryStore::Fine), expected) << "5-minute rows";
        EXPECT_EQ(HistoryOnDisk::sum(*history, KTHistoryStore::Medium), expected) << "hourly rows";
        EXPECT_EQ(HistoryOnDisk::sum(*history, KTHistoryStore::Coarse), expected) << "daily rows";
        EXPECT_EQ(totalsOf(target)->totalInBytes(), expected.first);
        EXPECT_EQ(totalsOf(target)->totalOutBytes(), expected.second);
        EXPECT_EQ(qint64(totalsOf(target)->usageAnytimeInBytes()), expected.first);
        EXPECT_EQ(qint64(totalsOf(target)->usageAnytimeOutBytes()), expected.second);
        if (csv)
            EXPECT_EQ(loggedIn(), expected.first) << "the data log's byte counts";
    }

    QString directory;
    QList<std::shared_ptr<RecordingDataLog>> logs;
    quint64 monotonicNs = 1000000000ull;
    qint64 inCounter = 7000000;
    qint64 outCounter = 3000000;
    qint64 moved = 0;
};

TEST_F(PollHistoryAccounting, AGapOfMoreThanThirtyPollsIsCountedOnceInEveryLevel)
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const auto target = build(uuid);
    LogCapture log;
    pollOnce(*target); // 23:40:00 primes
    run(*target, 11 * 60 + 30);      // to 23:51:30
    run(*target, 45, false);         // frozen through the 23:52:00 tick
    EXPECT_TRUE(log.containsSubstring("(Gate) Anomolous delay (45000 ms)"));
    EXPECT_TRUE(log.contains("Usage measured for Gate while away (In/Out): 4.3 MB / 2.1 MB"))
        << log.lines().join('\n').toStdString();
    run(*target, 30 * 60);           // across the hour and the day to 00:22:15
    expectEverythingCounted(*target, moved);
}

TEST_F(PollHistoryAccounting, ReloadsInMidHourKeepEveryByte)
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    auto target = build(uuid);
    pollOnce(*target);
    run(*target, 11 * 60);           // 23:51:00
    run(*target, 4 * 60 + 30);       // 23:55:30

    // A soft reload (a rename in the preferences) hands the same target a new record.
    LogCapture log;
    ConfigurationTargetRef renamed = ConfigurationTarget::create(target->configuration()->toMap());
    renamed->setValue(Keys::TargetDescription, QStringLiteral("Gate Renamed"));
    target->setConfiguration(renamed);
    target->name = QStringLiteral("Gate Renamed");
    run(*target, 60);
    EXPECT_FALSE(log.containsSubstring("while away")) << "the same readings go on: nothing was missed";

    // A full reload builds a new target on the same store after the old one wrote its bucket.
    run(*target, 5 * 60);            // 00:01:30
    const std::shared_ptr<KTHistory> old = target->history();
    target.reset();
    app.targets.clear();
    old->tipAllBuckets();
    target = build(uuid);
    run(*target, 1);                 // its first reading meets the one its predecessor kept
    run(*target, 20 * 60);
    expectEverythingCounted(*target, moved);
}

TEST_F(PollHistoryAccounting, AnotherInterfacesCountersStartTheCountAgain)
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    auto target = build(uuid);
    const auto readOn = [&](const QString &interface, qint64 in) {
        MonitoredTarget::CounterReading reading{quint64(in), quint64(in), quint64(in / 100), quint64(in / 100)};
        reading.source = interface;
        target->script(reading);
        setNow(now.addSecs(1));
        monotonicNs += 1000000000ull;
        target->runPoll();
        QCoreApplication::sendPostedEvents();
    };
    readOn(QStringLiteral("ckus0"), 1000000);
    readOn(QStringLiteral("ckus0"), 3000000);
    ASSERT_EQ(totalsOf(*target)->totalInBytes(), 2000000);

    // The default route moves to another interface: its reader starts afresh.
    LogCapture log;
    target->reset();
    readOn(QStringLiteral("ckus2"), 47800000);
    readOn(QStringLiteral("ckus2"), 47800000);
    EXPECT_TRUE(log.contains("(Gate) Counting from the first reading of ckus2: the kept readings are of ckus0"));
    EXPECT_EQ(totalsOf(*target)->totalInBytes(), 2000000);
    EXPECT_EQ(qint64(totalsOf(*target)->usageAnytimeInBytes()), 2000000);

    // The next run starts on the first interface again, whose counters moved meanwhile.
    const std::shared_ptr<KTHistory> old = target->history();
    target.reset();
    app.targets.clear();
    old->tipAllBuckets();
    target = build(uuid);
    readOn(QStringLiteral("ckus0"), 9000000);
    readOn(QStringLiteral("ckus0"), 9500000);
    EXPECT_EQ(totalsOf(*target)->totalInBytes(), 2500000);
    store(*target)->tipAllBuckets();
    for (const auto level : {KTHistoryStore::Fine, KTHistoryStore::Medium, KTHistoryStore::Coarse})
        EXPECT_EQ(HistoryOnDisk::sum(*store(*target), level).first, 2500000) << "level " << int(level);
}
