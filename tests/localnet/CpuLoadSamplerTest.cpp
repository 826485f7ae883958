/*
 * Checks how processor counters from a stat file become percentages. Each test writes a file in
 * the kernel's layout, asks the sampler for usage, rewrites the file and asks again, so a result
 * covers the ticks between two calls. The sampler keeps the earlier sample itself, which makes the
 * order of writes and calls part of each test. One last test reads the running machine's counters
 * instead.
 */
#include "LogCapture.h"
#include "SystemInformation.h"

#include <QFile>
#include <cmath>
#include <gtest/gtest.h>

namespace {
class CpuLoadSampler : public ::testing::Test
{
protected:
    // Only the path is set; there is no file until writeStat() makes one.
    void SetUp() override { path = TestSupport::tempPath(QStringLiteral("cpu")) + QStringLiteral("/stat"); }

    // user nice system idle iowait irq softirq steal
    void writeStat(quint64 user, quint64 nice, quint64 system, quint64 idle, quint64 iowait = 0, quint64 irq = 0,
                   quint64 softirq = 0, quint64 steal = 0)
    {
        // Each call replaces the whole file, and the QFile closes on return, so the sampler reads
        // complete contents.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The cpu0 line holds small fixed numbers that would spoil the percentages if they were
        // mixed into the total.
        file.write(QStringLiteral("cpu  %1 %2 %3 %4 %5 %6 %7 %8 0 0\ncpu0 1 2 3 4 5 6 7 8 0 0\nintr 12345\n")
                       .arg(user).arg(nice).arg(system).arg(idle).arg(iowait).arg(irq).arg(softirq).arg(steal)
                       .toLatin1());
    }

    static bool allNaN(const SystemInformation::CpuUsage &u)
    {
        // NaN is unequal even to itself, so a plain comparison could not detect it.
        return std::isnan(u.system) && std::isnan(u.user) && std::isnan(u.idle) && std::isnan(u.nice);
    }

    QString path;
};
} // namespace

TEST_F(CpuLoadSampler, DividesTheTicksSinceThePreviousSample)
{
    SystemInformation sampler(path);
    EXPECT_FALSE(sampler.loadPrevious().has_value());
    writeStat(1000, 100, 500, 10000);
    EXPECT_TRUE(allNaN(sampler.cpuUsage())); // first call: no previous sample
    ASSERT_TRUE(sampler.loadPrevious().has_value());

    // +50 user, +10 nice, +20 system (+10 irq, +5 softirq, +5 steal), +300 idle (+20 iowait) = 400
    writeStat(1050, 110, 520, 10280, 20, 10, 5, 5);
    const SystemInformation::CpuUsage usage = sampler.cpuUsage();
    EXPECT_DOUBLE_EQ(usage.user, 50.0 / 400 * 100);
    EXPECT_DOUBLE_EQ(usage.nice, 10.0 / 400 * 100);
    EXPECT_DOUBLE_EQ(usage.system, 40.0 / 400 * 100);
    EXPECT_DOUBLE_EQ(usage.idle, 300.0 / 400 * 100);
    EXPECT_NEAR(usage.system + usage.user + usage.idle + usage.nice, 100.0, 1e-9);

    // Fully idle.
    writeStat(1050, 110, 520, 10680, 20, 10, 5, 5);
    // Only idle grew, by 400 ticks.
    const SystemInformation::CpuUsage idle = sampler.cpuUsage();
    EXPECT_EQ(idle.system, 0.0);
    EXPECT_EQ(idle.user, 0.0);
    EXPECT_EQ(idle.idle, 100.0);
    EXPECT_EQ(idle.nice, 0.0);

    // No tick passed.
    EXPECT_TRUE(allNaN(sampler.cpuUsage()));
    // Counters that went backwards give no reading, and the next interval counts again.
    writeStat(10, 1, 5, 100);
    EXPECT_TRUE(allNaN(sampler.cpuUsage()));
    // This adds 10 user and 10 idle ticks to the lower counters, so 10 of 20 gives 50 %. The
    // backward sample must have become the new base.
    writeStat(20, 1, 5, 110);
    EXPECT_DOUBLE_EQ(sampler.cpuUsage().user, 50.0);
}

TEST_F(CpuLoadSampler, AFailedReadIsReportedAndEmptiesTheSampler)
{
    SystemInformation sampler(path);
    writeStat(100, 0, 100, 100);
    sampler.cpuUsage();
    ASSERT_TRUE(QFile::remove(path));
    // Capturing starts after the first good reading, so the list holds the failure's line alone.
    LogCapture log;
    EXPECT_TRUE(allNaN(sampler.cpuUsage()));
    EXPECT_EQ(log.standardOutputLines(),
              QStringList {QStringLiteral("Error  - SystemInformation: hostCPULoadInfo() - kern_result_t = 2")});
    EXPECT_FALSE(sampler.loadPrevious().has_value());
    writeStat(200, 0, 100, 100);
    EXPECT_TRUE(allNaN(sampler.cpuUsage())); // starts over
    // 100 more user ticks and no others.
    writeStat(300, 0, 100, 100);
    EXPECT_EQ(sampler.cpuUsage().user, 100.0);

    // A malformed file is a failed read too.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("cpu  12 x 3 4\n");
    file.close();
    // Cleared so that the count below covers this failure only.
    log.clear();
    EXPECT_TRUE(allNaN(sampler.cpuUsage()));
    EXPECT_EQ(log.standardOutputLines().size(), 1);
    EXPECT_FALSE(sampler.loadPrevious().has_value());
}

TEST(CpuLoadSamplerHost, TheMachinesOwnCountersGiveFiniteFigures)
{
    SystemInformation sampler;
    sampler.cpuUsage();
    SystemInformation::CpuUsage usage;
    // A reading is NaN while no tick has passed, so it tries up to 50 times with a 30 ms wait
    // before each.
    for (int i = 0; i < 50; ++i) {
        TestSupport::spin(30);
        usage = sampler.cpuUsage();
        if (!std::isnan(usage.idle))
            break;
    }
    ASSERT_FALSE(std::isnan(usage.idle));
    EXPECT_NEAR(usage.system + usage.user + usage.idle + usage.nice, 100.0, 1e-6);
}
