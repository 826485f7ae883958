/*
 * Measures what polling costs in CPU time and resident memory, using targets with synthetic
 * counters and a simulated clock, so a minute of polling takes no real minute. Two benchmarks
 * drive 200 targets built by makeTargets() through tick(); the third calls runPoll() directly on
 * one target. The clock is shared by the targets and keeps its value from one benchmark to the
 * next.
 */
#include "BenchCounterTarget.h"
#include "ConfigurationTarget.h"
#include "DispatchQueue.h"
#include "GraphDataArray.h"
#include "MonitoredTargetFactory.h"
#include "PollBenchSupport.h"
#include "TargetKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <atomic>
#include <ctime>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int targetCount = 200;
constexpr int ticksPerMinute = 60;
using PollBench::processCpuSeconds;
using PollBench::residentBytes;
using PollBench::second;
using PollBench::tick;

// Registers the synthetic kind under the SNMP type before the factory runs, so that the factory
// builds counter targets from ordinary configurations and no device is needed. The simulated clock
// is attached before a target is first polled.
MonitoredTarget::TargetList makeTargets()
{
    MonitoredTargetFactory::registerKind(TargetKeys::TypeSnmp, [] { return std::make_unique<BenchCounterTarget>(125000); });
    ConfigurationTargetList configs;
    for (int i = 0; i < targetCount; ++i)
        configs.append(ConfigurationTarget::create({{TargetKeys::TargetType, TargetKeys::TypeSnmp},
                                                    {TargetKeys::TargetEnabled, true},
}));
    MonitoredTarget::TargetList targets = MonitoredTargetFactory::initialiseMonitoredTargets(configs, nullptr);
    for (const auto &t : targets)
        PollBench::useSimulatedClock(*t);
    return targets;
}

// 200 targets polled at 1 Hz for one simulated minute per iteration.
void BM_PollTwoHundredTargetsForAMinute(benchmark::State &state)
{
    const MonitoredTarget::TargetList targets = makeTargets();
    tick(targets); // unprimed first poll
    tick(targets); // priming poll
    double cpu = 0;
    qint64 polls = 0;
    for (auto _ : state) {
        // CPU time is taken for the whole process, so work that a tick causes on other threads is
        // counted too.
        const double before = processCpuSeconds();
        for (int i = 0; i < ticksPerMinute; ++i)
            tick(targets);
        cpu += processCpuSeconds() - before;
        polls += qint64(targetCount) * ticksPerMinute;
    }
    // One iteration makes 200 * 60 = 12000 polls, so 0.06 CPU seconds would give 5 microseconds
    // per poll.
    state.counters["cpu_us_per_poll"] = cpu / double(polls) * 1e6;
    state.counters["polls"] = double(polls);
    state.counters["samples_per_series"] = double(targets.front()->inDataArray()->count());
}
BENCHMARK(BM_PollTwoHundredTargetsForAMinute)->Unit(benchmark::kMillisecond)->UseRealTime();

// The poll's own work on the calling thread, without queue hops.
void BM_SinglePollOnCallingThread(benchmark::State &state)
{
    const auto target = MonitoredTarget::adopt(std::make_unique<BenchCounterTarget>(125000));
    target->setConfiguration(ConfigurationTarget::create(
        {{TargetKeys::TargetType, TargetKeys::TypeSnmp}, {TargetKeys::TargetEnabled, true}}));
    PollBench::useSimulatedClock(*target);
    for (auto _ : state) {
        // The clock moves on before each poll, so that successive readings are one simulated step
        // apart, not at the same instant.
        PollBench::simulatedClock()->fetch_add(second);
        target->runPoll();
        state.PauseTiming();
        // Delivers whatever the poll posted to this thread, outside the timed part; otherwise
        // pending events could pile up over the iterations.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SinglePollOnCallingThread);

// Resident memory per target: 200 targets created and polled for a minute
// (series full of a minute of samples), measured against the process before.
void BM_MemoryPerTarget(benchmark::State &state)
{
    for (auto _ : state) {
        // Handles events left by earlier work first, so that their memory does not blur the
        // baseline.
        QCoreApplication::processEvents();
        const long before = residentBytes();
        MonitoredTarget::TargetList targets = makeTargets();
        const long afterCreate = residentBytes();
        // Makes 62 ticks: the two that prime the series, as in the first benchmark, and then a
        // full minute.
        for (int i = 0; i < ticksPerMinute + 2; ++i)
            tick(targets);
        const long afterMinute = residentBytes();
        state.counters["bytes_per_target_created"] = double(afterCreate - before) / targetCount;
        state.counters["bytes_per_target_after_minute"] = double(afterMinute - before) / targetCount;
        state.PauseTiming();
        // Teardown is untimed and follows the last reading, so it affects neither the duration nor
        // the figures.
        targets.clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
// A single iteration, because memory freed by one pass may stay with the process and raise the
// next baseline, and each pass overwrites the counters.
BENCHMARK(BM_MemoryPerTarget)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Never touch the user's own settings: a scratch settings folder unless
    // the caller gave one.
    QTemporaryDir scratch;
    // The paths are redirected before the application object exists and before any settings are
    // read. A caller that sets the variable keeps its own XDG folders.
    if (qEnvironmentVariableIsEmpty("CORVANE_TEST_TMP")) {
        qputenv("XDG_CONFIG_HOME", QDir(scratch.path()).filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", QDir(scratch.path()).filePath("data").toUtf8());
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
