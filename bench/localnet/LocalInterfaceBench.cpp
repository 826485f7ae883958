// Costs of the local interface questions a poll asks: counters of one
// interface, of every interface (one query each, as 200 local targets would),
// link state and the primary-interface lookup.
#include "LinkStatistics.h"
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

// One tick of ten local targets: the shared answer (one RTM_GETSTATS per
// link in use, in one write) against the full link dump it replaces. Run it
// inside a namespace with many links (ip netns exec) to see the dump grow
// with the machine's links and the shared answer stay with the targets.
static void BM_TickOfTenTargetsSharedAnswer(benchmark::State &state)
{
    const QStringList names = interfaceNames().mid(0, 10);
    for (const QString &name : names)
        LinkStatistics::current(name); // all ten in use
    for (auto _ : state) {
        // The tick's first poll asks afresh, the other nine read its answer.
        benchmark::DoNotOptimize(LinkStatistics::current(names.value(0), 0));
        for (const QString &name : names.mid(1))
            benchmark::DoNotOptimize(LinkStatistics::current(name));
    }
    state.counters["links on the machine"] = double(interfaceNames().size());
}
BENCHMARK(BM_TickOfTenTargetsSharedAnswer)->Unit(benchmark::kMicrosecond);

// What a tile refresh asks for its interface's kind and name.
static void BM_FriendlyNameOfOneInterface(benchmark::State &state)
{
    const QString name = interfaceNames().value(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(LocalInterface::getFriendlyNameForInterface(name));
}
BENCHMARK(BM_FriendlyNameOfOneInterface)->Unit(benchmark::kMicrosecond);

static void BM_FriendlyNamesOfTheWholeMachine(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(NetworkInfo::getLocalInterfaces());
}
BENCHMARK(BM_FriendlyNamesOfTheWholeMachine)->Unit(benchmark::kMicrosecond);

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
