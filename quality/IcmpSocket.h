#pragma once

#include <QString>
#include <QtGlobal>

struct sockaddr_in;

// An IPv4 socket for ICMP echo. Prefers the unprivileged ICMP datagram socket
// (allowed by the sysctl net.ipv4.ping_group_range): the kernel then picks the
// echo identifier (the socket's local port), filters replies by it and hands
// over the ICMP message without its IPv4 header. Where such sockets are not
// permitted it falls back to a raw ICMP socket when the process may open one
// (CAP_NET_RAW); raw sockets see every ICMP message of the host with the IPv4
// header in front, so their users choose and check the identifier themselves.
// The descriptor is non-blocking and closed with the object.
class IcmpSocket
{
public:
    enum class Kind { None, Datagram, Raw };
    enum class Mode { Automatic, DatagramOnly, RawOnly };

    IcmpSocket() = default;
    ~IcmpSocket();
    IcmpSocket(const IcmpSocket &) = delete;
    IcmpSocket &operator=(const IcmpSocket &) = delete;

    // On failure errorCode() holds the errno and errorText() says what to do.
    bool open(Mode mode = Mode::Automatic);
    void close();

    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    Kind kind() const { return kind_; }
    // Whether received datagrams start with the IPv4 header.
    bool ipHeaderIncluded() const { return kind_ == Kind::Raw; }
    // The identifier the kernel writes into requests of a datagram socket; 0 for raw sockets.
    quint16 kernelIdentifier() const { return kernelIdentifier_; }

    int errorCode() const { return errorCode_; }
    QString errorText() const { return errorText_; }

    // One datagram; the result and errno as of sendto().
    qint64 sendTo(const QByteArray &message, const sockaddr_in &destination) const;
    // One datagram into the buffer; the result and errno as of recvfrom().
    qint64 receive(char *buffer, size_t capacity) const;
    // Up to `capacity` waiting datagrams in one call, each into its own
    // `slotSize` bytes of the buffer, their lengths into `lengths`. Returns
    // how many came, or -1 and errno as of recvmmsg() (EAGAIN: none waiting).
    int receiveBatch(char *buffer, size_t slotSize, int capacity, qint64 *lengths) const;

    // The explanation given when neither kind of socket may be opened.
    static QString permissionText();

private:
    bool openDatagram();
    bool openRaw();

    int fd_ = -1;
    Kind kind_ = Kind::None;
    quint16 kernelIdentifier_ = 0;
    int errorCode_ = 0;
    QString errorText_;
};
