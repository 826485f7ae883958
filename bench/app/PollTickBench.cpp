// Main-thread cost of one poll tick of the main-window controller with 10,
// 100 and 500 enabled bandwidth targets: the walk under the targets lock,
// the totals' reset check and the queueing of each target's poll (the reads
// themselves run on the targets' own queues and are not timed here).
#include "ConfigurationKeys.h"
#include "ConfigurationTarget.h"
#include "KTCollectionViewController.h"
#include "KTMetadataController.h"
#include "BenchMainWindowHost.h"
#include "MonitoredTarget.h"
#include "GuiBenchMain.h"

#include <QApplication>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <atomic>

namespace {
class SteadyTarget : public MonitoredTarget
{
public:
    SteadyTarget() { createBandwidthSeries(false); }
    bool isReady() const override { return true; }
    bool isInitialising() const override { return false; }
    bool hasError() const override { return false; }
    bool isUnreachable() const override { return false; }
    QString description() const override { return QStringLiteral("Bench target"); }

protected:
    bool readCounters(CounterReading &reading) override
    {
        const qint64 n = ++reads;
        reading = CounterReading{n * 125000, n * 25000, n * 100, n * 20};
        return true;
    }

private:
    std::atomic<qint64> reads{0};
};

using BenchHost = BenchMainWindowHost;

void BM_PollTick(benchmark::State &state)
{
    BenchHost host;
    for (int i = 0; i < state.range(0); ++i) {
        std::shared_ptr<MonitoredTarget> target = MonitoredTarget::adopt(std::make_unique<SteadyTarget>());
        target->setConfiguration(ConfigurationTarget::create(
            {{Keys::TargetType, QStringLiteral("local")},
             {Keys::TargetEnabled, true},
             {Keys::TargetUuid, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()}}));
        host.targets.append(target);
    }
    KTCollectionViewController controller;
    controller.setAppController(&host);
    for (auto _ : state) {
        controller.pollTick();
        state.PauseTiming();
        // Let the targets' results reach the main queue, as between two real ticks.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["targets"] = double(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    host.targets.clear();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_PollTick)->Arg(10)->Arg(100)->Arg(500)->Iterations(2000)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    return GuiBench::run(argc, argv);
}
