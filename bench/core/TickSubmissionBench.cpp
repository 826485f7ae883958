// Whole-process CPU time of handing one poll tick's work to the pool: ten
// serial queues each get one short block (a shared lock and a little work,
// as local polls that read one shared link answer), the pool's workers
// asleep before each tick as between two real ticks. Queued one by one
// (the anchor: a wake-up per queue) against one SubmissionBatch (one
// wake-up for the tick). Reported as CPU microseconds per tick in the
// counter "cpu_us"; the ratio is batched / one by one, in the same run.
#include "DispatchQueue.h"
#include "ProcessCpu.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {
constexpr int QueuesPerTick = 10;

struct Tick {
    std::vector<std::unique_ptr<DispatchQueue>> queues;
    std::mutex shared; // the answer every block of the tick reads
    double sum = 0;
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    int done = 0;

    Tick()
    {
        for (int i = 0; i < QueuesPerTick; ++i)
            queues.push_back(std::make_unique<DispatchQueue>(QStringLiteral("tick-%1").arg(i)));
    }

    void block()
    {
        {
            std::lock_guard<std::mutex> locker(shared);
            for (int i = 0; i < 200; ++i)
                sum += double(i) * 0.5;
        }
        std::lock_guard<std::mutex> locker(doneMutex);
        if (++done == QueuesPerTick)
            doneChanged.notify_one();
    }

    void run(bool batched)
    {
        {
            std::lock_guard<std::mutex> locker(doneMutex);
            done = 0;
        }
        {
            std::unique_ptr<DispatchQueue::SubmissionBatch> batch;
            if (batched)
                batch = std::make_unique<DispatchQueue::SubmissionBatch>();
            for (const auto &queue : queues)
                queue->asyncInBatch([this] { block(); });
        }
        std::unique_lock<std::mutex> locker(doneMutex);
        doneChanged.wait(locker, [this] { return done == QueuesPerTick; });
    }
};

void runTicks(benchmark::State &state, bool batched)
{
    Tick tick;
    tick.run(batched); // the pool's threads exist before the first tick
    // Over the whole loop: what the workers and the pool's timer do after
    // a tick's last block (going back to sleep, the batch's late check)
    // counts too. The main thread's sleep costs nothing.
    const double before = ProcessCpu::ownSeconds();
    for (auto _ : state) {
        // The workers go back to sleep between ticks, as they do in a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        tick.run(batched);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const double cpu = ProcessCpu::ownSeconds() - before;
    state.counters["cpu_us"] = benchmark::Counter(cpu * 1e6 / double(state.iterations()));
}

void BM_TickOneByOne(benchmark::State &state) { runTicks(state, false); }
void BM_TickBatched(benchmark::State &state) { runTicks(state, true); }
// Run with --benchmark_repetitions=N for rounds; each round measures both.
BENCHMARK(BM_TickOneByOne)->Iterations(500);
BENCHMARK(BM_TickBatched)->Iterations(500);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
