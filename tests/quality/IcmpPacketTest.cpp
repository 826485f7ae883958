/*
 * Checks how ICMP echo messages are built, checksummed and located, using byte arrays rather than
 * received traffic. The IcmpPacket tests start from echoRequest, in places behind a header from
 * ipv4Header, then damage, cut or rewrite the bytes and ask the checksum or offset functions for a
 * verdict. The last two tests pin the bytes of a TRXTraceroute probe, whose sequence number
 * advances with each packet, and its default settings.
 */
#include "IcmpPacket.h"
#include "TRXHop.h"
#include "TRXTraceroute.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace {
// Fills in just the version and length, the protocol and the source address 10.0.0.1. Total length
// and header checksum stay zero, so an offset lookup that began to check them would fail these
// tests.
QByteArray ipv4Header(int headerWords, int protocol, int version = 4)
{
    QByteArray header(headerWords * 4, '\0');
    // The high four bits hold the version, the low four the length in 32-bit words: version 4 with
    // 5 words gives 0x45.
    header[0] = char((version << 4) | headerWords);
    header[9] = char(protocol);
    header[12] = 10;
    header[15] = 1;
    return header;
}
} // namespace

TEST(IcmpPacket, ChecksumFollowsRfc1071)
{
    // A finished message sums to all ones; an odd trailing byte is the high byte of a padded word.
    const QByteArray request = IcmpPacket::echoRequest(0x1234, 7, QByteArray("abc"));
    EXPECT_EQ(IcmpPacket::checksum(request.constData(), size_t(request.size())), 0);
    // In memory order: {01 02} + {03 00 (padding)}; stored as computed.
    const unsigned char odd[] = {0x01, 0x02, 0x03};
    const quint16 sum = IcmpPacket::checksum(odd, 3);
    // On a little-endian host this is 0x0201 + 0x0003 = 0x0204, whose complement 0xFDFB is the
    // expected sum. Converting once more below keeps the expectation right on a big-endian host.
    const quint16 words = quint16(qFromLittleEndian<quint16>(odd) + 0x0003);
    EXPECT_EQ(sum, quint16(~(qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(&words)))));
    const QByteArray oddRequest = IcmpPacket::echoRequest(1, 2, QByteArray("xyz"));
    EXPECT_EQ(oddRequest.size() % 2, 1);
    EXPECT_TRUE(IcmpPacket::checksumHolds(oddRequest, 0));
}

// Replies are checked where they were received, behind an IPv4 header or
// not: any damaged byte, the checksum's own included, fails the check.
TEST(IcmpPacket, ChecksumHoldsOnlyForAnUndamagedMessage)
{
    const QByteArray even = IcmpPacket::echoRequest(0x1234, 7, IcmpPacket::defaultPayload(7));
    const QByteArray odd = IcmpPacket::echoRequest(0x4321, 8, QByteArray("xyz"));
    // Takes the message by value, so the intact original survives for the other rows. One flipped
    // bit moves the sum by 16 or 4096, which cannot cancel out in a 16-bit one's complement sum.
    const auto damaged = [](QByteArray message, qsizetype at) {
        message[at] = char(message[at] ^ 0x10);
        return message;
    };
    struct Case { QByteArray packet; qsizetype offset; bool holds; const char *what; };
    const Case cases[] = {
        {even, 0, true, "intact"},
        {odd, 0, true, "intact, odd length"},
        {ipv4Header(5, 1) + even, 20, true, "intact behind a header"},
        {ipv4Header(6, 1) + odd, 24, true, "intact, odd, behind a header with options"},
        {damaged(even, 2), 0, false, "checksum's first byte"},
        {damaged(even, 3), 0, false, "checksum's second byte"},
        {damaged(even, 5), 0, false, "identifier"},
        {damaged(even, 40), 0, false, "payload"},
        {damaged(odd, odd.size() - 1), 0, false, "odd trailing byte"},
        {ipv4Header(5, 1) + damaged(even, 63), 20, false, "last byte behind a header"},
        {QByteArray("\x08\x00", 2), 0, false, "too short to hold a checksum"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IcmpPacket::checksumHolds(c.packet, c.offset), c.holds) << c.what;
}

TEST(IcmpPacket, DefaultRequestIsSixtyFourBytesWithTheCountdownText)
{
    const QByteArray request = IcmpPacket::echoRequest(0xBEEF, 0, IcmpPacket::defaultPayload(0));
    ASSERT_EQ(request.size(), 64);
    EXPECT_EQ(quint8(request[0]), 8);
    EXPECT_EQ(quint8(request[1]), 0);
    EXPECT_EQ(qFromBigEndian<quint16>(request.constData() + 4), 0xBEEF);
    EXPECT_EQ(qFromBigEndian<quint16>(request.constData() + 6), 0);
    EXPECT_EQ(request.mid(8), QByteArray("                          99 bottles of beer on the wall"));
    EXPECT_TRUE(IcmpPacket::checksumHolds(request, 0));

    struct Case { quint16 sequence; const char *number; };
    // The number is 99 minus the sequence modulo 100, padded to two columns, so 99 gives " 0" and
    // 100 starts again at 99 without changing the payload length.
    for (const Case c : {Case{0, "99"}, Case{1, "98"}, Case{99, " 0"}, Case{100, "99"}, Case{101, "98"}}) {
        const QByteArray payload = IcmpPacket::defaultPayload(c.sequence);
        EXPECT_EQ(payload.size(), 56);
        EXPECT_EQ(payload.mid(26, 2), QByteArray(c.number)) << c.sequence;
        EXPECT_TRUE(payload.endsWith(" bottles of beer on the wall"));
    }
}

// A stream writes every request over one reused message: the bytes must be
// those of the request built from scratch, at any payload length and after a
// longer or shorter request was written there before.
TEST(IcmpPacket, RequestWrittenInPlaceMatchesTheBuiltOne)
{
    // Kept outside the loop so that each request lands on the remains of the previous one: 200
    // payload bytes shrink to 10 and 0, then grow to 27 and 1473.
    QByteArray reused;
    struct Case { quint16 identifier; quint16 sequence; int payloadLength; };
    const Case cases[] = {{0xBEEF, 0, 56}, {7, 9, 56},     {7, 90, 56},  {1, 99, 56},   {1, 100, 200},
                          {0xFFFF, 65535, 10}, {2, 5, 0}, {2, 5, 27},   {3, 42, 1473}, {3, 43, 57}};
    for (const Case &c : cases) {
        // The final true makes leftJustified cut as well as pad: 27 bytes keep the 26 spaces and
        // the first digit.
        const QByteArray expected = IcmpPacket::echoRequest(
            c.identifier, c.sequence, IcmpPacket::defaultPayload(c.sequence).leftJustified(c.payloadLength, ' ', true));
        IcmpPacket::fillEchoRequest(reused, c.identifier, c.sequence, c.payloadLength);
        EXPECT_EQ(reused.toHex(), expected.toHex()) << c.sequence << " with " << c.payloadLength << " payload bytes";
        EXPECT_TRUE(IcmpPacket::checksumHolds(reused, 0));
    }
}

TEST(IcmpPacket, HeaderOffsetNeedsVersionProtocolAndRoom)
{
    // An empty payload leaves the bare 8-byte ICMP header, so 20 + 8 = 28 bytes pass and 27 do
    // not. The 8-word row has 36 bytes in total but only 4 after its header.
    const QByteArray icmp = IcmpPacket::echoRequest(1, 1, {});
    struct Case { QByteArray packet; qsizetype expected; const char *what; };
    const Case cases[] = {
        {ipv4Header(5, 1) + icmp, 20, "plain header"},
        {ipv4Header(6, 1) + icmp, 24, "with options"},
        {(ipv4Header(5, 1) + icmp).left(27), IcmpPacket::NotFound, "27 bytes"},
        {ipv4Header(5, 17) + icmp, IcmpPacket::NotFound, "not ICMP"},
        {ipv4Header(5, 1, 6) + icmp, IcmpPacket::NotFound, "not version 4"},
        {ipv4Header(8, 1) + QByteArray(4, 'x'), IcmpPacket::NotFound, "header length leaves < 8 bytes"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IcmpPacket::icmpHeaderOffsetInPacket(c.packet), c.expected) << c.what;
    EXPECT_EQ(IcmpPacket::icmpHeaderOffset(icmp, false), 0);
    EXPECT_EQ(IcmpPacket::icmpHeaderOffset(icmp.left(7), false), IcmpPacket::NotFound);
}

TEST(TRXTraceroute, ProbeDatagramCarriesTheWallClockAndCounts)
{
    TRXTraceroute probe;
    const QByteArray first = probe.packEchoPacketAt(1700000000.123456);
    // The 16-bit words, with the odd last byte padded by zero, fold to 0xC491, whose complement is
    // 0x3B6E.
    EXPECT_EQ(first.toHex(' '), QByteArray("08 00 3b 6e 00 00 00 00 ") + QByteArray("1700000000.123456").toHex(' '));
    const QByteArray second = probe.packEchoPacketAt(1700000000.123456);
    // Same time, next sequence number: the sum grows by one, so the checksum drops by one.
    EXPECT_EQ(second.mid(2, 6).toHex(), QByteArray("3b6d00000001"));
    EXPECT_EQ(IcmpPacket::checksum(second.constData(), size_t(second.size())), 0);
    EXPECT_EQ(probe.nextSequenceNumber(), 2);
}

TEST(TRXTraceroute, ConstructionDefaultsAndHopDescription)
{
    TRXTraceroute probe;
    EXPECT_EQ(probe.maxTTL(), 32);
    EXPECT_EQ(probe.readTimeout(), 20);
    EXPECT_EQ(probe.maxAttempts(), 2);
    EXPECT_EQ(probe.udpPort(), 33436);
    EXPECT_EQ(TRXHop(QStringLiteral("10.0.0.1"), 2, 0.0123).description(),
              QStringLiteral("<TRXHop>\n[ttl]:2\n[hostAddress]:10.0.0.1\n[elapsedTime]:0.012300\n</TRXHop>"));
}
