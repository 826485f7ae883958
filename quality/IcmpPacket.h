#pragma once

#include <QByteArray>
#include <QtGlobal>

// ICMP echo messages as they travel on the wire: building requests, the
// Internet checksum, and finding the ICMP header in a received datagram.
// All multi-byte fields are in network byte order.
class IcmpPacket
{
public:
    static constexpr qsizetype NotFound = -1;
    static constexpr quint8 TypeEchoReply = 0;
    static constexpr quint8 TypeDestinationUnreachable = 3;
    static constexpr quint8 CodePortUnreachable = 3;
    static constexpr quint8 TypeEchoRequest = 8;
    static constexpr quint8 TypeTimeExceeded = 11;
    static constexpr int HeaderLength = 8;
    static constexpr int DefaultPayloadLength = 56;

    IcmpPacket() = delete;

    // RFC 1071: 16-bit words in memory order, a trailing odd byte padded with
    // zero, carries folded twice, one's complement. The result is meant to be
    // stored as it is (memcpy), which puts it in network order.
    static quint16 checksum(const void *data, size_t length);

    // "%28zd bottles of beer on the wall" with 99 - (sequence % 100).
    static QByteArray defaultPayload(quint16 sequence);
    // Type 8, code 0, checksum, identifier, sequence, then the payload.
    static QByteArray echoRequest(quint16 identifier, quint16 sequence, const QByteArray &payload);
    // The same request with the default payload cut or padded with spaces to
    // payloadLength bytes, written over `message` (resized; its storage is
    // kept, so a stream that reuses one message allocates nothing per echo).
    static void fillEchoRequest(QByteArray &message, quint16 identifier, quint16 sequence, int payloadLength);

    // The offset of the ICMP header in a datagram that starts with an IPv4
    // header (version 4, protocol 1, room for 8 ICMP bytes), or NotFound.
    static qsizetype icmpHeaderOffsetInPacket(const QByteArray &packet);
    // The same for a datagram that may or may not carry the IPv4 header:
    // without one the message itself starts at 0 when it has 8 bytes.
    static qsizetype icmpHeaderOffset(const QByteArray &packet, bool ipHeaderIncluded);

    static quint8 type(const QByteArray &packet, qsizetype offset);
    static quint8 code(const QByteArray &packet, qsizetype offset);
    static quint16 identifier(const QByteArray &packet, qsizetype offset);
    static quint16 sequence(const QByteArray &packet, qsizetype offset);
    // Whether the checksum of the message from offset to the end holds.
    static bool checksumHolds(const QByteArray &packet, qsizetype offset);

private:
    // The default payload's DefaultPayloadLength bytes at out.
    static void writeDefaultPayload(char *out, quint16 sequence);
};
