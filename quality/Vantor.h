#pragma once

#include "IcmpSocket.h"
#include "VantorDelegate.h"

#include <QByteArray>
#include <QString>
#include <memory>

class QObject;
class QSocketNotifier;

// Sends ICMP echo requests to one IPv4 host and reports each reply with its
// round trip in monotonic nanoseconds. Event driven: a host name is resolved
// on the main thread's event loop (and the pinger is then served there); a
// pinger made with an address is served by the event loop of the thread that
// calls start(). It owns no thread or timer and is used from that one thread.
class Vantor : public std::enable_shared_from_this<Vantor>
{
public:
    static std::shared_ptr<Vantor> vantorWithHostName(const QString &hostName);
    // sockaddr_in bytes.
    static std::shared_ptr<Vantor> vantorWithHostAddress(const QByteArray &hostAddress);
    // Exactly one of the two must be given.
    Vantor(const QString &hostName, const QByteArray &hostAddress);
    ~Vantor();
    Vantor(const Vantor &) = delete;
    Vantor &operator=(const Vantor &) = delete;

    void setDelegate(std::weak_ptr<VantorDelegate> delegate) { delegate_ = std::move(delegate); }
    // Which ICMP socket start() opens (automatic: datagram, else raw).
    void setSocketMode(IcmpSocket::Mode mode) { socketMode_ = mode; }

    void start();
    // An empty payload means the default 56-byte text.
    void sendPingWithData(const QByteArray &data = {});
    void stop();

    QString hostName() const { return hostName_; }
    QByteArray hostAddress() const { return hostAddress_; }
    quint16 identifier() const { return identifier_; }
    quint16 nextSequenceNumber() const { return nextSequenceNumber_; }
    quint64 pingStartTimeNano() const { return pingStartTimeNano_; }
    quint64 pongReceivedTimeNano() const { return pongReceivedTimeNano_; }
    bool isRunning() const { return socket_ != nullptr; }
    bool isResolving() const { return resolveContext_ != nullptr; }

    static qsizetype icmpHeaderOffsetInPacket(const QByteArray &packet);
    // The ICMP message inside a datagram that starts with an IPv4 header, or an empty array.
    static QByteArray icmpInPacket(const QByteArray &packet);
    // Whether a received datagram is a reply to one of this pinger's requests.
    bool isValidPingResponsePacket(const QByteArray &packet) const;

private:
    void openSocket();
    void readCallback();
    void resolutionDone(const QList<QByteArray> &addresses, int lookupError, const QString &lookupErrorText);
    void failWithError(const QualityError &error);
    std::shared_ptr<VantorDelegate> delegate() const { return delegate_.lock(); }

    QString hostName_;
    QByteArray hostAddress_;
    quint16 identifier_ = 0;
    quint16 nextSequenceNumber_ = 0;
    std::weak_ptr<VantorDelegate> delegate_;
    quint64 pingStartTimeNano_ = 0;
    quint64 pongReceivedTimeNano_ = 0;
    IcmpSocket::Mode socketMode_ = IcmpSocket::Mode::Automatic;
    QObject *resolveContext_ = nullptr;
    std::unique_ptr<IcmpSocket> socket_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
