// The remote-access server as the comparison script loads it: twenty
// bandwidth targets whose series gain a sample and are published once a
// second (a poll tick), served by two servers over the same snapshots, one
// without and one with digest authentication. Writes the graph-data
// documents of one published version as files below the folder given, at
// their API paths, so that a static file server can serve the same bytes.
// Prints one line when ready:
//   ready pid=PID plain=PORT digest=PORT spare=PORT,PORT bytes=SIZE
// and serves until its standard input closes.
//
//   bench_remote_serve DOCUMENT_FOLDER USER PASSWORD
// Run it inside a throw-away home (tests/support/run-isolated.sh): it writes settings.

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "MonotonicClock.h"
#include "RemoteSnapshotStore.h"
#include "SystemLog.h"
#include "VQWebServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

std::unique_ptr<VQWebServer> startServer(const std::shared_ptr<RemoteSnapshotStore> &store, bool digest)
{
    Configuration::set(Keys::RemotePort, qint64(freePort()));
    Configuration::set(Keys::RemoteAuthenticationEnabled, digest);
    VQWebServer::Environment environment;
    environment.webRoot = QStringLiteral(CORVANE_WEB_FRONT_END_DIR);
    environment.bindAddress = QHostAddress::LocalHost;
    auto server = std::make_unique<VQWebServer>(store, environment);
    server->start();
    if (!server->started()) {
        std::fprintf(stderr, "the server did not start: %s\n", qPrintable(server->errorString().value_or(QString())));
        return nullptr;
    }
    return server;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    SystemLog::setEchoEnabled(false);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DOCUMENT_FOLDER USER PASSWORD\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);

    constexpr int TargetCount = 20;
    auto store = std::make_shared<RemoteSnapshotStore>();
    RemoteSnapshot snapshot;
    for (int i = 0; i < TargetCount; ++i) {
        const QString uuid = QStringLiteral("0000%1-1111-4222-8333-444455556666").arg(i, 4, 10, QLatin1Char('0'));
        const QVariantMap configuration{{QStringLiteral("TargetUuid"), uuid}, {QStringLiteral("TargetType"), QStringLiteral("upnp")}};
        snapshot.targets.push_back(RemoteTargetSnapshot::fromConfiguration(
            configuration, QStringLiteral("Target %1").arg(i), 0, QString(), true,
            std::make_shared<GraphDataArray>(qint64(GraphDataArray::Bandwidth)),
            std::make_shared<GraphDataArray>(qint64(GraphDataArray::Bandwidth)), nullptr));
    }
    quint64 counter = 0;
    quint64 previous = MonotonicClock::nowNanoseconds() - 200ull * 1000000000ull;
    int round = 0;
    // One sample per target and tick, as the poll adds them; then the publish.
    auto tick = [&](quint64 now) {
        const quint64 delta = std::max<quint64>(now - previous, 1);
        previous = now;
        counter += 150000 + quint64(round++ % 17) * 1000;
        for (const RemoteTargetSnapshot &target : snapshot.targets) {
            target.inDataArray->add(qint64(counter), true, &delta, &now, 1.0);
            target.outDataArray->add(qint64(counter / 4), true, &delta, &now, 1.0);
        }
    };
    // A few minutes of history first, one sample a second.
    for (int i = 0; i < 120; ++i)
        tick(previous + 1000000000ull);
    store->publish(snapshot);

    Configuration::set(Keys::RemoteAuthenticationUsername, QString::fromLocal8Bit(argv[2]));
    Configuration::set(Keys::RemoteAuthenticationPassword, QString::fromLocal8Bit(argv[3]));
    const std::unique_ptr<VQWebServer> plain = startServer(store, false);
    const std::unique_ptr<VQWebServer> digest = startServer(store, true);
    if (!plain || !digest)
        return 1;

    // The same bytes for the static file server, at the same paths.
    const auto documents = plain->documents();
    qsizetype size = 0;
    for (const RemoteTargetSnapshot &target : snapshot.targets) {
        const QString path = folder + QStringLiteral("/api/v1/latestGraphData/") + target.uuid;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        const QByteArray &bytes = documents->latestGraphData(target.uuid)->body();
        file.write(bytes);
        size = bytes.size();
    }

    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        tick(MonotonicClock::nowNanoseconds());
        store->publish(snapshot);
    });
    ticks.start(1000);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    std::printf("ready pid=%d plain=%u digest=%u spare=%u,%u bytes=%lld\n", int(::getpid()), plain->webServer().port(),
                digest->webServer().port(), freePort(), freePort(), qlonglong(size));
    std::fflush(stdout);
    const int status = app.exec();
    plain->stop();
    digest->stop();
    return status;
}
