// 200 local targets on the loopback interface polled at 1 Hz for a minute of
// simulated ticks: CPU time per poll (kernel counter and link-state reads
// included) and resident memory per target.
#include "ConfigurationKeys.h"
#include "ConfigurationTarget.h"
#include "DispatchQueue.h"
#include "GraphDataArray.h"
#include "LocalMonitoredTarget.h"
#include "MonitoredTargetFactory.h"
#include "PollBenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <ctime>
#include <fstream>
#include <unistd.h>

namespace {
constexpr int targetCount = 200;
constexpr int ticksPerMinute = 60;
using PollBench::processCpuSeconds;
using PollBench::residentBytes;
using PollBench::second;
using PollBench::tick;

MonitoredTarget::TargetList makeTargets()
{
    LocalMonitoredTarget::registerKind();
    ConfigurationTargetList configs;
    for (int i = 0; i < targetCount; ++i)
        configs.append(ConfigurationTarget::create({{Keys::TargetType, QStringLiteral("local")},
                                                    {Keys::TargetEnabled, true},
                                                    {Keys::LocalInterfaceName, QStringLiteral("lo")}}));
    MonitoredTarget::TargetList targets = MonitoredTargetFactory::initialiseMonitoredTargets(configs, nullptr);
    for (const auto &t : targets)
        PollBench::useSimulatedClock(*t);
    return targets;
}

void BM_PollTwoHundredLocalTargetsForAMinute(benchmark::State &state)
{
    const long before = residentBytes();
    const MonitoredTarget::TargetList targets = makeTargets();
    tick(targets);
    tick(targets);
    double cpu = 0;
    qint64 polls = 0;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        for (int i = 0; i < ticksPerMinute; ++i)
            tick(targets);
        cpu += processCpuSeconds() - start;
        polls += qint64(targetCount) * ticksPerMinute;
    }
    state.counters["cpu_us_per_poll"] = cpu / double(polls) * 1e6;
    state.counters["bytes_per_target"] = double(residentBytes() - before) / targetCount;
}
BENCHMARK(BM_PollTwoHundredLocalTargetsForAMinute)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    if (qEnvironmentVariableIsEmpty("CORVANE_TEST_TMP")) {
        qputenv("XDG_CONFIG_HOME", QDir(scratch.path()).filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", QDir(scratch.path()).filePath("data").toUtf8());
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
