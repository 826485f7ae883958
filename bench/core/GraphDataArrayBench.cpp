// Adding a sample to a full series, and reading a window of it, as the poll
// and the graphs do on every tick.
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "GraphDataArray.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
constexpr quint64 kSecond = 1000000000ull;

// Adds samples one second apart, each counter value 125000 above the last. Time and counter are
// references, so the caller's own loop carries on from the last sample instead of jumping back.
void fill(GraphDataArray &series, quint64 count, quint64 &t, qint64 &counter)
{
    for (quint64 i = 0; i < count; ++i) {
        const quint64 dt = kSecond;
        t += kSecond;
        counter += 125000;
        series.add(counter, true, &dt, &t, 1.0);
    }
}

void BM_AddToFullCountSeries(benchmark::State &state)
{
    GraphDataArray series;
    quint64 t = 0;
    qint64 counter = 1;
    // Filling comes before the timed loop, so only additions to an already populated series are
    // measured.
    fill(series, 400, t, counter);
    for (auto _ : state) {
        const quint64 dt = kSecond;
        t += kSecond;
        counter += 125000 + qint64(t % 1000);
        series.add(counter, true, &dt, &t, 1.0);
    }
    // Read after the loop, this shows how many samples the series holds in the end, however many
    // passes were run.
    state.counters["samples"] = double(series.count());
}
BENCHMARK(BM_AddToFullCountSeries);

void BM_AddToFullTimeWindowSeries(benchmark::State &state)
{
    GraphDataArray series;
    series.setMaxTimespan(double(state.range(0)));
    quint64 t = 0;
    qint64 counter = 1;
    // For 15 this adds 15 * 60 + 10 = 910 samples, ten seconds more than a quarter of an hour; for
    // 60 it adds 3610.
    fill(series, quint64(state.range(0)) * 60 + 10, t, counter);
    for (auto _ : state) {
        const quint64 dt = kSecond;
        t += kSecond;
        counter += 125000;
        series.add(counter, true, &dt, &t, 1.0);
    }
    state.counters["samples"] = double(series.count());
}
BENCHMARK(BM_AddToFullTimeWindowSeries)->Arg(15)->Arg(60);

void BM_ReadWindow(benchmark::State &state)
{
    GraphDataArray series;
    quint64 t = 0;
    qint64 counter = 1;
    fill(series, 400, t, counter);
    for (auto _ : state) {
        auto values = series.latestDataInRange(0, state.range(0));
        auto stamps = series.latestTimestampsInRange(0, state.range(0));
        benchmark::DoNotOptimize(values.data());
        benchmark::DoNotOptimize(stamps.data());
        benchmark::DoNotOptimize(series.maxForSize(quint64(state.range(0))));
    }
}
// Both window sizes stay below the 400 samples added above.
BENCHMARK(BM_ReadWindow)->Arg(60)->Arg(381);

// What a drawing pass pays to read a copy instead of holding the writer off.
void BM_Snapshot(benchmark::State &state)
{
    GraphDataArray series;
    quint64 t = 0;
    qint64 counter = 1;
    fill(series, 400, t, counter);
    for (auto _ : state) {
        // The copy is destroyed at the end of each pass, so its release is timed along with its
        // creation.
        const GraphDataArray copy = series.snapshot();
        benchmark::DoNotOptimize(copy.count());
    }
}
BENCHMARK(BM_Snapshot);
} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Has to precede the first Configuration call, so that the value stored below goes to the
    // temporary folder and not to the user's settings.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    Configuration::set(Keys::SmoothingIntervals, qint64(3));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
