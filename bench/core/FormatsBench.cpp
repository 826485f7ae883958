/*
 * Times tick conversion and value formatting, one call per pass. Each loop changes its input
 * between calls and hands the result to DoNotOptimize, so that the compiler can neither reuse an
 * earlier result nor drop the call.
 */
#include "BandwidthFormatter.h"
#include "MonotonicClock.h"
#include "Utility.h"

#include <benchmark/benchmark.h>

// Called for every sample of every target on every poll.
static void TickConversion(benchmark::State &state)
{
    quint64 ticks = MonotonicClock::ticks();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Utility::machTimeToNanoseconds(ticks));
        ++ticks;
    }
}
BENCHMARK(TickConversion);

static void CoarseTickConversion(benchmark::State &state)
{
    quint64 ticks = MonotonicClock::ticks();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Utility::absoluteToNanoSeconds(ticks));
        ++ticks;
    }
}
BENCHMARK(CoarseTickConversion);

// Tiles, menu-bar views and graph labels format every value they show.
static void RateText(benchmark::State &state)
{
    qint64 value = 123456;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BandwidthFormatter::formatInteger(value, 8, 1));
        // Goes from 123456 to 864205 and on through varied magnitudes; the remainder keeps the
        // value below 5000000000, so multiplying by 7 stays far inside 64 bits.
        value = (value * 7 + 13) % 5000000000LL;
    }
}
BENCHMARK(RateText);

static void LatencyText(benchmark::State &state)
{
    double value = 12345;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            BandwidthFormatter::numberAsFormattedString(value, BandwidthFormatter::NumberFormats::Latency,
                                                        BandwidthFormatter::BandwidthUnits::Bytes));
        value += 997;
    }
}
BENCHMARK(LatencyText);

BENCHMARK_MAIN();
