// Building the graph-data document of one target holding a full series.
#include "Configuration.h"
#include "MonotonicClock.h"
#include "RemoteDocuments.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>

namespace {
std::shared_ptr<RemoteSnapshotStore> storeWithOneTarget(QString *path)
{
    const QString uuid = QStringLiteral("0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9");
    const QVariantMap configuration{{QStringLiteral("TargetUuid"), uuid}, {QStringLiteral("TargetType"), QStringLiteral("snmp")}};
    RemoteSnapshot snapshot;
    snapshot.targets.push_back(RemoteTargetSnapshot::fromConfiguration(
        configuration, QStringLiteral("Router"), 0, QString(), true, std::make_shared<GraphDataArray>(qint64(0)),
        std::make_shared<GraphDataArray>(qint64(0)), nullptr));
    quint64 counter = 0;
    quint64 now = MonotonicClock::nowNanoseconds() - 400ull * 1000000000ull;
    const quint64 delta = 1000000000ull;
    for (int i = 0; i < 400; ++i) {
        now += delta;
        counter += 100000 + quint64(i) * 10;
        snapshot.targets[0].inDataArray->add(qint64(counter), true, &delta, &now, 1.0);
        snapshot.targets[0].outDataArray->add(qint64(counter / 3), true, &delta, &now, 1.0);
    }
    auto store = std::make_shared<RemoteSnapshotStore>();
    store->publish(std::move(snapshot));
    *path = QStringLiteral("/api/v1/latestGraphData/") + uuid;
    return store;
}

void BM_GraphDataDocument(benchmark::State &state)
{
    QString path;
    const RemoteDocuments documents(storeWithOneTarget(&path), QString(), QString());
    for (auto _ : state) {
        const QByteArray json = QJsonDocument(documents.getLatestGraphData(path)).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(json.size());
    }
}
BENCHMARK(BM_GraphDataDocument);

void BM_LatestDetailsDocument(benchmark::State &state)
{
    QString path;
    const RemoteDocuments documents(storeWithOneTarget(&path), QString(), QString());
    path.replace(QStringLiteral("latestGraphData"), QStringLiteral("latestDetails"));
    for (auto _ : state) {
        const QByteArray json = QJsonDocument(documents.getLatestDetails(path)).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(json.size());
    }
}
BENCHMARK(BM_LatestDetailsDocument);
} // namespace

BENCHMARK_MAIN();
