/*
 * Builds ICMP echo requests and picks received datagrams apart, with static functions over byte
 * buffers that share no state. Both request builders fill in the header with a zero checksum, put
 * the payload behind it and only then sum the whole message. On the receiving side a caller first
 * finds the header's offset, rules out NotFound, and hands that offset to the field readers, which
 * rely on it for their bounds.
 */
#include "IcmpPacket.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace {
// The 16-bit words of the bytes in memory order, added to sum; a trailing odd
// byte is the first byte of a word whose second byte is zero.
quint32 addWords(quint32 sum, const unsigned char *bytes, size_t length)
{
    size_t i = 0;
    for (; i + 1 < length; i += 2) {
        quint16 word;
        // Copied rather than read through a cast pointer, since the bytes need not be aligned for
        // a 16-bit read.
        std::memcpy(&word, bytes + i, 2);
        sum += word;
    }
    if (i < length) {
        unsigned char last[2] = {bytes[i], 0};
        quint16 word;
        std::memcpy(&word, last, 2);
        sum += word;
    }
    return sum;
}

quint16 folded(quint32 sum)
{
    // The first fold can itself carry, hence the second: 0x1ffff becomes 0x10000, then 0x10001,
    // whose low half 0x0001 is inverted to 0xfffe.
    sum = (sum >> 16) + (sum & 0xffff);
    sum += (sum >> 16);
    return quint16(~sum & 0xffff);
}
} // namespace

// "%28d bottles of beer on the wall" for a count of 99 down to 0, by sequence.
void IcmpPacket::writeDefaultPayload(char *out, quint16 sequence)
{
    static constexpr char Tail[] = " bottles of beer on the wall";
    constexpr int NumberWidth = 28;
    // sizeof counts the tail's terminating zero, which is not sent: 28 + 29 - 1 = 56.
    static_assert(NumberWidth + sizeof Tail - 1 == DefaultPayloadLength);
    std::memset(out, ' ', NumberWidth);
    // Sequence 0 gives 99, 95 gives 4 with the tens column left blank, 99 gives 0, and 100 starts
    // again at 99.
    const int count = 99 - sequence % 100;
    out[NumberWidth - 1] = char('0' + count % 10);
    if (count >= 10)
        out[NumberWidth - 2] = char('0' + count / 10);
    std::memcpy(out + NumberWidth, Tail, sizeof Tail - 1);
}

quint16 IcmpPacket::checksum(const void *data, size_t length)
{
    return folded(addWords(0, static_cast<const unsigned char *>(data), length));
}

QByteArray IcmpPacket::defaultPayload(quint16 sequence)
{
    QByteArray payload(DefaultPayloadLength, '\0');
    writeDefaultPayload(payload.data(), sequence);
    return payload;
}

QByteArray IcmpPacket::echoRequest(quint16 identifier, quint16 sequence, const QByteArray &payload)
{
    QByteArray message(HeaderLength, '\0');
    message[0] = char(TypeEchoRequest);
    message[1] = 0;
    qToBigEndian<quint16>(identifier, message.data() + 4);
    qToBigEndian<quint16>(sequence, message.data() + 6);
    message.append(payload);
    // The checksum bytes are still zero from the fill here, as the sum requires.
    const quint16 sum = checksum(message.constData(), size_t(message.size()));
    std::memcpy(message.data() + 2, &sum, 2);
    return message;
}

void IcmpPacket::fillEchoRequest(QByteArray &message, quint16 identifier, quint16 sequence, int payloadLength)
{
    // A negative length counts as zero and leaves a bare header.
    payloadLength = std::max(payloadLength, 0);
    if (message.size() != HeaderLength + payloadLength)
        message.resize(HeaderLength + payloadLength);
    char *const out = message.data();
    out[0] = char(TypeEchoRequest);
    out[1] = 0;
    // A reused message still holds the last echo's checksum, which would otherwise be counted into
    // the new sum.
    out[2] = out[3] = 0;
    qToBigEndian<quint16>(identifier, out + 4);
    qToBigEndian<quint16>(sequence, out + 6);
    // The default payload, cut to the length asked for or followed by spaces.
    char payload[DefaultPayloadLength];
    writeDefaultPayload(payload, sequence);
    // A length of 10 copies 10 bytes; 100 copies all 56 and leaves 44 to fill with spaces.
    const int copied = std::min(payloadLength, int(DefaultPayloadLength));
    std::memcpy(out + HeaderLength, payload, size_t(copied));
    if (payloadLength > copied)
        std::memset(out + HeaderLength + copied, ' ', size_t(payloadLength - copied));
    const quint16 sum = checksum(out, size_t(message.size()));
    std::memcpy(out + 2, &sum, 2);
}

qsizetype IcmpPacket::icmpHeaderOffsetInPacket(const QByteArray &packet)
{
    // 20 bytes is the shortest IPv4 header, so bytes 0 and 9 can be read below.
    if (packet.size() < 20 + HeaderLength)
        return NotFound;
    const auto versionAndLength = quint8(packet[0]);
    if ((versionAndLength >> 4) != 4 || quint8(packet[9]) != 1)
        return NotFound;
    // The low four bits count 32-bit words: 0x45 gives 20, while 0x46 (with options) gives 24, so
    // the size is checked again for the longer header.
    const qsizetype offset = qsizetype(versionAndLength & 0x0f) * 4;
    if (packet.size() < offset + HeaderLength)
        return NotFound;
    return offset;
}

qsizetype IcmpPacket::icmpHeaderOffset(const QByteArray &packet, bool ipHeaderIncluded)
{
    if (ipHeaderIncluded)
        return icmpHeaderOffsetInPacket(packet);
    return packet.size() >= HeaderLength ? 0 : NotFound;
}

quint8 IcmpPacket::type(const QByteArray &packet, qsizetype offset) { return quint8(packet[offset]); }

quint8 IcmpPacket::code(const QByteArray &packet, qsizetype offset) { return quint8(packet[offset + 1]); }

quint16 IcmpPacket::identifier(const QByteArray &packet, qsizetype offset)
{
    return qFromBigEndian<quint16>(packet.constData() + offset + 4);
}

quint16 IcmpPacket::sequence(const QByteArray &packet, qsizetype offset)
{
    return qFromBigEndian<quint16>(packet.constData() + offset + 6);
}

bool IcmpPacket::checksumHolds(const QByteArray &packet, qsizetype offset)
{
    // Shorter messages have no whole checksum field, and the unsigned length - 4 below would wrap
    // round.
    if (offset < 0 || packet.size() - offset < 4)
        return false;
    // The sum of the message with its checksum field taken as zero, read in
    // place (the field is word-aligned, so the words around it are summed as
    // they are).
    const auto *message = reinterpret_cast<const unsigned char *>(packet.constData()) + offset;
    const size_t length = size_t(packet.size() - offset);
    quint16 received;
    std::memcpy(&received, message + 2, 2);
    // Both sides are in memory order, so they compare without a byte swap.
    return folded(addWords(addWords(0, message, 2), message + 4, length - 4)) == received;
}
