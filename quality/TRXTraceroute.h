#pragma once

#include "TRXHop.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <mutex>

// The single-TTL hop probe: sends one UDP datagram with a fixed TTL and takes
// the ICMP time-exceeded (or destination-unreachable) answer about that very
// datagram from the UDP socket's error queue (IP_RECVERR); the offender of the
// error is the hop. Runs on the calling thread and blocks it up to the
// attempts × the receive time-out. The shared instance lets one run at a time
// in the whole process.
class TRXTraceroute
{
public:
    using ProcessHandler = std::function<void(const TRXHop &hop, const QList<TRXHop> &hops)>;
    using CompletionHandler = std::function<void(bool success, const QList<TRXHop> *hops)>;

    static constexpr int DefaultPort = 33436;

    // Waits for the process-wide lock and configures the shared instance; the
    // caller must follow with exactly one tracerouteToHost(), which releases it.
    static TRXTraceroute &sharedTracerouteWithMaxTTL(int maxTTL, double timeout, int maxAttempts, int port);
    // A second shared instance without the lock.
    static TRXTraceroute &sharedTraceroute();

    TRXTraceroute() : TRXTraceroute(32, 20, 2, DefaultPort) {}
    TRXTraceroute(int maxTTL, int timeout, int maxAttempts, int port);

    // Runs one probe run on this thread; the completion has run when it returns.
    void tracerouteToHost(const QString &host, ProcessHandler process, CompletionHandler handler);
    void stopTrace();
    bool isRunning();

    // The next probe datagram (type 8, code 0, checksum, identifier,
    // sequence, the wall-clock time as "%0.06f"); advances the sequence.
    QByteArray packEchoPacket();
    QByteArray packEchoPacketAt(double wallClockSeconds);

    int maxTTL() const { return maxTTL_; }
    double readTimeout() const { return readTimeout_; }
    int maxAttempts() const { return maxAttempts_; }
    int udpPort() const { return udpPort_; }
    qint64 identifier() const { return identifier_; }
    qint64 nextSequenceNumber() const { return nextSequenceNumber_; }

    // Whether the system has a route to the address (no packet is sent).
    static bool isRouteAvailable(const QString &address);

private:
    void doTraceRoute(const QString &host);
    void finish(bool success, const QList<TRXHop> *hops);

    bool running_ = false;
    int udpPort_ = DefaultPort;
    int maxTTL_ = 32;
    int maxAttempts_ = 2;
    double readTimeout_ = 20;
    std::mutex runningSyn_;
    QList<TRXHop> hops_;
    std::mutex *sharedLock_ = nullptr;
    bool sharedLockHeld_ = false;
    qint64 identifier_ = 0;
    qint64 nextSequenceNumber_ = 0;
    CompletionHandler handler_;
    ProcessHandler processHandler_;
};
