/*
 * Runs the ping classes against loopback addresses and checks what their delegates, callbacks and
 * owners are told. Tests that need real echoes first call REQUIRE_ICMP, which skips them where no
 * ICMP socket can be opened; the others work on hand-made packets, failing sends or a monitor with
 * no address. The usual path is to attach a recorder, start the pinger, wait with a time limit for
 * replies, stop it and then compare counts, sequence numbers and times. Recorders that are filled
 * from another thread guard their fields with a mutex, which the test must also take while a
 * stream is running.
 */
#include "ConnectionQuality.h"
#include "IcmpPacket.h"
#include "IcmpPinger.h"
#include "LogCapture.h"
#include "PlainPing.h"
#include "ProcessThreads.h"
#include "RecordingOwner.h"
#include "Vantor.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtEndian>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <set>
#include <unistd.h>

namespace {
// Returns the raw bytes of a sockaddr_in, the form in which Vantor takes and reports addresses.
// The structure is zeroed first, so the port and padding are zero and two results compare equal
// byte for byte.
QByteArray loopbackAddress()
{
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return QByteArray(reinterpret_cast<const char *>(&sin), sizeof sin);
}

// Puts a minimal 20-byte IPv4 header in front of the message: 0x45 is version 4 with five 32-bit
// words, and protocol 1 is ICMP.
QByteArray ipv4Packet(const QByteArray &icmp)
{
    QByteArray header(20, '\0');
    header[0] = char(0x45);
    header[9] = 1;
    return header + icmp;
}

// Turns a request into a reply by changing its type, 0 being an echo reply. The checksum covers
// the type, so it has to be computed again, and its own two bytes must be zero while that happens
// or the old value would be added in.
QByteArray reply(quint16 identifier, quint16 sequence, quint8 type = 0)
{
    QByteArray message = IcmpPacket::echoRequest(identifier, sequence, IcmpPacket::defaultPayload(sequence));
    message[0] = char(type);
    message[2] = 0;
    message[3] = 0;
    const quint16 sum = IcmpPacket::checksum(message.constData(), size_t(message.size()));
    // Copied in memory order without a byte swap, because checksum() returns the value ready to be
    // stored.
    memcpy(message.data() + 2, &sum, 2);
    return message;
}

// Keeps the arguments of each callback in the order they came. The lists have no lock, so the
// callbacks must arrive on the thread that reads them.
struct RecordingDelegate : VantorDelegate {
    QList<QByteArray> sent;
    QList<QualityError> sendErrors;
    QList<quint64> replies;
    QList<QualityError> failures;
    bool started = false;
    void vantorDidStartWithAddress(Vantor *, const QByteArray &) override { started = true; }
    void vantorDidSendPacket(Vantor *, const QByteArray &packet) override { sent.append(packet); }
    void vantorDidFailToSendPacket(Vantor *, const QByteArray &, const QualityError &e) override { sendErrors.append(e); }
    void vantorDidReceivePingResponsePacket(Vantor *, const QByteArray &, quint64 elapsed) override { replies.append(elapsed); }
    void vantorDidFailWithError(Vantor *, const QualityError &e) override { failures.append(e); }
};

// Loopback echo works as root (raw socket) or where ping_group_range admits us.
bool icmpAvailable(QString *why)
{
    // Opening the socket is the whole probe: nothing is sent, and the local object is destroyed on
    // return. On failure its error text becomes the reason shown for the skipped test.
    IcmpSocket socket;
    if (socket.open())
        return true;
    *why = socket.errorText();
    return false;
}
} // namespace

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would carry on.
#define REQUIRE_ICMP()                                                                                                 \
    do {                                                                                                               \
        QString why;                                                                                                   \
        if (!icmpAvailable(&why))                                                                                      \
            GTEST_SKIP() << "ICMP echo is not permitted here: " << why.toStdString();                                  \
    } while (0)

TEST(Vantor, SequenceAdvancesOnFailedSendsAndBoundsReplies)
{
    // The pinger is never started, so it has no open socket and each send fails with EBADF. The
    // three attempts still use up sequence numbers 0, 1 and 2, which is what the reply checks
    // below build on.
    auto pinger = Vantor::vantorWithHostAddress(loopbackAddress());
    auto delegate = std::make_shared<RecordingDelegate>();
    pinger->setDelegate(delegate);
    for (int i = 0; i < 3; ++i)
        pinger->sendPingWithData();
    ASSERT_EQ(delegate->sendErrors.size(), 3);
    EXPECT_EQ(delegate->sendErrors[0].domain(), QualityError::PosixDomain);
    EXPECT_EQ(delegate->sendErrors[0].code(), EBADF);
    EXPECT_EQ(pinger->nextSequenceNumber(), 3);

    const quint16 id = pinger->identifier();
    // Sequence 1 has been used, so this packet would be accepted if it were intact. Byte 30 is the
    // third payload byte, after 20 bytes of IPv4 and 8 of ICMP header, so only the checksum can
    // reveal the change.
    QByteArray badChecksum = ipv4Packet(reply(id, 1));
    badChecksum[20 + 10] = char(badChecksum[20 + 10] ^ 0x55);
    QByteArray shortHeader = ipv4Packet(reply(id, 1));
    shortHeader[0] = char(0x4f); // a 60-byte header: 64 bytes leave fewer than 8 for the ICMP header
    // The full packet is 84 bytes. Cut to 64 it is still longer than the 28-byte minimum, so it
    // can be refused only by using the length stated in the header: 64 - 60 leaves 4 bytes.
    shortHeader = shortHeader.left(64);
    struct Case { QByteArray packet; bool valid; const char *what; };
    // Any number already used is accepted, not just the latest: with 3 as the next number, 0 and 2
    // pass and 3 does not. Each refused row has one defect, so a failure points to the check
    // concerned.
    const Case cases[] = {
        {ipv4Packet(reply(id, 2)), true, "reply to the latest request"},
        {ipv4Packet(reply(id, 0)), true, "reply to the first request"},
        {ipv4Packet(reply(id, 3)), false, "sequence not yet sent"},
        {ipv4Packet(reply(quint16(id + 1), 1)), false, "other identifier"},
        {badChecksum, false, "wrong checksum"},
        {ipv4Packet(reply(id, 1, 3)), false, "ICMP error message"},
        {ipv4Packet(reply(id, 1)).left(27), false, "27 bytes"},
        {shortHeader, false, "header length leaves too few bytes"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pinger->isValidPingResponsePacket(c.packet), c.valid) << c.what;
}

TEST(Vantor, SequenceWrapsAfter65536Requests)
{
    // Again not started, which makes 65536 attempts cheap: a failed send advances the 16-bit
    // counter just as a successful one does.
    auto pinger = Vantor::vantorWithHostAddress(loopbackAddress());
    for (int i = 0; i < 65536; ++i)
        pinger->sendPingWithData();
    // The last request carried 65535 and the counter is back at 0. Replies are accepted only below
    // the next number, so right after the wrap none qualifies, not even one to the request just
    // made.
    EXPECT_EQ(pinger->nextSequenceNumber(), 0);
    EXPECT_FALSE(pinger->isValidPingResponsePacket(ipv4Packet(reply(pinger->identifier(), 0))));
    EXPECT_FALSE(pinger->isValidPingResponsePacket(ipv4Packet(reply(pinger->identifier(), 65535))));
}

TEST(Vantor, SendsTheExactRequestAndTimesTheReply)
{
    REQUIRE_ICMP();
    // REQUIRE_ICMP is not enough here, since it also passes where ping_group_range allows
    // unprivileged echo sockets, while the SOCK_RAW socket below needs more rights.
    if (geteuid() != 0)
        GTEST_SKIP() << "capturing the request on the wire needs a raw socket (root)";
    // Opened before the pinger sends, so that the request is queued here even if it crosses the
    // interface before the first poll.
    const int capture = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    ASSERT_GE(capture, 0);

    auto pinger = Vantor::vantorWithHostAddress(loopbackAddress());
    auto delegate = std::make_shared<RecordingDelegate>();
    pinger->setDelegate(delegate);
    pinger->start();
    // An address needs no lookup, so the start must have been reported by the time start()
    // returns; the host name test below has to wait for it.
    ASSERT_TRUE(delegate->started);
    ASSERT_TRUE(pinger->isRunning());
    pinger->sendPingWithData();
    ASSERT_EQ(delegate->sent.size(), 1);
    const QByteArray expected = IcmpPacket::echoRequest(pinger->identifier(), 0, IcmpPacket::defaultPayload(0));
    EXPECT_EQ(delegate->sent[0], expected);

    // The request as it crossed the loopback interface.
    QByteArray onWire;
    // Gives up after 50 rounds of at most 100 ms, about five seconds. Unrelated packets use up a
    // round as well.
    for (int i = 0; i < 50 && onWire.isEmpty(); ++i) {
        pollfd pfd{capture, POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0)
            continue;
        char buffer[2048];
        const ssize_t n = ::recv(capture, buffer, sizeof buffer, 0);
        const QByteArray packet(buffer, int(n));
        // A raw IPv4 socket delivers the IP header too, so the ICMP part has to be located first.
        // The offset is tested before type() and identifier() use it.
        const qsizetype offset = IcmpPacket::icmpHeaderOffsetInPacket(packet);
        // The capture also sees the echo reply and other programs' pings. Type 8 keeps requests
        // only, and the identifier picks out this pinger's own.
        if (offset != IcmpPacket::NotFound && IcmpPacket::type(packet, offset) == 8
            && IcmpPacket::identifier(packet, offset) == pinger->identifier())
            onWire = packet.mid(offset);
    }
    ::close(capture);
    EXPECT_EQ(onWire, expected);

    ASSERT_TRUE(TestSupport::waitUntil([&] { return !delegate->replies.isEmpty(); }, 3000));
    // Times are in nanoseconds: the reply must take more than zero and less than 1000000000, one
    // second. The reported value must also be exactly the difference between the pinger's two
    // stored times.
    EXPECT_GT(delegate->replies[0], 0u);
    EXPECT_LT(delegate->replies[0], 1000000000u);
    EXPECT_EQ(delegate->replies[0], pinger->pongReceivedTimeNano() - pinger->pingStartTimeNano());
    pinger->stop();
    EXPECT_FALSE(pinger->isRunning());
    EXPECT_EQ(pinger->hostAddress(), loopbackAddress()) << "a pinger made with an address keeps it";
}

TEST(Vantor, StopForgetsAResolvedAddress)
{
    REQUIRE_ICMP();
    // The numeric address is passed as a host name, so it takes the resolving path and needs no
    // name server. The address found that way is dropped by stop(), whereas one given by the
    // caller is kept, as the previous test checks.
    auto pinger = Vantor::vantorWithHostName(QStringLiteral("127.0.0.1"));
    auto delegate = std::make_shared<RecordingDelegate>();
    pinger->setDelegate(delegate);
    pinger->start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate->started; }, 3000));
    EXPECT_FALSE(pinger->hostAddress().isEmpty());
    pinger->stop();
    EXPECT_TRUE(pinger->hostAddress().isEmpty());
}

TEST(PlainPing, LoopbackAnswersInMillisecondsAndStopSilences)
{
    REQUIRE_ICMP();
    auto plain = PlainPing::create();
    int calls = 0;
    std::optional<double> latency;
    std::optional<QualityError> error;
    // The callback writes to locals of this test through references, so it must not run once the
    // test has returned.
    plain->ping(QStringLiteral("127.0.0.1"), 2.0, [&](std::optional<double> ms, std::optional<QualityError> e) {
        ++calls;
        latency = ms;
        error = e;
    });
    EXPECT_TRUE(plain->isPinging());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return calls > 0; }, 5000));
    // Waits a little longer after the first call, so that a second report for the same ping would
    // be counted.
    TestSupport::spin(100);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(latency);
    EXPECT_FALSE(error);
    EXPECT_GT(*latency, 0.0);
    EXPECT_LT(*latency, 1000.0);
    EXPECT_FALSE(plain->isPinging());

    int stoppedCalls = 0;
    plain->ping(QStringLiteral("127.0.0.1"), 0.3, [&](std::optional<double>, std::optional<QualityError>) { ++stoppedCalls; });
    plain->stopPing();
    EXPECT_FALSE(plain->isPinging());
    // Waits 600 ms, twice the 0.3 second timeout, so both a late reply and the timeout itself
    // would have had time to reach the callback.
    TestSupport::spin(600);
    EXPECT_EQ(stoppedCalls, 0);

    auto adapter = VantorAdapter::create();
    adapter->startPing(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(adapter->timeoutDuration(), 3.0);
    adapter->stopPinging();
}

TEST(IcmpPinger, StreamAnswersEveryRequestAtItsPace)
{
    REQUIRE_ICMP();
    // The test thread sleeps instead of running an event loop while it waits, so these callbacks
    // come from another thread and each takes the mutex.
    struct Counter : IcmpPingerDelegate {
        QMutex mutex;
        int sent = 0, replies = 0, timeouts = 0;
        QList<quint16> sequences;
        double maxRtt = 0;
        void pingDidSendPing(IcmpPinger *, const IcmpPingSummary &) override { QMutexLocker l(&mutex); ++sent; }
        void pingDidReceiveReply(IcmpPinger *, const IcmpPingSummary &s) override
        {
            QMutexLocker l(&mutex);
            ++replies;
            sequences.append(s.sequenceNumber);
            maxRtt = std::max(maxRtt, s.rtt);
        }
        void pingDidTimeout(IcmpPinger *, const IcmpPingSummary &) override { QMutexLocker l(&mutex); ++timeouts; }
    };
    auto counter = std::make_shared<Counter>();
    IcmpPinger pinger;
    pinger.setDelegate(counter);
    pinger.setTimeout(0.5);
    pinger.setPingPeriod(0.05);
    pinger.setHost(QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(pinger.isStopped());
    pinger.startPinging(); // before the set-up: starts once it succeeds
    bool ok = false;
    // The result is read on the very next line, so the completion callback has to run before
    // setup() returns.
    pinger.setup([&](bool success, std::optional<QualityError>) { ok = success; });
    ASSERT_TRUE(ok);
    EXPECT_FALSE(pinger.isStopped());
    // One echo every 50 ms: wait for 20 replies, however slowly a loaded
    // machine delivers them.
    QElapsedTimer streaming;
    streaming.start();
    // Locks for each reading only. Holding the mutex across the waiting loop would block the
    // callbacks it waits for.
    const auto replies = [&] {
        QMutexLocker l(&counter->mutex);
        return counter->replies;
    };
    while (replies() < 20 && streaming.elapsed() < 20000)
        QThread::msleep(20);
    pinger.stop();
    // Read after stop(), so the interval covers the last possible send and the limit below cannot
    // come out too low.
    const qint64 elapsedMs = streaming.elapsed();
    EXPECT_TRUE(pinger.isStopped());
    QMutexLocker l(&counter->mutex);
    ASSERT_GE(counter->replies, 20) << "timed out waiting for 20 echo replies";
    // At one request every 50 ms, 1000 ms allow 20 requests. The extra 2 cover the one sent at
    // once and one sent before the timer was started.
    EXPECT_LE(double(counter->sent), double(elapsedMs) / 50.0 + 2) << "never faster than the ping period";
    EXPECT_GE(counter->replies, counter->sent - 1); // the last one may still be under way
    EXPECT_EQ(counter->timeouts, 0);
    // Position equals sequence number only if the replies start at 0 and none is lost, repeated or
    // out of order.
    for (int i = 0; i < counter->sequences.size(); ++i)
        EXPECT_EQ(counter->sequences[i], i);
    EXPECT_LT(counter->maxRtt, 0.1);
    const int afterStop = counter->replies;
    // Released before the pause: with the mutex still held, a late callback would block instead of
    // raising the count, and the check below would miss it.
    l.unlock();
    QThread::msleep(200);
    EXPECT_EQ(counter->replies, afterStop) << "no callback after stop()";
}

// Fifty streams at once, to fifty loopback addresses: every stream gets its
// own echoes, in order, and the process runs no more threads for fifty
// streams than for one. Every other stream stops itself from inside its third
// reply's callback and hears nothing after it.
TEST(IcmpPinger, ManyStreamsShareOneThreadAndEachGetsItsOwnEchoes)
{
    REQUIRE_ICMP();
    // One recorder for each stream. Streams with stopsItself set call stop() from within their own
    // reply callback, which the pinger has to support.
    struct Stream : IcmpPingerDelegate {
        QMutex mutex;
        bool stopsItself = false;
        int replies = 0, timeouts = 0, unexpected = 0;
        QList<quint16> sequences;
        QString host;
        void pingDidReceiveReply(IcmpPinger *pinger, const IcmpPingSummary &s) override
        {
            bool stopNow = false;
            {
                QMutexLocker l(&mutex);
                ++replies;
                sequences.append(s.sequenceNumber);
                // Equality rather than "at least" makes the stream ask to stop once; a further
                // reply would show up as a count above 3.
                stopNow = stopsItself && replies == 3;
            }
            // Called with the mutex released. QMutex is not recursive by default, so a callback
            // reached from within stop() would otherwise deadlock on it.
            if (stopNow)
                pinger->stop();
        }
        void pingDidTimeout(IcmpPinger *, const IcmpPingSummary &) override { QMutexLocker l(&mutex); ++timeouts; }
        void pingDidReceiveUnexpectedReply(IcmpPinger *, const IcmpPingSummary &) override
        {
            QMutexLocker l(&mutex);
            ++unexpected;
        }
        int replyCount()
        {
            QMutexLocker l(&mutex);
            return replies;
        }
    };
    constexpr int StreamCount = 50;
    constexpr int WantedReplies = 10;
    std::vector<std::shared_ptr<Stream>> delegates;
    // Declared after the delegates and so destroyed before them, also when a failed ASSERT leaves
    // the test early.
    std::vector<std::unique_ptr<IcmpPinger>> pingers;
    int threadsWithOneStream = -1;
    for (int i = 0; i < StreamCount; ++i) {
        auto delegate = std::make_shared<Stream>();
        delegate->host = QStringLiteral("127.0.0.%1").arg(i + 1);
        // Odd indexes stop themselves and even ones run on, 25 of each. Neighbouring streams
        // differ, so one stopping amid the others is exercised throughout.
        delegate->stopsItself = i % 2 == 1;
        auto pinger = std::make_unique<IcmpPinger>();
        pinger->setDelegate(delegate);
        pinger->setTimeout(2.0);
        pinger->setPingPeriod(0.1);
        pinger->setHost(delegate->host);
        bool ok = false;
        pinger->setup([&](bool success, std::optional<QualityError>) { ok = success; });
        ASSERT_TRUE(ok) << delegate->host.toStdString();
        pinger->startPinging();
        // The baseline is taken only after an echo has come back, when the threads needed to run a
        // stream already exist. Counted earlier, it could be too low and make the later comparison
        // fail.
        if (i == 0) {
            ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate->replyCount() > 0; }, 10000))
                << "timed out waiting for the first stream's first echo";
            threadsWithOneStream = TestSupport::processThreads();
        }
        delegates.push_back(std::move(delegate));
        pingers.push_back(std::move(pinger));
    }
    const int threadsWithAllStreams = TestSupport::processThreads();
    // Two conditions in one wait: even streams need ten replies, while odd ones only have to
    // report that they stopped, since they never get beyond three.
    const bool allAnswered = TestSupport::waitUntil([&] {
        for (int i = 0; i < StreamCount; i += 2)
            if (delegates[i]->replyCount() < WantedReplies)
                return false;
        for (int i = 1; i < StreamCount; i += 2)
            if (!pingers[i]->isStopped())
                return false;
        return true;
    }, 30000);
    // The first stream keeps going while the others stop: its next ten echoes
    // give any echo of theirs still under way the time to come back.
    for (int i = 2; i < StreamCount; i += 2)
        pingers[i]->stop();
    ASSERT_TRUE(allAnswered) << "timed out waiting for " << WantedReplies
                             << " echoes on every running stream and the self-stopping ones to stop";
    // Guards the comparison that follows, which would mean nothing with a baseline of -1 or 0.
    ASSERT_GT(threadsWithOneStream, 0);
    EXPECT_LE(threadsWithAllStreams, threadsWithOneStream)
        << "the process ran " << threadsWithOneStream << " threads with one stream and " << threadsWithAllStreams
        << " with " << StreamCount;

    // Taken once every stream but the first is stopped, so from here on any increase in the others
    // is an echo reported too late.
    std::vector<int> repliesAtStop;
    for (const auto &delegate : delegates)
        repliesAtStop.push_back(delegate->replyCount());
    // At one echo every 0.1 seconds, ten more take about a second.
    const int controlTarget = repliesAtStop[0] + 10;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return delegates[0]->replyCount() >= controlTarget; }, 10000))
        << "timed out waiting for ten more echoes on the stream left running";
    pingers[0]->stop();
    // The first stream kept counting after the snapshot, so its entry is replaced once it has
    // stopped too.
    repliesAtStop[0] = delegates[0]->replyCount();
    std::set<quint16> identifiers;
    for (int i = 0; i < StreamCount; ++i) {
        Stream &d = *delegates[i];
        QMutexLocker l(&d.mutex);
        SCOPED_TRACE(d.host.toStdString());
        // A set drops duplicates, so its size reaches 50 only if all the identifiers differ.
        // Streams sharing one could not tell their echoes apart by identifier.
        identifiers.insert(pingers[i]->identifier());
        EXPECT_TRUE(pingers[i]->isStopped());
        EXPECT_EQ(d.replies, repliesAtStop[i]) << "an echo reported after stop()";
        if (d.stopsItself)
            EXPECT_EQ(d.replies, 3) << "replies after stopping from inside a callback";
        else
            EXPECT_GE(d.replies, WantedReplies);
        EXPECT_EQ(d.timeouts, 0);
        EXPECT_EQ(d.unexpected, 0);
        for (int n = 0; n < d.sequences.size(); ++n)
            EXPECT_EQ(d.sequences[n], n);
    }
    EXPECT_EQ(int(identifiers.size()), StreamCount) << "two streams shared an identifier";
}

TEST(ConnectionQuality, InternetMonitorReportsOneAnswerPerRequest)
{
    REQUIRE_ICMP();
    LogCapture log;
    auto owner = std::make_shared<RecordingOwner>();
    const ConnectionQualityMonitorConfig config(2, 2, QStringLiteral("127.0.0.1"));
    auto monitor = ConnectionQuality::create(owner, config, 0.2, 1.0);
    EXPECT_TRUE(monitor->validMonitorAddress());
    EXPECT_EQ(monitor->monitorAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(owner->reachabilityRecreated, 1);
    // The stream runs slightly faster than the 0.2 given to create(): 0.18 is nine tenths of it.
    EXPECT_DOUBLE_EQ(monitor->pinger()->pingPeriod(), 0.18);

    QElapsedTimer timer;
    timer.start();
    // The first call sets the stream going and records a send time. The second follows at once,
    // and the unchanged time shows it had no effect.
    monitor->ping();
    const quint64 firstSent = monitor->lastSent();
    EXPECT_GT(firstSent, 0u);
    monitor->ping(); // within the refresh interval: nothing
    EXPECT_EQ(monitor->lastSent(), firstSent);
    // One answer every 180 ms: wait for ten, however slowly a loaded machine
    // delivers them, and never more than the period allows.
    while (owner->snapshot().size() < 10 && timer.elapsed() < 20000)
        QThread::msleep(20);
    const auto samples = owner->snapshot();
    // The timer is read after the samples are copied, so the limit is never too strict: 1800 ms
    // allow 1800 / 180 + 1 = 11 answers, the extra one being for the request sent at the start.
    const double allowed = double(timer.elapsed()) / 180.0 + 1;
    ASSERT_GE(samples.size(), 10u) << "timed out waiting for ten answers";
    EXPECT_LE(double(samples.size()), allowed);
    for (qint64 s : samples) {
        EXPECT_GT(s, 0);
        EXPECT_LT(s, 100000);
    }
    EXPECT_EQ(monitor->errorString(), QString());
    EXPECT_FALSE(monitor->hasError());
    EXPECT_EQ(monitor->pingError().kind(), PingError::Kind::NoError);
    EXPECT_GT(monitor->responseTimeMs(), 0.0);
}

TEST(ConnectionQuality, InternetMonitorWithoutAddressIsValidButSilent)
{
    auto owner = std::make_shared<RecordingOwner>();
    // An empty QVariant means that no address is configured, which counts as valid. This test
    // needs no REQUIRE_ICMP, as it expects no answer.
    auto monitor = ConnectionQuality::create(owner, ConnectionQualityMonitorConfig(2, 2, QVariant()), 0.2, 1.0);
    EXPECT_TRUE(monitor->validMonitorAddress());
    EXPECT_FALSE(monitor->monitorAddress());
    monitor->ping();
    // Twice the 0.2 second interval, so a monitor that pinged anyway would have had time to
    // deliver a sample.
    QThread::msleep(400);
    EXPECT_EQ(owner->count(), 0u);
    EXPECT_FALSE(monitor->hasError());
}
