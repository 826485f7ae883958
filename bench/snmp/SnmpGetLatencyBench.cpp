// GET latency through Corvane's SNMP layer against Net-SNMP's own snmpget
// tool, both asking the same agent on 127.0.0.1 for sysUpTime.0 (v2c).
#include "Snmp.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {
// Shared by the whole run: startAgent() creates the folder and the process and fills in host, the
// benchmarks read host, and main() deletes both objects at the end. Nothing may use host before
// startAgent() has run.
QTemporaryDir *folder = nullptr;
QProcess *agent = nullptr;
QString host;

void startAgent()
{
    folder = new QTemporaryDir;
    QUdpSocket socket;
    // Port 0 lets the system pick a free port. The socket has to be closed again before snmpd
    // starts, since snmpd binds that same port itself.
    socket.bind(QHostAddress::LocalHost, 0);
    const quint16 port = socket.localPort();
    socket.close();
    host = QStringLiteral("127.0.0.1:%1").arg(port);
    QFile conf(folder->filePath(QStringLiteral("snmpd.conf")));
    conf.open(QIODevice::WriteOnly);
    conf.write("rocommunity public 127.0.0.1\n");
    conf.close();
    agent = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SNMP_PERSISTENT_DIR"), folder->path());
    environment.insert(QStringLiteral("MIBS"), QString());
    agent->setProcessEnvironment(environment);
    agent->setProcessChannelMode(QProcess::MergedChannels);
    agent->setStandardOutputFile(folder->filePath(QStringLiteral("snmpd.log")));
    // -f keeps snmpd in the foreground, so this QProcess stays the daemon's own handle and
    // terminate() in main() reaches it. -C with -c limits configuration to the file written above,
    // and -Lo logs to standard output, which ends up in snmpd.log.
    agent->start(QStringLiteral("snmpd"),
                 {QStringLiteral("-f"), QStringLiteral("-Lo"), QStringLiteral("-C"), QStringLiteral("-c"),
                  conf.fileName(), QStringLiteral("-p"), folder->filePath(QStringLiteral("pid")),
                  QStringLiteral("udp:") + host});
    QElapsedTimer timer;
    timer.start();
    // Readiness is read from the log: the file is reopened every 50 ms until the version banner
    // shows up. After 10 seconds the wait ends either way.
    for (;;) {
        QFile log(folder->filePath(QStringLiteral("snmpd.log")));
        if ((log.open(QIODevice::ReadOnly) && log.readAll().contains("NET-SNMP version")) || timer.elapsed() > 10000)
            break;
        QThread::msleep(50);
    }
}

// Sorts the caller's samples in place and picks percentiles by index. With 2000 samples p50 is
// element 1000 and p99 element 1980; with 200 they are 100 and 198. An empty vector sets no
// counters.
void report(benchmark::State &state, std::vector<double> &micros)
{
    std::sort(micros.begin(), micros.end());
    if (micros.empty())
        return;
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, size_t(double(micros.size()) * 0.99))];
}

void BM_GetThroughSnmpLayer(benchmark::State &state)
{
    Snmp snmp;
    snmp.initWithSnmpVersion(Snmp::V2c, host, QStringLiteral("public"), 0, 0, 0, {}, {}, {}, 2);
    // The session is opened once, outside the loop, so the samples hold the request and its answer
    // but no setup.
    snmp.initialseSnmpSession();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto records = snmp.get({QStringLiteral("SNMPv2-MIB::sysUpTime.0")}, false);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(records);
        // A null result and an empty one both count as failure. The check comes after the end time
        // is taken, so it adds nothing to the sample.
        if (!records || records->isEmpty())
            state.SkipWithError("GET failed");
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    report(state, micros);
}
BENCHMARK(BM_GetThroughSnmpLayer)->Iterations(2000);

void BM_GetWithSnmpgetTool(benchmark::State &state)
{
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // A new process for each sample: the figure includes starting snmpget, its own setup and
        // its exit, unlike the other benchmark, which reuses one session.
        QProcess tool;
        tool.start(QStringLiteral("snmpget"), {QStringLiteral("-v2c"), QStringLiteral("-c"), QStringLiteral("public"),
                                               QStringLiteral("-On"), host, QStringLiteral(".1.3.6.1.2.1.1.3.0")});
        tool.waitForFinished(10000);
        const auto end = std::chrono::steady_clock::now();
        if (tool.exitCode() != 0)
            state.SkipWithError("snmpget failed");
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    report(state, micros);
}
BENCHMARK(BM_GetWithSnmpgetTool)->Iterations(200);
} // namespace

int main(int argc, char **argv)
{
    // Never touch the user's own settings: a scratch settings folder unless
    // the caller gave one.
    QTemporaryDir scratch;
    // Set before the application object and any benchmark exist, so that settings paths looked up
    // later resolve inside the scratch folder.
    if (qEnvironmentVariableIsEmpty("CORVANE_TEST_TMP")) {
        qputenv("XDG_CONFIG_HOME", QDir(scratch.path()).filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", QDir(scratch.path()).filePath("data").toUtf8());
    }
    QCoreApplication app(argc, argv);
    startAgent();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The agent must have stopped before its folder goes, because its configuration, log and
    // persistent data live there.
    agent->terminate();
    agent->waitForFinished();
    delete agent;
    delete folder;
    return 0;
}
