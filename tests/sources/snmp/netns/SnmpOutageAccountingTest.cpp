// Every byte through an outage, against a real agent: an SNMP target polled
// on the main window's ticks, with the real totals, plan usage, history store
// on disk and CSV data log, while snmpd stops answering for 45 s (a frozen
// gateway, or udp to it dropped by a firewall rule in this executable's own
// network namespace) and its interface counters keep moving at a known rate.
#include "Command.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "CounterAgent.h"
#include "FakeAppController.h"
#include "HistoryRow.h"
#include "KTBandwidthHistory.h"
#include "KTDataLog.h"
#include "KTUsageTotals.h"
#include "LogCapture.h"
#include "MainWindowTicks.h"
#include "MonitoredTargetFactory.h"
#include "MonitoredTargetServices.h"
#include "MonotonicClock.h"
#include "SnmpTargetHarness.h"
#include "TargetKeys.h"
#include "UsageAccountingServices.h"
#include "UsageClock.h"
#include "UsageServices.h"
#include "../../../usage/HistoryOnDisk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimeZone>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>
#include <ctime>
#include <functional>

namespace {
constexpr quint64 InPerSecond = 100000;
constexpr quint64 OutPerSecond = 50000;
constexpr int OutageMs = 45000;
// Bounds of the waits (a loaded machine included).
constexpr int FirstSampleTimeoutMs = 20000;
constexpr int CountingTimeoutMs = 40000;
constexpr int OutageShowsTimeoutMs = 30000;
constexpr int RecoveryTimeoutMs = 60000;

// The fields of one CSV line (quoted fields with doubled quotes).
QStringList csvFields(const QString &line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"'))
                field += c, ++i;
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields.append(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.append(field);
    return fields;
}

class SnmpOutageAccountingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("CORVANE_TEST_TMP").isEmpty())
            GTEST_SKIP() << "run the tests through tests/support/run-isolated.sh (it makes a throw-away home)";
        oldZone = qgetenv("TZ");
        qputenv("TZ", "UTC");
        tzset();
        Configuration::resetForTesting();
        Configuration::set(Keys::RefreshInterval, qint64(1000));
        folder = TestSupport::tempPath(QStringLiteral("outage-accounting"));
        QDir().mkpath(folder + QStringLiteral("/log"));
        // The program's wall clock starts shortly before midnight: the outage
        // spans a minute tick, the hour and the day.
        wallClock.start();
        UsageClock::setSourceForTesting([this] { return now(); });
        SnmpMonitoredTarget::registerKind();
        registerUsageAccountingServices();
        HistoryOnDisk::install(folder, [this] { return now(); });
    }
    void TearDown() override
    {
        if (qEnvironmentVariable("CORVANE_TEST_TMP").isEmpty())
            return;
        app.targets.clear();
        UsageClock::setSourceForTesting({});
        UsageServices::resetToDefaults();
        MonitoredTargetServices::resetToDefaults();
        MonitoredTargetFactory::unregisterKind(TargetKeys::TypeSnmp);
        // What registering the kind installed, as the target harness leaves it.
        SnmpInterfaceRow::setFactory({});
        SnmpAutoDiscoverController::setCandidateListProvider({});
        Configuration::resetForTesting();
        oldZone.isNull() ? qunsetenv("TZ") : qputenv("TZ", oldZone);
        tzset();
    }

    QDateTime now() const
    {
        return QDateTime(QDate(2024, 5, 15), QTime(23, 59, 20), QTimeZone::utc()).addMSecs(wallClock.elapsed());
    }

    // The internet gateway's target (plan usage on) for the agent's row,
    // logging to CSV with state lines, probed to health.
    std::shared_ptr<SnmpMonitoredTarget> makeTarget()
    {
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        Configuration::set(Keys::UsageMonitorEnabled, 1);
        Configuration::set(Keys::InternetGatewayTargetUuid, uuid);
        const QVariantMap record{{Keys::TargetType, TargetKeys::TypeSnmp},
                                 {Keys::TargetEnabled, true},
                                 {TargetKeys::TargetUuid, uuid},
                                 {Keys::TargetDescription, QStringLiteral("Gate")},
                                 {Keys::SnmpHostname, agent.host()},
                                 {Keys::SnmpCommunity, QStringLiteral("public")},
                                 {Keys::SnmpVersion, 1},
                                 {Keys::SnmpTimeout, 2.0},
                                 {Keys::InterfaceIndex, CounterAgent::Index},
                                 {Keys::EstimateUsageOnRestart, true}, // as every stored record has it
                                 {Keys::LoggingEnabled, true},
                                 {Keys::LoggingPath, folder + QStringLiteral("/log")},
                                 {Keys::LoggingRotateFrequency, QVariantMap{{Keys::ChoiceValue, 0}}},
                                 {Keys::LoggingWriteFrequency, QVariantMap{{Keys::ChoiceValue, 0}}},
                                 {Keys::LoggingWriteStateChangeEvents, true}};
        const auto made = std::dynamic_pointer_cast<SnmpMonitoredTarget>(
            MonitoredTargetFactory::initialiseMonitoredTarget(ConfigurationTarget::create(record), &app, {}));
        if (!made)
            return made;
        app.targets.append(made);
        made->updateQueue().sync([] {});
        made->setClock([] { return MonotonicClock::nowNanoseconds(); });
        SnmpTargetHarness::probe(*made);
        return made;
    }

    // The data log's rows (without the header), once written.
    QList<QStringList> csvRows() const
    {
        KTDataLog::waitForFileWrites();
        QFile file(QDir(folder + QStringLiteral("/log")).filePath(QStringLiteral("Gate.csv")));
        QList<QStringList> rows;
        if (!file.open(QIODevice::ReadOnly))
            return rows;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (qsizetype i = 1; i < lines.size(); ++i)
            rows.append(csvFields(lines.at(i)));
        return rows;
    }

    // Stops or lets through the agent's answers, the way of the test.
    std::function<bool(bool)> cut;
    // The whole run: counters at rest, counting, the outage, the recovery,
    // counters at rest again; then every account of the bytes.
    void countThroughTheOutage();

    QByteArray oldZone;
    QString folder;
    QElapsedTimer wallClock;
    FakeAppController app;
    CounterAgent agent;
};
} // namespace

TEST_F(SnmpOutageAccountingTest, AFrozenAgentsCountersAreCountedOnceInTotalsHistoryAndTheDataLog)
{
    cut = [this](bool frozen) { return agent.setMasterPaused(frozen); };
    countThroughTheOutage();
}

TEST_F(SnmpOutageAccountingTest, AnAgentCutOffByAFirewallIsCountedOnceInTotalsHistoryAndTheDataLog)
{
    if (qEnvironmentVariable("CORVANE_TEST_NETNS") != QLatin1String("1"))
        GTEST_SKIP() << "needs a network namespace of its own for the firewall rule (run as root)";
    cut = [this](bool off) {
        const QString port = QString::number(agent.port());
        if (!off)
            return Command::run({"nft", "delete", "table", "inet", "corvane_outage"}).ok();
        return Command::run({"nft", "add", "table", "inet", "corvane_outage"}).ok()
            && Command::run({"nft", "add", "chain", "inet", "corvane_outage", "input",
                             "{ type filter hook input priority 0; }"}).ok()
            && Command::run({"nft", "add", "rule", "inet", "corvane_outage", "input", "udp", "dport", port, "drop"}).ok();
    };
    countThroughTheOutage();
}

void SnmpOutageAccountingTest::countThroughTheOutage()
{
    constexpr quint64 StartIn = 5000000, StartOut = 9000000;
    ASSERT_TRUE(agent.start(StartIn, StartOut, 0, 0));
    const auto target = makeTarget();
    ASSERT_TRUE(target);
    ASSERT_FALSE(target->hasError()) << target->errorMessage().toStdString();
    const auto store = std::dynamic_pointer_cast<KTBandwidthHistory>(target->history());
    ASSERT_TRUE(store);
    LogCapture log;

    auto ticks = std::make_unique<MainWindowTicks>(std::vector<std::shared_ptr<SnmpMonitoredTarget>>{target});
    // The minute tick of the history, at second 59 of each minute.
    int tippedMinute = -1;
    QTimer minuteTick;
    QObject::connect(&minuteTick, &QTimer::timeout, [&] {
        const QTime time = now().time();
        if (time.second() == 59 && time.minute() != tippedMinute) {
            tippedMinute = time.minute();
            store->performTip();
        }
    });
    minuteTick.start(200);

    // Still counters first: the count starts at the first reading.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return SnmpTargetHarness::goodSamples(*target) >= 1; },
                                       FirstSampleTimeoutMs))
        << "FirstSampleTimeoutMs: the target's first interval";
    agent.setOctets(StartIn, StartOut, InPerSecond, OutPerSecond);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return SnmpTargetHarness::goodSamples(*target) >= 12; },
                                       CountingTimeoutMs))
        << "CountingTimeoutMs: samples while the counters move";

    // The agent stops answering for 45 s while the interface goes on counting.
    ASSERT_TRUE(cut(true));
    QElapsedTimer outage;
    outage.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return target->hasError(); }, OutageShowsTimeoutMs))
        << "OutageShowsTimeoutMs: the target reports the outage";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return outage.elapsed() >= OutageMs; }, OutageMs + 5000));
    ASSERT_TRUE(cut(false));
    const size_t beforeRecovery = SnmpTargetHarness::goodSamples(*target);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return !target->hasError() && SnmpTargetHarness::goodSamples(*target) >= beforeRecovery + 5; },
        RecoveryTimeoutMs))
        << "RecoveryTimeoutMs: samples again after the agent came back";

    // The counters stand still at a known value; two more polls read it.
    ticks.reset();
    SnmpTargetHarness::drain(*target);
    const quint64 endIn = agent.valueNow(QStringLiteral("ifHCInOctets"));
    const quint64 endOut = agent.valueNow(QStringLiteral("ifHCOutOctets"));
    agent.setOctets(endIn, endOut, 0, 0);
    SnmpTargetHarness::poll(*target);
    SnmpTargetHarness::poll(*target);
    minuteTick.stop();
    EXPECT_TRUE(log.containsSubstring("(Gate) Anomolous delay")) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.containsSubstring("Usage measured for Gate while away")) << log.lines().join('\n').toStdString();
    ASSERT_GT(tippedMinute, -1) << "a minute tick fell inside the run";

    // What the agent's counters moved from the first reading to the last.
    const std::pair<qint64, qint64> moved{qint64(endIn - StartIn), qint64(endOut - StartOut)};
    ASSERT_GT(moved.first, qint64(InPerSecond) * 55);
    const auto totals = KTUsageTotals::from(target->totals());
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->totalInBytes(), moved.first);
    EXPECT_EQ(totals->totalOutBytes(), moved.second);
    EXPECT_EQ(app.metadata.get(QStringLiteral("MD_TotalInBytes"), target->configuration()).toLongLong(), moved.first);
    EXPECT_EQ(qint64(totals->usageAnytimeInBytes()), moved.first) << "plan usage";
    EXPECT_EQ(qint64(totals->usageAnytimeOutBytes()), moved.second) << "plan usage";

    store->tipAllBuckets(); // as at quit
    EXPECT_EQ(HistoryOnDisk::sum(*store, KTHistoryStore::Fine), moved) << "5-minute rows";
    EXPECT_EQ(HistoryOnDisk::sum(*store, KTHistoryStore::Medium), moved) << "hourly rows";
    EXPECT_EQ(HistoryOnDisk::sum(*store, KTHistoryStore::Coarse), moved) << "daily rows";

    target->history()->logger()->writeLog(); // the row of the bytes since the last one
    const QList<QStringList> rows = csvRows();
    ASSERT_FALSE(rows.isEmpty());
    qint64 loggedIn = 0, loggedOut = 0;
    QString lastState;
    for (const QStringList &row : rows) {
        ASSERT_EQ(row.size(), 9) << row.join('|').toStdString();
        loggedIn += row.at(2).toLongLong();
        loggedOut += row.at(3).toLongLong();
        if (!row.at(8).isEmpty())
            lastState = row.at(8);
    }
    EXPECT_EQ(loggedIn, moved.first) << "the data log's in-byte column";
    EXPECT_EQ(loggedOut, moved.second) << "the data log's out-byte column";
    EXPECT_EQ(lastState, QStringLiteral("Target is up")) << "the last state row matches the state";
}
