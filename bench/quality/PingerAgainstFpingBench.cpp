// The echo stream's CPU per echo on loopback against Debian's fping sending
// the same number of echoes at the same pace, in one run, rounds interleaved.
//
//   pinger_vs_fping_bench [COUNT] [PERIOD_MS] [ROUNDS]
//
// The stream's figure is the whole process's CPU time (every thread) from
// the start of the stream to its COUNT-th reply. fping's is the CPU time of
// `fping -q -c COUNT -p PERIOD_MS 127.0.0.1`; its start-up (measured with
// -c 1 in the same round) is taken off, so both figures are the cost of the
// echoes themselves. Needs fping (package fping) and an ICMP socket (root or
// ping_group_range).
#include "IcmpPinger.h"
#include "ProcessCpu.h"

#include <QCoreApplication>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {
struct Counter : IcmpPingerDelegate {
    std::mutex mutex;
    std::condition_variable changed;
    int wanted = 0;
    int replies = 0;
    int timeouts = 0;
    // Wakes the waiting thread once, at the last reply: a wake-up per reply
    // would be the bench's cost, not the stream's.
    void pingDidReceiveReply(IcmpPinger *, const IcmpPingSummary &) override
    {
        std::lock_guard<std::mutex> locker(mutex);
        if (++replies == wanted)
            changed.notify_all();
    }
    void pingDidTimeout(IcmpPinger *, const IcmpPingSummary &) override
    {
        std::lock_guard<std::mutex> locker(mutex);
        ++timeouts;
    }
};

// CPU seconds per echo of the stream, or a negative figure on failure.
double streamPerEcho(int count, int periodMs)
{
    IcmpPinger pinger;
    auto counter = std::make_shared<Counter>();
    counter->wanted = count;
    pinger.setDelegate(counter);
    pinger.setHost(QStringLiteral("127.0.0.1"));
    pinger.setPingPeriod(periodMs / 1000.0);
    pinger.setTimeout(1.0);
    bool ready = false;
    pinger.setup([&](bool success, std::optional<QualityError>) { ready = success; });
    if (!ready)
        return -1;
    const double start = ProcessCpu::ownSeconds();
    pinger.startPinging();
    {
        std::unique_lock<std::mutex> locker(counter->mutex);
        const bool done = counter->changed.wait_for(locker, std::chrono::milliseconds(count * periodMs + 10000),
                                                    [&] { return counter->replies >= count; });
        if (!done)
            return -1;
    }
    const double used = ProcessCpu::ownSeconds() - start;
    pinger.stop();
    return used / count;
}

// CPU seconds (user + system) of one fping run, or a negative figure.
double fpingSeconds(int count, int periodMs)
{
    const std::string c = std::to_string(count), p = std::to_string(periodMs);
    return ProcessCpu::childSeconds({"fping", "-q", "-c", c.c_str(), "-p", p.c_str(), "127.0.0.1"}, 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1000;
    const int periodMs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::printf("%d echoes to 127.0.0.1 every %d ms, %d rounds\n\n", count, periodMs, rounds);
    std::printf("| round | stream us/echo | fping us/echo (start-up off) | fping start-up us | stream/fping |\n");
    std::printf("|---|---|---|---|---|\n");
    std::vector<double> ratios;
    for (int round = 1; round <= rounds; ++round) {
        // Alternate which one goes first, so a change of load hits both alike.
        double stream = 0, whole = 0, startup = 0;
        if (round % 2) {
            stream = streamPerEcho(count, periodMs);
            whole = fpingSeconds(count, periodMs);
            startup = fpingSeconds(1, periodMs);
        } else {
            startup = fpingSeconds(1, periodMs);
            whole = fpingSeconds(count, periodMs);
            stream = streamPerEcho(count, periodMs);
        }
        if (stream < 0) {
            std::fprintf(stderr, "the echo stream failed (no ICMP socket? needs root or ping_group_range)\n");
            return 1;
        }
        if (whole < 0 || startup < 0) {
            std::fprintf(stderr, "fping failed (is it installed?)\n");
            return 1;
        }
        const double fping = std::max(whole - startup, 1e-9) / (count - 1);
        ratios.push_back(stream / fping);
        std::printf("| %d | %.2f | %.2f | %.0f | %.2f |\n", round, stream * 1e6, fping * 1e6, startup * 1e6,
                    stream / fping);
        std::fflush(stdout);
    }
    std::printf("\nstream/fping: median %.2f, range %.2f-%.2f\n", ProcessCpu::median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
