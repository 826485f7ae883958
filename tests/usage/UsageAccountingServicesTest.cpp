/*
 * Takes one usage-monitor target from three scripted counter readings to a row on disk, and checks
 * that the totals, the data log's sums and the written row agree. The fixture builds on the common
 * one but registers the history services as well, so the log is found through the target's own
 * history. Log figures and the file are waited for, because they may arrive after the call that
 * causes them has returned.
 */
#include "UsageFixture.h"

#include "KTDataLog.h"
#include "UsageServices.h"

#include <QDir>

// The accounting together with the real history stores: the poll feeds the
// store, the store feeds its data log, and the state lines reach the file.
class UsageAccounting : public UsageFixture
{
protected:
    void SetUp() override
    {
        UsageFixture::SetUp();
        // A skip in the base set-up leaves only that function, so it has to be asked for again
        // before more is installed.
        if (IsSkipped())
            return;
        UsageServices::setDataDirectory(TestSupport::tempPath(QStringLiteral("data")));
        registerUsageServices();
        registerUsageAccountingServices();
    }
    void TearDown() override
    {
        UsageServices::resetToDefaults();
        UsageFixture::TearDown();
    }
};

TEST_F(UsageAccounting, ThePollReachesTheHistoryAndItsDataLog)
{
    const QString folder = TestSupport::tempPath(QStringLiteral("logs"));
    QDir().mkpath(folder);
    const auto target = makeUsageMonitor({{Keys::LoggingEnabled, true},
                                          {Keys::LoggingPath, folder},
                                          {Keys::LoggingWriteStateChangeEvents, true}});
    const auto log = std::dynamic_pointer_cast<KTDataLog>(target->history()->logger());
    ASSERT_TRUE(log);
    ASSERT_TRUE(totalsOf(*target));
    ASSERT_TRUE(triggersOf(*target));

    // The first reading only primes the counters. In grows by 60000 and 40000, which makes 100000;
    // out grows by 20000 and 10000, which makes 30000.
    target->scriptBytes(100000, 50000);
    target->scriptBytes(160000, 70000);
    target->scriptBytes(200000, 80000);
    for (quint64 ms : {1000, 2000, 3000}) {
        // The clock is in nanoseconds, so 1000 becomes 1000000000 and the polls lie one second
        // apart. The value is captured by copy because the clock outlives this turn of the loop.
        target->setClock([ms] { return ms * 1000000ull; });
        target->runPoll();
    }
    // The data log counts what the totals count.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log->inBytes() == 100000; })) << log->inBytes();
    EXPECT_EQ(log->outBytes(), 30000);
    EXPECT_EQ(totalsOf(*target)->totalInBytes(), 100000);

    target->logBandwidthStateChange(1);
    const QString path = log->logFilePath();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFile::exists(path); }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = file.readAll().split('\n');
    ASSERT_GE(rows.size(), 2);
    // Splitting at the newlines removes them, so a row can be tested for its closing quote.
    EXPECT_TRUE(rows.at(1).contains(",100000,30000,")) << rows.at(1).toStdString();
    EXPECT_TRUE(rows.at(1).endsWith(",\"Corvane started\""));
}
