// Costs of the local interface questions a poll asks: counters of one
// interface, of every interface (one query each, as 200 local targets would),
// link state and the primary-interface lookup.
#include "LocalInterface.h"
#include "NetworkInfo.h"
#include "RtnetlinkQuery.h"

#include <benchmark/benchmark.h>

namespace {
QStringList interfaceNames()
{
    QStringList names;
    for (const RtnetlinkQuery::Link &link : RtnetlinkQuery::links())
        names << link.name;
    return names;
}
} // namespace

static void BM_CountersOfOneInterface(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(LocalInterface::getNetworkData(QStringLiteral("lo")));
}
BENCHMARK(BM_CountersOfOneInterface)->Unit(benchmark::kMicrosecond);

static void BM_CountersOfEveryInterfaceOneByOne(benchmark::State &state)
{
    const QStringList names = interfaceNames();
    for (auto _ : state) {
        for (const QString &name : names)
            benchmark::DoNotOptimize(LocalInterface::getNetworkData(name));
    }
    state.counters["interfaces"] = double(names.size());
}
BENCHMARK(BM_CountersOfEveryInterfaceOneByOne)->Unit(benchmark::kMicrosecond);

static void BM_CountersOfEveryInterfaceInOneDump(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(RtnetlinkQuery::links());
}
BENCHMARK(BM_CountersOfEveryInterfaceInOneDump)->Unit(benchmark::kMicrosecond);

static void BM_PollOfOneLocalSource(benchmark::State &state)
{
    LocalInterface source(QVariantMap {{QStringLiteral("LocalInterfaceName"), QStringLiteral("lo")}});
    for (auto _ : state) {
        source.queryInterfaceStatistics();
        benchmark::DoNotOptimize(source.hasError());
        benchmark::DoNotOptimize(source.inBytes());
    }
}
BENCHMARK(BM_PollOfOneLocalSource)->Unit(benchmark::kMicrosecond);

static void BM_PrimaryInterfaceName(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(NetworkInfo::getActiveNetworkInterfaceBsdName());
}
BENCHMARK(BM_PrimaryInterfaceName)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
