// What a publish costs the main thread: writing the graph-data document of
// one target holding a full series, and every document of twenty targets
// (one poll tick's work), without HTTP; and the gzip form of one document,
// made once per version on the first request that asks for it.
#include "Configuration.h"
#include "GzipEncoder.h"
#include "MonotonicClock.h"
#include "RemoteDocuments.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>

namespace {
RemoteSnapshot snapshotWithTargets(int count)
{
    RemoteSnapshot snapshot;
    for (int t = 0; t < count; ++t) {
        const QString uuid = QStringLiteral("0A1B2C3D-4E5F-4071-8293-A4B5C6D7%1").arg(t, 4, 10, QLatin1Char('0'));
        const QVariantMap configuration{{QStringLiteral("TargetUuid"), uuid}, {QStringLiteral("TargetType"), QStringLiteral("snmp")}};
        snapshot.targets.push_back(RemoteTargetSnapshot::fromConfiguration(
            configuration, QStringLiteral("Router %1").arg(t), 0, QString(), true,
            std::make_shared<GraphDataArray>(qint64(0)), std::make_shared<GraphDataArray>(qint64(0)), nullptr));
        quint64 counter = 0;
        quint64 now = MonotonicClock::nowNanoseconds() - 400ull * 1000000000ull;
        const quint64 delta = 1000000000ull;
        for (int i = 0; i < 400; ++i) {
            now += delta;
            counter += 100000 + quint64(i) * 10 + quint64(t);
            snapshot.targets.back().inDataArray->add(qint64(counter), true, &delta, &now, 1.0);
            snapshot.targets.back().outDataArray->add(qint64(counter / 3), true, &delta, &now, 1.0);
        }
    }
    return snapshot;
}

void BM_GraphDataDocument(benchmark::State &state)
{
    const RemoteSnapshot snapshot = snapshotWithTargets(1);
    const RemoteDocuments documents{QString(), QString()};
    for (auto _ : state) {
        const QByteArray json =
            QJsonDocument(documents.getLatestGraphData(&snapshot.targets.front())).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(json.size());
    }
}
BENCHMARK(BM_GraphDataDocument);

// Everything one publish writes for twenty targets: configuration, usage,
// and the latest details and graph data of each, with their entity tags.
void BM_PublishTwentyTargets(benchmark::State &state)
{
    const RemoteSnapshot snapshot = snapshotWithTargets(20);
    const RemoteDocuments documents{QString(), QString()};
    const auto metadata = RemoteDocuments::serialised(documents.getMetadata());
    for (auto _ : state) {
        const auto set = documents.serialise(snapshot, metadata);
        benchmark::DoNotOptimize(set->targetCount());
    }
}
BENCHMARK(BM_PublishTwentyTargets)->Unit(benchmark::kMicrosecond);

void BM_GzipOfGraphData(benchmark::State &state)
{
    const RemoteSnapshot snapshot = snapshotWithTargets(1);
    const RemoteDocuments documents{QString(), QString()};
    const QByteArray json =
        QJsonDocument(documents.getLatestGraphData(&snapshot.targets.front())).toJson(QJsonDocument::Compact);
    for (auto _ : state) {
        const QByteArray gzip = GzipEncoder::compress(json);
        benchmark::DoNotOptimize(gzip.size());
    }
    state.counters["bytes"] = double(json.size());
}
BENCHMARK(BM_GzipOfGraphData);
} // namespace

BENCHMARK_MAIN();
