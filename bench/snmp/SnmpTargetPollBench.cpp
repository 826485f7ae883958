// 200 SNMP targets polled at 1 Hz through the whole target poll (each on its
// own update queue, as the main window's tick asks for it) against one agent
// on 127.0.0.1, for a bounded run of ten cycles.
#include "BenchAgent.h"
#include "ConfigurationKeys.h"
#include "DispatchQueue.h"
#include "MonitoredTargetFactory.h"
#include "SnmpMonitoredTarget.h"
#include "TargetKeys.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace {
constexpr int targetCount = 200;

// CPU time of all threads of this process, so work done on the targets' update queues is counted
// too. 3 s and 250,000,000 ns give 3.25.
double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Returns once an empty block has run on each target's update queue, then handles the events
// waiting on the main thread. The order matters: work that the polls post to the main thread is
// there to be processed only after they have run.
void drain(const MonitoredTarget::TargetList &targets)
{
    for (const auto &t : targets)
        t->updateQueue().sync([] {});
    QCoreApplication::processEvents();
}

// Pumps the main queue until the deadline.
void waitUntil(std::chrono::steady_clock::time_point deadline)
{
    // Sleeps 5 ms between rounds, so it can overshoot the deadline slightly. A deadline already
    // past returns at once without processing events.
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void BM_TwoHundredSnmpTargetsAtOneHertz(benchmark::State &state)
{
    BenchAgent agent;
    if (!agent.isRunning()) {
        state.SkipWithError("the agent (snmpd) did not start");
        return;
    }
    SnmpMonitoredTarget::registerKind();
    ConfigurationTargetList configs;
    for (int i = 0; i < targetCount; ++i)
        configs.append(ConfigurationTarget::create({{Keys::TargetType, TargetKeys::TypeSnmp},
                                                    {Keys::TargetEnabled, true},
                                                    {Keys::SnmpHostname, agent.host()},
                                                    {Keys::SnmpCommunity, QStringLiteral("public")},
                                                    {Keys::SnmpVersion, 1},
                                                    {Keys::SnmpTimeout, 2.0},
                                                    {Keys::InterfaceIndex, 1}}));
    // All 200 targets share the same host, community and interface index, so one agent answers the
    // entire load.
    const MonitoredTarget::TargetList targets = MonitoredTargetFactory::initialiseMonitoredTargets(configs, nullptr);

    // The first probe makes them ready; one poll primes them.
    for (const auto &t : targets)
        t->updateSysInfo();
    drain(targets);
    // Gives results that reach the main thread late another 100 ms of event handling before the
    // error states are counted.
    waitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    const auto healthy = std::count_if(targets.begin(), targets.end(), [](const auto &t) { return !t->hasError(); });
    if (healthy != targetCount) {
        state.SkipWithError("not every target answered its first probe");
        return;
    }
    // This priming poll stays outside the loop and its figures, so the measured cycles start from
    // targets that already hold one reading.
    for (const auto &t : targets)
        t->update();
    drain(targets);

    std::vector<double> wallMs;
    double cpu = 0;
    // The agent's CPU time is taken as a difference around the whole loop, which leaves out what
    // the probe and the priming poll cost it.
    const double agentBefore = agent.cpuSeconds();
    qint64 polls = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double before = processCpuSeconds();
        for (const auto &t : targets)
            if (!t->hasError())
                t->update();
        // The cycle ends only when the queued polls are through, so both the wall time and the CPU
        // time cover the work itself and not just the queuing.
        drain(targets);
        const auto end = std::chrono::steady_clock::now();
        cpu += processCpuSeconds() - before;
        polls += targetCount;
        const double wall = std::chrono::duration<double>(end - start).count();
        wallMs.push_back(wall * 1000.0);
        state.SetIterationTime(wall);
        // Counted from the start of the cycle, so a cycle of 300 ms is followed by about 700 ms of
        // waiting. That wait is outside the wall and CPU figures. A cycle longer than a second is
        // followed directly by the next.
        waitUntil(start + std::chrono::seconds(1)); // the 1 Hz tick
    }
    const double agentCpu = agent.cpuSeconds() - agentBefore;

    std::sort(wallMs.begin(), wallMs.end());
    qint64 errors = 0;
    for (const auto &t : targets)
        errors += t->hasError() ? 1 : 0;
    // Seconds per poll turned into microseconds: 0.4 s of CPU over 10 cycles of 200 targets is 0.4
    // / 2000 * 1e6 = 200.
    state.counters["cpu_us_per_poll"] = cpu / double(polls) * 1e6;
    state.counters["agent_cpu_us_per_poll"] = agentCpu / double(polls) * 1e6;
    // Relies on the sort above: of ten cycles the median is element 5, and the last element is the
    // slowest.
    state.counters["wall_ms_per_cycle_p50"] = wallMs[wallMs.size() / 2];
    state.counters["wall_ms_per_cycle_max"] = wallMs.back();
    state.counters["targets_in_error"] = double(errors);
    MonitoredTargetFactory::unregisterKind(TargetKeys::TypeSnmp);
}
// Manual time makes the library report the value given to SetIterationTime, without the padding up
// to the full second.
BENCHMARK(BM_TwoHundredSnmpTargetsAtOneHertz)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace
