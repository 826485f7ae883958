// The echo engine's cost per echo on loopback, next to iputils ping's own
// figure for the same path (ping -c N -i 0.01 127.0.0.1), in one run.
#include "IcmpSocket.h"
#include "Vantor.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <netinet/in.h>

namespace {
// Receives the reply while the benchmark loop processes events; elapsed is in nanoseconds.
struct Waiter : VantorDelegate {
    bool answered = false;
    quint64 elapsed = 0;
    void vantorDidReceivePingResponsePacket(Vantor *, const QByteArray &, quint64 e) override
    {
        answered = true;
        elapsed = e;
    }
};

// Results gathered over the run for the comparison main prints at the end. A value of 0 means that
// its benchmark did not run or failed.
double engineMicrosecondsPerEcho = 0;
double engineRttMicroseconds = 0;
double engineBackToBackRttMicroseconds = 0;
double pingRttMicroseconds = 0;
double pingMicrosecondsPerEcho = 0;

// range(0): pause in milliseconds between echoes (0: back to back; 10: ping's pace).
void BM_EngineEchoLoopback(benchmark::State &state)
{
    const int pauseMs = int(state.range(0));
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address is passed as the raw bytes of the sockaddr_in, with the loopback address in
    // network byte order.
    auto pinger = Vantor::vantorWithHostAddress(QByteArray(reinterpret_cast<const char *>(&sin), sizeof sin));
    auto waiter = std::make_shared<Waiter>();
    pinger->setDelegate(waiter);
    pinger->start();
    // Without permission for an ICMP socket the case is skipped and its round-trip figure stays 0.
    if (!pinger->isRunning()) {
        state.SkipWithError("no ICMP socket (needs ping_group_range or CAP_NET_RAW)");
        return;
    }
    double rttSum = 0;
    qint64 echoes = 0;
    for (auto _ : state) {
        if (pauseMs > 0) {
            // The pause is kept out of the timing, so the measured time covers only sending and
            // handling the reply, at either pace.
            state.PauseTiming();
            QThread::msleep(pauseMs);
            state.ResumeTiming();
        }
        // Cleared before sending; the flag left from the previous echo would end the wait at once.
        waiter->answered = false;
        pinger->sendPingWithData();
        // Sleeps until an event arrives. Other events can wake it too, so the flag is checked
        // again each time.
        while (!waiter->answered)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        rttSum += double(waiter->elapsed) / 1000.0;
        ++echoes;
    }
    state.counters["rtt_us"] = rttSum / double(echoes);
    // The pace decides which result this is: the paced one is compared with ping's round trip, the
    // other only printed.
    if (pauseMs > 0)
        engineRttMicroseconds = rttSum / double(echoes);
    else
        engineBackToBackRttMicroseconds = rttSum / double(echoes);
    state.SetItemsProcessed(echoes);
}
BENCHMARK(BM_EngineEchoLoopback)->Arg(0)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
// 500 echoes 10 ms apart, the same count and interval as the ping run below.
BENCHMARK(BM_EngineEchoLoopback)->Arg(10)->Iterations(500)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_IputilsPingLoopback(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        QProcess ping;
        ping.start(QStringLiteral("ping"), {QStringLiteral("-q"), QStringLiteral("-c"), QString::number(count),
                                            QStringLiteral("-i"), QStringLiteral("0.01"), QStringLiteral("127.0.0.1")});
        // 500 echoes at 10 ms take about 5 seconds, far below this limit of two minutes.
        ping.waitForFinished(120000);
        const QString out = QString::fromLocal8Bit(ping.readAll());
        // Matches the minimum, average and maximum of ping's summary. The second is the average in
        // milliseconds: 0.020 becomes 20 us.
        const auto m = QRegularExpression(QStringLiteral("= ([0-9.]+)/([0-9.]+)/([0-9.]+)")).match(out);
        if (!m.hasMatch()) {
            state.SkipWithError("ping gave no summary");
            return;
        }
        pingRttMicroseconds = m.captured(2).toDouble() * 1000.0;
    }
    state.counters["rtt_us"] = pingRttMicroseconds;
}
BENCHMARK(BM_IputilsPingLoopback)->Arg(500)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

class Reporter : public benchmark::ConsoleReporter
{
public:
    // Takes the times per iteration from the finished runs before printing them as usual. Names
    // are compared by prefix because the library appends the iteration count and more; "/0" does
    // not match the "/10" case.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.benchmark_name().rfind("BM_EngineEchoLoopback/0", 0) == 0)
                engineMicrosecondsPerEcho = run.GetAdjustedRealTime();
            // This time is in milliseconds for a whole ping run, and 500 must equal the registered
            // Arg: 5,000 ms give 10,000 us per echo.
            if (run.benchmark_name().rfind("BM_IputilsPingLoopback", 0) == 0)
                pingMicrosecondsPerEcho = run.GetAdjustedRealTime() * 1000.0 / 500.0;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Both paced figures are needed, the ping one also as a divisor; if a filter or a failure left
    // either at 0, nothing is printed.
    if (engineRttMicroseconds > 0 && pingRttMicroseconds > 0) {
        std::printf("engine back to back: %.1f us per echo (send to handled reply), round trip %.1f us\n",
                    engineMicrosecondsPerEcho, engineBackToBackRttMicroseconds);
        std::printf("engine at ping's 10 ms pace: round trip %.1f us\n", engineRttMicroseconds);
        std::printf("iputils ping: round trip %.1f us (wall %.1f us per echo including its 10 ms interval)\n",
                    pingRttMicroseconds, pingMicrosecondsPerEcho);
        std::printf("ratio engine round trip / ping round trip (same pace): %.2f\n", engineRttMicroseconds / pingRttMicroseconds);
        // Sets the full back-to-back cost of an echo, including the event loop's handling, against
        // ping's bare round trip.
        std::printf("ratio engine time per echo / ping round trip: %.2f\n", engineMicrosecondsPerEcho / pingRttMicroseconds);
    }
    return 0;
}
