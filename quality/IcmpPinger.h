#pragma once

#include "IcmpPingerDelegate.h"
#include "IcmpSocket.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

// A continuous ICMP echo stream to one IPv4 host: one request every ping
// period, replies matched by identifier and sequence number, round trips on
// the monotonic clock, and a time-out report for every request left without
// a reply. Every stream of the process runs on one shared thread, which
// waits on all the streams' sockets and next moments at once, and every callback
// comes from that thread: a callback returns quickly, as the other streams
// wait for it. After stop() returns no further callback starts (stop() from
// inside a callback ends the stream once that callback returns).
class IcmpPinger
{
public:
    using SetupCompletion = std::function<void(bool success, std::optional<QualityError> error)>;

    IcmpPinger();
    ~IcmpPinger();
    IcmpPinger(const IcmpPinger &) = delete;
    IcmpPinger &operator=(const IcmpPinger &) = delete;

    void setDelegate(std::weak_ptr<IcmpPingerDelegate> delegate);
    void setTimeout(double seconds);
    double timeout() const;
    void setPingPeriod(double seconds);
    double pingPeriod() const;
    void setHost(const QString &host);
    QString host() const;
    void setSocketMode(IcmpSocket::Mode mode);
    // Payload bytes after the 8-byte header (default 56).
    void setPayloadSize(int bytes);

    // Resolves the host and opens the socket on the calling thread (so the
    // socket belongs to that thread's network namespace), then calls the
    // completion once, before returning.
    void setup(SetupCompletion completion);
    // Starts the stream; a no-op while it runs. Before a successful set-up it
    // only records the wish, and the stream begins when the set-up succeeds.
    void startPinging();
    void stop();
    bool isStopped() const;

    // The identifier written into (datagram socket: stamped by the kernel on) the requests.
    quint16 identifier() const;
    IcmpSocket::Kind socketKind() const;

private:
    struct Core;
    std::shared_ptr<Core> core_;
};
