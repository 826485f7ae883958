// Load on the remote-access server: wrk requests the graph data of 20 targets
// in turn for 10 s while a writer thread keeps adding samples, once without
// and once with digest authentication. Prints requests per second and the
// 99th-percentile latency of each run.
//
// Run it inside a throw-away home so its settings touch nothing of the user's:
//   tests/support/run-isolated.sh build/bench/remote/bench_remote_wrk

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "MonotonicClock.h"
#include "RemoteSnapshotStore.h"
#include "SystemLog.h"
#include "VQWebServer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {
// One row of the printed table. wrk takes the last two as -t and -c and refuses fewer connections
// than threads, so keep connections at or above threads. The authentication flag decides both the
// server's setting and the Lua script wrk runs; the two have to agree.
struct Run {
    const char *name;
    bool authentication;
    int threads;
    int connections;
};

// Port 0 lets the system pick an unused port. The probe stops listening when it is destroyed on
// return, which leaves the number free for the server to bind.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// First captured group of the first match, or "?" when nothing matches, so a missing figure still
// prints as a cell. MultilineOption lets ^ match at each line of wrk's report instead of at its
// very start alone.
QString capture(const QString &text, const QString &pattern)
{
    const auto match = QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text);
    return match.hasMatch() ? match.captured(1) : QStringLiteral("?");
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    SystemLog::setEchoEnabled(false);

    // Looked up before the writer thread exists, so this early return has nothing to join.
    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    if (wrk.isEmpty()) {
        std::fprintf(stderr, "wrk is not installed (apt-get install wrk)\n");
        return 1;
    }
    // A plain number of seconds: it is put into wrk's -d option ("10" becomes -d10s) and also
    // converted with toInt() for the wait below.
    const QString seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("10");

    // Twenty bandwidth targets with a few minutes of samples already in them.
    constexpr int TargetCount = 20;
    auto store = std::make_shared<RemoteSnapshotStore>();
    RemoteSnapshot snapshot;
    QStringList paths;
    for (int i = 0; i < TargetCount; ++i) {
        // The index is padded to four digits, so target 7 gets
        // 00000007-1111-4222-8333-444455556666 and every target has its own path.
        const QString uuid = QStringLiteral("0000%1-1111-4222-8333-444455556666").arg(i, 4, 10, QLatin1Char('0'));
        const QVariantMap configuration{{QStringLiteral("TargetUuid"), uuid}, {QStringLiteral("TargetType"), QStringLiteral("upnp")}};
        snapshot.targets.push_back(RemoteTargetSnapshot::fromConfiguration(
            configuration, QStringLiteral("Target %1").arg(i), 0, QString(), true,
            std::make_shared<GraphDataArray>(qint64(GraphDataArray::Bandwidth)),
            std::make_shared<GraphDataArray>(qint64(GraphDataArray::Bandwidth)), nullptr));
        paths << QStringLiteral("/api/v1/latestGraphData/") + uuid;
    }
    std::atomic<bool> stop{false};
    // Adds one sample to both series of every target per round; a negative number of rounds means
    // until stop is set. The inbound counter grows by 150000 to 166000 a round: 150000, 301000,
    // 453000 after the first three, with outbound at a quarter of it: 37500, 75250, 113250.
    auto addSamples = [&](int rounds, int pauseMs) {
        quint64 counter = 0;
        quint64 previous = MonotonicClock::nowNanoseconds();
        for (int round = 0; rounds < 0 || round < rounds; ++round) {
            if (stop)
                return;
            const quint64 now = MonotonicClock::nowNanoseconds();
            // Two clock readings can be equal when there is no pause, so the interval is kept at 1
            // ns or more.
            const quint64 delta = std::max<quint64>(now - previous, 1);
            previous = now;
            counter += 150000 + quint64(round % 17) * 1000;
            for (const RemoteTargetSnapshot &target : snapshot.targets) {
                target.inDataArray->add(qint64(counter), true, &delta, &now, 1.0);
                target.outDataArray->add(qint64(counter / 4), true, &delta, &now, 1.0);
            }
            if (pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
    };
    // Runs to its end on this thread before the writer starts, so the snapshot is published with
    // samples in it and two threads never run this lambda at once.
    addSamples(120, 0);
    store->publish(snapshot);
    // Samples keep arriving for every target every 10 ms during the runs.
    std::thread writer(addSamples, -1, 10);

    // Chosen once, outside the loop, so the runs share one port setting.
    Configuration::set(Keys::RemotePort, qint64(freePort()));
    Configuration::set(Keys::RemoteAuthenticationUsername, QStringLiteral("bench"));
    Configuration::set(Keys::RemoteAuthenticationPassword, QStringLiteral("bench-password"));
    VQWebServer::Environment environment;
    environment.webRoot = QStringLiteral(CORVANE_WEB_FRONT_END_DIR);
    environment.bindAddress = QHostAddress::LocalHost;
    VQWebServer server(store, environment);

    const Run runs[] = {
        {"no authentication, 4 connections", false, 4, 4},
        {"no authentication, 64 connections", false, 4, 64},
        {"digest authentication, 4 connections", true, 4, 4},
    };
    std::printf("%-40s %12s %10s %10s %8s\n", "run", "requests/s", "p50", "p99", "non-2xx");
    int status = 0;
    for (const Run &run : runs) {
        // Set while the server is stopped: each pass starts it anew under its own setting and
        // stops it after the load.
        Configuration::set(Keys::RemoteAuthenticationEnabled, run.authentication);
        server.start();
        if (!server.started()) {
            std::fprintf(stderr, "the server did not start: %s\n", qPrintable(server.errorString().value_or(QString())));
            // Leaves the loop instead of returning, because the writer must still be joined;
            // destroying a joinable std::thread terminates the program.
            status = 1;
            break;
        }
        QString script = QStringLiteral(CORVANE_BENCH_REMOTE_DIR) +
                         (run.authentication ? QStringLiteral("/digest.lua") : QStringLiteral("/rotate.lua"));
        if (run.authentication && qEnvironmentVariableIsSet("CORVANE_BENCH_DIGEST_SCRIPT"))
            script = qEnvironmentVariable("CORVANE_BENCH_DIGEST_SCRIPT");
        // For the second run this gives -t4 -c64 -d10s. What follows "--" is not read by wrk
        // itself but handed to the script, which is how the target paths reach it.
        QStringList arguments{QStringLiteral("-t%1").arg(run.threads), QStringLiteral("-c%1").arg(run.connections),
                              QStringLiteral("-d%1s").arg(seconds), QStringLiteral("--latency"), QStringLiteral("-s"), script,
                              QStringLiteral("http://127.0.0.1:%1").arg(server.webServer().port()), QStringLiteral("--")};
        arguments += paths;
        QProcess load;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVANE_BENCH_DIR"), QStringLiteral(CORVANE_BENCH_REMOTE_DIR));
        // User and password have to match the ones set in the configuration above, or the digest
        // run would measure refused requests.
        env.insert(QStringLiteral("CORVANE_BENCH_USER"), QStringLiteral("bench"));
        env.insert(QStringLiteral("CORVANE_BENCH_THREADS"), QString::number(run.threads));
        env.insert(QStringLiteral("CORVANE_BENCH_PASSWORD"), QStringLiteral("bench-password"));
        load.setProcessEnvironment(env);
        load.start(wrk, arguments);
        // Allows 30 s beyond the run itself, 40000 ms for a 10 s run. This blocks without running
        // the main thread's event loop, so requests have to be answered on other threads.
        load.waitForFinished(seconds.toInt() * 1000 + 30000);
        const QString output = QString::fromLocal8Bit(load.readAllStandardOutput());
        server.stop();
        const QString rps = capture(output, QStringLiteral("^Requests/sec:\\s+([0-9.]+)"));
        // Latencies keep the unit wrk prints: a line "99%  2.31ms" yields "2.31ms".
        const QString p50 = capture(output, QStringLiteral("^\\s+50%\\s+(\\S+)"));
        const QString p99 = capture(output, QStringLiteral("^\\s+99%\\s+(\\S+)"));
        const QString bad = capture(output, QStringLiteral("Non-2xx or 3xx responses:\\s+(\\d+)"));
        // wrk prints the non-2xx line only when there were such responses, so a missing match is
        // shown as 0. A "?" in the other columns means wrk gave no usable report.
        std::printf("%-40s %12s %10s %10s %8s\n", run.name, qPrintable(rps), qPrintable(p50), qPrintable(p99),
                    qPrintable(bad == QLatin1String("?") ? QStringLiteral("0") : bad));
        if (qEnvironmentVariableIsSet("CORVANE_BENCH_VERBOSE"))
            std::printf("%s\n", qPrintable(output));
    }
    // The writer uses stop and the snapshot by reference, so it has to end before they go out of
    // scope. It sees the flag at its next round, after a pause of about 10 ms.
    stop = true;
    writer.join();
    return status;
}
