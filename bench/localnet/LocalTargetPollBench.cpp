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
#include "RtnetlinkQuery.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {
constexpr int targetCount = 200;
constexpr int ticksPerMinute = 60;
using PollBench::processCpuSeconds;
using PollBench::residentBytes;
using PollBench::second;
using PollBench::tick;

// The kind is registered before the factory is asked for "local" targets. Each target reads the
// same loopback interface and runs on the simulated clock, so a minute of ticks need not take a
// minute.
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
    // Read before the targets exist, so the difference at the end is what they and their collected
    // data added.
    const long before = residentBytes();
    const MonitoredTarget::TargetList targets = makeTargets();
    // Two ticks outside the measurement keep first-time work out of the CPU figure.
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
    // Three iterations of 60 ticks with 200 targets make 36,000 polls; 0.72 s of CPU time would be
    // 20 us per poll.
    state.counters["cpu_us_per_poll"] = cpu / double(polls) * 1e6;
    state.counters["bytes_per_target"] = double(residentBytes() - before) / targetCount;
}
BENCHMARK(BM_PollTwoHundredLocalTargetsForAMinute)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Reads the status file word by word until the "Threads:" key and returns the number after it, or
// -1 when the file or the key is missing.
int processThreads()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Threads:") {
            int n = 0;
            status >> n;
            return n;
        }
    }
    return -1;
}

// N local targets polled tick by tick against the anchor: one RTM_GETLINK
// dump of every interface, in the same run. Also the threads and resident
// memory the process has with N targets.
void BM_LocalTargetsAgainstOneLinkDump(benchmark::State &state)
{
    const int count = int(state.range(0));
    const long before = residentBytes();
    LocalMonitoredTarget::registerKind();
    ConfigurationTargetList configs;
    for (int i = 0; i < count; ++i)
        configs.append(ConfigurationTarget::create({{Keys::TargetType, QStringLiteral("local")},
                                                    {Keys::TargetEnabled, true},
                                                    {Keys::LocalInterfaceName, QStringLiteral("lo")}}));
    const MonitoredTarget::TargetList targets = MonitoredTargetFactory::initialiseMonitoredTargets(configs, nullptr);
    for (const auto &t : targets)
        PollBench::useSimulatedClock(*t);
    tick(targets);
    tick(targets);
    constexpr int Ticks = 20;
    double dumpCpu = 0, pollCpu = 0;
    for (auto _ : state) {
        double start = processCpuSeconds();
        for (int i = 0; i < Ticks; ++i)
            benchmark::DoNotOptimize(RtnetlinkQuery::links());
        // CPU seconds for one dump of all interfaces.
        dumpCpu = (processCpuSeconds() - start) / Ticks;
        start = processCpuSeconds();
        for (int i = 0; i < Ticks; ++i)
            tick(targets);
        // CPU seconds for one poll of one target, hence the division by the ticks and by the
        // target count. Both figures are overwritten in each iteration, which fits the single
        // iteration registered below.
        pollCpu = (processCpuSeconds() - start) / (double(Ticks) * count);
    }
    state.counters["dump_cpu_us"] = dumpCpu * 1e6;
    state.counters["poll_cpu_us"] = pollCpu * 1e6;
    // Compares one target's poll with one whole dump; 0 when the dump used no measurable CPU time.
    state.counters["ratio_poll_to_dump"] = dumpCpu > 0 ? pollCpu / dumpCpu : 0;
    // Back to a whole tick: 5 us per poll with 1000 targets is 5 ms.
    state.counters["tick_cpu_ms"] = pollCpu * count * 1e3;
    state.counters["threads"] = processThreads();
    state.counters["rss_mb"] = double(residentBytes()) / 1048576.0;
    // Counted from this case's own start, while rss_mb also holds what earlier cases left in the
    // process.
    state.counters["rss_added_mb"] = double(residentBytes() - before) / 1048576.0;
}
BENCHMARK(BM_LocalTargetsAgainstOneLinkDump)->Arg(10)->Arg(200)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    // Declared before the application object, so the folder is removed only after that is gone.
    QTemporaryDir scratch;
    // Points settings and data at the scratch folder before anything reads them, so a run leaves
    // the user's own files alone. With the variable set, the caller's XDG folders are kept.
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
