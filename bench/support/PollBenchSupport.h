#pragma once

// What the poll benchmarks share: process CPU time, resident memory, and a
// simulated clock that ticks every target of a list through one poll.

#include "DispatchQueue.h"
#include "MonitoredTarget.h"

#include <QCoreApplication>
#include <atomic>
#include <ctime>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace PollBench {
constexpr quint64 second = 1000000000ull;

inline double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

inline long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

inline const std::shared_ptr<std::atomic<quint64>> &simulatedClock()
{
    static const auto clock = std::make_shared<std::atomic<quint64>>(second);
    return clock;
}

inline void useSimulatedClock(MonitoredTarget &target)
{
    target.setClock([c = simulatedClock()] { return c->load(); });
}

// One tick of the main window's timer: one simulated second, every target
// queues its poll, the queues finish, the main queue runs the polls' view
// and history work.
inline void tick(const MonitoredTarget::TargetList &targets)
{
    simulatedClock()->fetch_add(second);
    for (const auto &t : targets)
        t->update();
    for (const auto &t : targets)
        t->updateQueue().sync([] {});
    QCoreApplication::processEvents();
}
} // namespace PollBench
