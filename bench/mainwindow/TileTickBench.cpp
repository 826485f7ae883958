// The main thread's cost of one poll tick with 10 and 100 real tiles shown
// (detailed tiles with their graphs): the tick, the targets' results
// reaching the main queue, every tile's refresh and the graphs' redraw and
// drift, until the event loop is idle again. Anchor: the same tick with the
// plain one-line rows (no graphs), so the figure to read is the ratio.
// BM_ProcessCpuTenTiles runs the event loop with 10 tiles at one poll a
// second for a few seconds and reports the process's CPU use in percent.
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "ConfigurationTarget.h"
#include "KTCollectionViewController.h"
#include "KTCollectionViewItem.h"
#include "BenchCounterTarget.h"
#include "BenchMainWindowHost.h"
#include "MainWindowServices.h"
#include "MonitoredTarget.h"
#include "GuiBenchMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>
#include <benchmark/benchmark.h>
#include <ctime>
#include <sys/resource.h>

namespace {

using BenchHost = BenchMainWindowHost;

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Window {
    explicit Window(int count, bool realTiles, int refreshMs = 1000)
    {
        Configuration::set(Keys::RefreshInterval, qint64(refreshMs));
        Configuration::set(Keys::ShowMonitors, true);
        Configuration::set(Keys::GraphLayout, qint64(0));
        if (realTiles)
            MainWindowServices::setTileMaker([](const std::shared_ptr<MonitoredTarget> &t, bool detailed) {
                return std::make_unique<KTCollectionViewItem>(t, detailed);
            });
        else
            MainWindowServices::setTileMaker(nullptr);
        for (int i = 0; i < count; ++i) {
            std::shared_ptr<MonitoredTarget> target = MonitoredTarget::adopt(std::make_unique<BenchCounterTarget>(125000));
            target->setConfiguration(ConfigurationTarget::create(
                {{Keys::TargetType, QStringLiteral("local")},
                 {Keys::TargetEnabled, true},
                 {Keys::ViewMode, qint64(1)},
                 {Keys::TargetDescription, QStringLiteral("Target %1").arg(i)},
                 {Keys::TargetUuid, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()}}));
            host.targets.append(target);
        }
        controller.setAppController(&host);
        controller.loadView();
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(controller.view());
        window.resize(600, 800);
        window.show();
        controller.viewWillAppear();
        controller.updateSysInfo();
        if (controller.isRearrangePending())
            controller.rearrangeCollectionViews();
        controller.stopAllTimers(); // the benchmark drives the ticks
        QApplication::processEvents();
    }
    ~Window()
    {
        host.targets.clear();
        QApplication::processEvents();
        MainWindowServices::resetToDefaults();
    }
    // One tick and everything it sets off on the main thread.
    void tick()
    {
        controller.pollTick();
        // The polls run on the targets' queues; their results come back as
        // main-queue work: run the event loop (sleeping when idle) for 20 ms.
        runEventLoop(20);
    }
    BenchHost host;
    QWidget window;
    KTCollectionViewController controller;
};

double mainThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Reported: the main thread's CPU time per tick (ms), the tick's own work
// and the redraws it sets off; the wall time includes 5 ms of waiting for
// the targets' queues.
void tickBenchmark(benchmark::State &state, bool realTiles)
{
    Window w(int(state.range(0)), realTiles);
    for (int i = 0; i < 5; ++i)
        w.tick(); // primed series
    double busy = 0;
    for (auto _ : state) {
        const double start = mainThreadSeconds();
        w.tick();
        busy += mainThreadSeconds() - start;
    }
    state.counters["tiles"] = double(state.range(0));
    state.counters["main_thread_ms"] = 1000.0 * busy / double(state.iterations());
}

void BM_TickWithRealTiles(benchmark::State &state) { tickBenchmark(state, true); }
void BM_TickWithPlainRows(benchmark::State &state) { tickBenchmark(state, false); }
BENCHMARK(BM_TickWithPlainRows)->Arg(10)->Arg(100)->Iterations(60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TickWithRealTiles)->Arg(10)->Arg(100)->Iterations(60)->Unit(benchmark::kMillisecond)->UseRealTime();

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_ProcessCpuTenTiles(benchmark::State &state)
{
    Window w(10, true, 1000);
    w.controller.startAllTimers();
    for (auto _ : state) {
        const double cpu0 = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        runEventLoop(10000);
        state.counters["cpu_percent"] = 100.0 * (cpuSeconds() - cpu0) / (double(clock.elapsed()) / 1000.0);
    }
    w.controller.stopAllTimers();
}
BENCHMARK(BM_ProcessCpuTenTiles)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    return GuiBench::run(argc, argv);
}
