/*
 * Runs the hop lookup, the monitors and the ping classes against real kernel networking, in a
 * chain of namespaces: a host, two routers and a far end. Tests make parts of the path silent with
 * nftables rules, remove a route or change a sysctl, then check which address is found, which
 * error is shown and how long it took. The chain is shared, so the fixture removes the rules after
 * each test, while a test that changes a route or a sysctl puts it back itself. Without a chain
 * the tests are skipped.
 */
#include "Configuration.h"
#include "ConnectionQuality.h"
#include "IcmpSocket.h"
#include "LogCapture.h"
#include "NetnsChain.h"
#include "NetnsChainEnvironment.h"
#include "PlainPing.h"
#include "QualityKeys.h"
#include "RecordingOwner.h"
#include "TRXTraceroute.h"
#include "Vantor.h"

#include <QElapsedTimer>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <thread>
#include <unistd.h>

namespace {
// The chain every test of this process shares (see NetnsChainEnvironment).
NetnsChain *&chain = NetnsChainEnvironment::chain;
// Bound by reference, so SetUp() reads what the environment holds at that moment and not a copy
// taken during static initialisation.
QString &chainError = NetnsChainEnvironment::error;

QByteArray socketAddress(const QString &dotted)
{
    // Packs the address into the raw sockaddr_in bytes that the pinger takes. The port stays 0, as
    // ICMP has none, and inet_pton() already writes network byte order.
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    inet_pton(AF_INET, dotted.toLatin1().constData(), &sin.sin_addr);
    return QByteArray(reinterpret_cast<const char *>(&sin), sizeof sin);
}
} // namespace

class HopChain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!chain)
            GTEST_SKIP() << "namespace chain unavailable: " << chainError.toStdString();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown() even after a skip in SetUp(), so the chain can be null here.
        if (!chain)
            return;
        // Rules left behind would silence hops in the next test. The tests add rules in these
        // three namespaces only, so the host needs no flush.
        for (const QString &ns : {chain->router1(), chain->router2(), chain->farEnd()})
            NetnsChain::exec(ns, {"nft", "flush", "ruleset"});
    }
    // Drops matching packets leaving (output) or arriving at (input) a namespace.
    static void addDropRule(const QString &ns, const QString &hook, const QString &match)
    {
        // A failed ASSERT here ends only this helper; the calling test goes on. Adding a table or
        // chain that already exists is no error for nft, so one namespace can take several rules.
        QString out;
        ASSERT_TRUE(NetnsChain::exec(ns, {"nft", "add", "table", "inet", "cvq"}, &out)) << out.toStdString();
        // The hook name also serves as the chain's name. Without the type, hook and priority it
        // would be a plain chain that sees no packets.
        ASSERT_TRUE(NetnsChain::exec(ns, {"nft", "add", "chain", "inet", "cvq", hook, "{ type filter hook " + hook + " priority 0 ; }"}, &out))
            << out.toStdString();
        ASSERT_TRUE(NetnsChain::exec(ns, QStringList{"nft", "add", "rule", "inet", "cvq", hook} + match.split(' ') + QStringList{"drop"}, &out))
            << out.toStdString();
    }
    static QList<TRXHop> probe(int ttl, int attempts = 1, double timeout = 0.5)
    {
        QList<TRXHop> result;
        bool ok = false;
        // Taking the shared instance also takes the turn to probe, and the run that follows gives
        // it back. The two calls belong together: an instance taken and not run keeps other probes
        // waiting.
        TRXTraceroute &tr = TRXTraceroute::sharedTracerouteWithMaxTTL(ttl, timeout, attempts, TRXTraceroute::DefaultPort);
        // The callback has run by the time this call returns, so capturing locals by reference
        // works and the result can be read right below. The hop list may be null.
        tr.tracerouteToHost(NetnsChain::FarEndAddress, nullptr, [&](bool success, const QList<TRXHop> *hops) {
            ok = success;
            if (hops)
                result = *hops;
        });
        EXPECT_TRUE(ok);
        return result;
    }
};

TEST_F(HopChain, ProbeNamesEachHopOfThePath)
{
    LogCapture log;
    struct Case { int ttl; int attempts; QStringList addresses; };
    // Despite the name of the maximum TTL, a probe reports only the hop at that TTL: TTL 2 gives
    // router 2 alone, not router 1 first.
    const Case cases[] = {
        {1, 1, {NetnsChain::Router1Address}},
        {2, 1, {NetnsChain::Router2Address}},
        {3, 1, {NetnsChain::FarEndAddress}},                                 // port unreachable from the far end
        {1, 2, {NetnsChain::Router1Address, NetnsChain::Router1Address}},     // every attempt's answer is a hop
        {3, 2, {NetnsChain::FarEndAddress}},                                 // unreachable ends the run at once
    };
    for (const Case &c : cases) {
        const QList<TRXHop> hops = probe(c.ttl, c.attempts);
        QStringList addresses;
        for (const TRXHop &hop : hops) {
            addresses.append(hop.hostAddress());
            EXPECT_EQ(hop.ttl(), c.ttl);
            // A hop that did not answer has a time of 0.0, so this also proves an answer came. The
            // upper bound is the time-out in seconds.
            EXPECT_GT(hop.elapsedTime(), 0.0);
            EXPECT_LT(hop.elapsedTime(), 0.5);
        }
        EXPECT_EQ(addresses, c.addresses) << "ttl " << c.ttl << " attempts " << c.attempts;
    }
    EXPECT_TRUE(log.contains(QStringLiteral("sending UDP packet ttl=2 try=0")));
    // Type 11 with code 0 is ICMP "time exceeded in transit", which a router sends when the TTL
    // runs out there.
    EXPECT_TRUE(log.contains(QStringLiteral("#0 ICMP type=11, code=0, identifier=0 source=10.231.1.1")));
}

TEST_F(HopChain, SilentHopGivesAStar)
{
    // Only router 2's own answers are dropped. It still receives the probe and still forwards
    // packets to the far end.
    addDropRule(chain->router2(), "output", "icmp type time-exceeded");
    QElapsedTimer timer;
    timer.start();
    const QList<TRXHop> hops = probe(2, 1, 0.5);
    ASSERT_EQ(hops.size(), 1);
    EXPECT_EQ(hops[0].hostAddress(), QStringLiteral("*"));
    EXPECT_EQ(hops[0].ttl(), 2);
    EXPECT_EQ(hops[0].elapsedTime(), 0.0);
    // The probe must wait out its 500 ms; the bound leaves 50 ms for timer tolerance.
    EXPECT_GE(timer.elapsed(), 450);
    EXPECT_EQ(probe(1)[0].hostAddress(), NetnsChain::Router1Address);
}

TEST_F(HopChain, OneProbeRunsAtATimeInTheProcess)
{
    // Taken but not yet run, so this thread holds the turn and the same call in the second thread
    // has to block.
    TRXTraceroute &held = TRXTraceroute::sharedTracerouteWithMaxTTL(1, 0.5, 1, TRXTraceroute::DefaultPort);
    std::atomic<bool> secondGotIt{false};
    QString secondAddress;
    std::thread second([&] {
        QList<TRXHop> hops;
        TRXTraceroute &tr = TRXTraceroute::sharedTracerouteWithMaxTTL(2, 0.5, 1, TRXTraceroute::DefaultPort);
        secondGotIt = true;
        tr.tracerouteToHost(NetnsChain::FarEndAddress, nullptr, [&](bool, const QList<TRXHop> *h) {
            if (h && !h->isEmpty())
                secondAddress = h->last().hostAddress();
        });
    });
    // Time for the second thread to get through if it could. The flag is atomic because it is read
    // while that thread is running.
    QThread::msleep(200);
    EXPECT_FALSE(secondGotIt) << "the second probe must wait for the first";
    QString firstAddress;
    // Finishing this run hands the turn over. Each thread must then get its own TTL's answer:
    // router 1 here, router 2 there.
    held.tracerouteToHost(NetnsChain::FarEndAddress, nullptr, [&](bool, const QList<TRXHop> *h) {
        if (h && !h->isEmpty())
            firstAddress = h->last().hostAddress();
    });
    // After the join the plain string written by the other thread can be read without a lock.
    second.join();
    EXPECT_EQ(firstAddress, NetnsChain::Router1Address);
    EXPECT_EQ(secondAddress, NetnsChain::Router2Address);
}

TEST_F(HopChain, MonitorsPingTheHopTheyFound)
{
    struct Case { int what; int hop; QString address; };
    const Case cases[] = {
        {0, 5, NetnsChain::Router1Address},   // the router, whatever the configured number
        {1, 2, NetnsChain::Router2Address},   // the provider hop
        {1, 3, NetnsChain::FarEndAddress},    // an Nth hop
    };
    for (const Case &c : cases) {
        LogCapture log;
        auto owner = std::make_shared<RecordingOwner>();
        // The lookup is done when create() returns, so the checks below need no wait. The two
        // numbers are the ping interval and the time-out, in seconds.
        auto monitor = ConnectionQuality::create(owner, ConnectionQualityMonitorConfig(c.what, c.hop, QVariant()), 0.2, 0.5);
        EXPECT_EQ(monitor->monitorAddress(), c.address) << c.what << "/" << c.hop;
        EXPECT_TRUE(monitor->validMonitorAddress());
        EXPECT_FALSE(monitor->isLookingUpHop());
        EXPECT_EQ(monitor->errorString(), QString());
        // For the local network the request asks for hop 1, although 5 is configured.
        EXPECT_TRUE(log.contains(QStringLiteral("Test target: Sending traceroute request for hop number %1")
                                     .arg(c.what == 0 ? 1 : c.hop)));
        EXPECT_EQ(monitor->pinger()->socketKind(), IcmpSocket::Kind::Datagram);
        // One call starts a repeating stream, so three samples arrive from it. A lost echo would
        // be -1 and fail the check on the samples.
        monitor->ping();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return owner->count() >= 3; }, 3000));
        for (qint64 sample : owner->snapshot())
            EXPECT_GT(sample, 0);
    }
}

TEST_F(HopChain, SilentHopMovesOnAndReinitialisationStartsOver)
{
    addDropRule(chain->router2(), "output", "icmp type time-exceeded");
    LogCapture log;
    auto owner = std::make_shared<RecordingOwner>();
    // The lookup of hop 2 gets no answer, so the number rises to 3. The retry made at once finds
    // the probe still taken and gives up, which leaves the monitor without an address.
    auto monitor = ConnectionQuality::create(owner, ConnectionQualityMonitorConfig(1, 2, QVariant()), 0.2, 0.5);
    EXPECT_FALSE(monitor->monitorAddress());
    EXPECT_FALSE(monitor->validMonitorAddress());
    EXPECT_EQ(monitor->hopNumber(), 3);
    // The text still names hop 2, the one that was probed, while hopNumber() is already the next
    // one to try.
    EXPECT_EQ(monitor->errorString(), QStringLiteral("Looking up hop #2..."));
    EXPECT_TRUE(monitor->hasError());
    EXPECT_TRUE(log.contains(QStringLiteral("Last hop isn't valid, incremening hop count by 1 and trying again.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Test target: looking up Hop IP address but couldn't get lock.")));

    monitor->updateSysInfo(); // the maintenance cycle probes the raised number
    EXPECT_EQ(monitor->monitorAddress(), NetnsChain::FarEndAddress);
    EXPECT_FALSE(monitor->hasError());

    // A new path: back to the configured hop, which answers again.
    NetnsChain::exec(chain->router2(), {"nft", "flush", "ruleset"});
    // The rules must be gone before this call, or the new lookup would meet the silent hop again
    // and climb once more.
    monitor->handleNetworkPathChange();
    EXPECT_TRUE(log.contains(QStringLiteral("Test target: handleNetworkPathChange()")));
    EXPECT_TRUE(log.contains(QStringLiteral("Test target: reinitting")));
    // The new lookup runs on the monitor's own queue, at once with this short
    // time-out: it may already have found the hop again.
    EXPECT_EQ(monitor->hopNumber(), 2);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return monitor->monitorAddress() == NetnsChain::Router2Address; }, 4000));
    EXPECT_TRUE(monitor->validMonitorAddress());
}

TEST_F(HopChain, MonitorReportsLossesAsTimeoutSamples)
{
    // The rule draws a number from 0 to 99 for each echo request and drops it below 30, so about
    // 30 in 100 get lost.
    addDropRule(chain->farEnd(), "input", "icmp type echo-request numgen random mod 100 < 30");
    LogCapture log;
    auto owner = std::make_shared<RecordingOwner>();
    // With what 2 and an address given there is nothing to look up, so the address is valid at
    // once.
    auto monitor = ConnectionQuality::create(owner, ConnectionQualityMonitorConfig(2, 2, NetnsChain::FarEndAddress), 0.05, 0.5);
    ASSERT_TRUE(monitor->validMonitorAddress());
    QElapsedTimer streaming;
    streaming.start();
    monitor->ping();
    // One echo every 50 ms: wait for 280 of them, however slowly a loaded
    // machine delivers them.
    while (owner->snapshot().size() < 280 && streaming.elapsed() < 60000)
        QThread::msleep(100);
    const qint64 elapsedMs = streaming.elapsed();
    monitor.reset(); // stops the stream
    // Taken after the stream has stopped, so the samples and the log lines compared below cover
    // the same echoes.
    const auto samples = owner->snapshot();
    // The loop above also ends after 60 s, so the count has to be checked before the shares mean
    // anything.
    ASSERT_GE(samples.size(), 280u) << "timed out waiting for 280 echo samples of the stream";
    // Never faster than the configured interval.
    ASSERT_LE(double(samples.size()), double(elapsedMs) / 50.0 * 1.1 + 5) << samples.size() << " samples in " << elapsedMs << " ms";
    const auto lost = std::count(samples.begin(), samples.end(), qint64(-1));
    const double share = double(lost) / double(samples.size());
    // With 280 samples the share varies by about 0.027 (one standard deviation), so 0.10 either
    // way leaves more than three of them.
    EXPECT_NEAR(share, 0.30, 0.10) << lost << " of " << samples.size();
    for (qint64 s : samples)
        EXPECT_TRUE(s == -1 || s > 0);
    int timeoutLines = 0;
    for (const QString &line : log.systemLogLines())
        timeoutLines += line.startsWith(QStringLiteral("TIMEOUT>  ")) ? 1 : 0;
    EXPECT_EQ(timeoutLines, lost);
}

TEST_F(HopChain, DatagramSocketsUseTheKernelIdentifier)
{
    IcmpSocket socket;
    ASSERT_TRUE(socket.open(IcmpSocket::Mode::DatagramOnly)) << socket.errorText().toStdString();
    EXPECT_EQ(socket.kind(), IcmpSocket::Kind::Datagram);
    // The kernel delivers IPv4 replies on a datagram ICMP socket without the IP header, while a
    // raw socket includes it. Code that parses replies has to tell the two apart.
    EXPECT_FALSE(socket.ipHeaderIncluded());
    // For datagram ICMP sockets Linux chooses the echo identifier and writes it into outgoing
    // packets, much like a local port. Replies carry that number, not one picked by the program.
    EXPECT_NE(socket.kernelIdentifier(), 0);

    struct Delegate : VantorDelegate {
        QList<quint64> replies;
        int unexpected = 0;
        void vantorDidReceivePingResponsePacket(Vantor *, const QByteArray &, quint64 e) override { replies.append(e); }
        void vantorDidReceiveUnexpectedPacket(Vantor *, const QByteArray &) override { ++unexpected; }
    };
    auto delegate = std::make_shared<Delegate>();
    auto pinger = Vantor::vantorWithHostAddress(socketAddress(NetnsChain::FarEndAddress));
    pinger->setDelegate(delegate);
    pinger->setSocketMode(IcmpSocket::Mode::DatagramOnly);
    pinger->start();
    ASSERT_TRUE(pinger->isRunning());
    pinger->sendPingWithData();
    pinger->sendPingWithData();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate->replies.size() == 2; }, 3000));
    // A pinger that compared replies with an identifier of its own would count both of them here.
    EXPECT_EQ(delegate->unexpected, 0);
}

TEST_F(HopChain, RefusedDatagramSocketsNameTheSysctl)
{
    const QString range = QStringLiteral("net.ipv4.ping_group_range");
    // A range whose low end is above its high end is empty, so no group may open datagram ICMP
    // sockets, not even root's.
    ASSERT_TRUE(NetnsChain::exec(chain->host(), {"sysctl", "-qw", range + "=1 0"}));
    IcmpSocket datagram;
    EXPECT_FALSE(datagram.open(IcmpSocket::Mode::DatagramOnly));
    EXPECT_EQ(datagram.errorCode(), EACCES);
    EXPECT_TRUE(datagram.errorText().contains(range)) << datagram.errorText().toStdString();
    IcmpSocket fallback;
    EXPECT_TRUE(fallback.open()) << "root falls back to a raw socket";
    EXPECT_EQ(fallback.kind(), IcmpSocket::Kind::Raw);

    auto plain = PlainPing::create();
    // Without this the ping would fall back to a raw socket, as above, and no error would be
    // reported.
    plain->pingAdapter().setSocketMode(IcmpSocket::Mode::DatagramOnly);
    std::optional<QualityError> error;
    bool called = false;
    plain->ping(NetnsChain::FarEndAddress, 1.0, [&](std::optional<double>, std::optional<QualityError> e) {
        called = true;
        error = e;
    });
    // EXPECT and not ASSERT: a return from the test here would skip the next line and leave
    // datagram sockets refused for the tests that follow.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return called; }, 3000));
    NetnsChain::exec(chain->host(), {"sysctl", "-qw", range + "=0 2147483647"});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), EACCES);
    EXPECT_TRUE(error->description().contains(range));
}

TEST_F(HopChain, PlainPingTimesOutWithItsOwnError)
{
    // The request is dropped before the far end can answer, so nothing comes back and only the
    // time-out can end the ping.
    addDropRule(chain->farEnd(), "input", "icmp type echo-request");
    auto plain = PlainPing::create();
    std::optional<QualityError> error;
    std::optional<double> latency;
    int calls = 0;
    QElapsedTimer timer;
    timer.start();
    qint64 at = 0;
    plain->ping(NetnsChain::FarEndAddress, 0.4, [&](std::optional<double> ms, std::optional<QualityError> e) {
        ++calls;
        latency = ms;
        error = e;
        at = timer.elapsed();
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return calls > 0; }, 3000));
    EXPECT_FALSE(latency);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), QStringLiteral("PlainPingErrorDomain"));
    EXPECT_EQ(error->code(), -100);
    // This text and the failure reason below are both ones that PingError::fromString() turns into
    // Unreachable, so a change of wording has to be made in both places.
    EXPECT_EQ(error->description(), QStringLiteral("Hostname or address not reachable, or network is powered off"));
    EXPECT_EQ(error->failureReason(), QStringLiteral("Please check the hostname or the address"));
    // The time-out is 400 ms; the bound allows 10 ms of timer tolerance.
    EXPECT_GE(at, 390);
    EXPECT_FALSE(plain->isPinging());
}

TEST_F(HopChain, NewPingCancelsThePreviousTimeOut)
{
    addDropRule(chain->farEnd(), "input", "icmp type echo-request");
    auto plain = PlainPing::create();
    QList<qint64> completions;
    QElapsedTimer timer;
    timer.start();
    auto block = [&](std::optional<double>, std::optional<QualityError>) { completions.append(timer.elapsed()); };
    plain->ping(NetnsChain::FarEndAddress, 0.3, block);
    // Long enough for the first ping to be under way, but short of its 300 ms time-out.
    TestSupport::spin(100);
    plain->ping(NetnsChain::FarEndAddress, 1.0, block);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !completions.isEmpty(); }, 3000));
    // Leaves time for a second completion to show up. The replaced ping must not call its block at
    // all, so exactly one is expected.
    TestSupport::spin(200);
    ASSERT_EQ(completions.size(), 1);
    // The second ping starts at about 100 ms and ends at about 1100. A surviving first time-out
    // would have ended it at about 300.
    EXPECT_GE(completions[0], 1050) << "the first attempt's time-out ended the second one";
}

TEST_F(HopChain, AnUnreachableFromAnEarlierHopNamesNoHop)
{
    // Router 1 loses its route toward the probe's destination (the far end):
    // a probe with TTL 2 dies there with "network unreachable".
    ASSERT_TRUE(NetnsChain::exec(chain->router1(), {"ip", "route", "del", "10.231.3.0/24"}));
    // A destructor puts the route back even if an ASSERT leaves the test early; the fixture's
    // flush covers rules, not routes. Declared before the monitor, it runs after the monitor is
    // gone.
    struct Restore {
        ~Restore() { NetnsChain::exec(chain->router1(), {"ip", "route", "add", "10.231.3.0/24", "via", "10.231.2.2"}); }
    } restore;
    const QList<TRXHop> hops = probe(2);
    ASSERT_EQ(hops.size(), 1);
    EXPECT_EQ(hops[0].hostAddress(), NetnsChain::Router1Address);
    // The address alone is not enough to name a hop: the answer came from router 1 although the
    // TTL reached for the second hop, so it is marked unreachable.
    EXPECT_TRUE(hops[0].isUnreachable()) << "router 1 is not hop 2";

    // A monitor of hop 2 does not ping router 1 under hop 2's name.
    LogCapture log;
    auto owner = std::make_shared<RecordingOwner>();
    auto monitor = ConnectionQuality::create(owner, ConnectionQualityMonitorConfig(1, 2, QVariant()), 0.2, 0.5);
    EXPECT_FALSE(monitor->monitorAddress());
    EXPECT_EQ(monitor->errorString(), QStringLiteral("Error looking up hop #2"));
    EXPECT_TRUE(monitor->hasError());
    // A silent hop makes the monitor try the next number. An unreachable means the path ends
    // earlier, so higher numbers would not help.
    EXPECT_EQ(monitor->hopNumber(), 2) << "no climb past an unreachable";
    monitor->updateSysInfo();
    EXPECT_FALSE(monitor->monitorAddress()) << "tried again, still unreachable";

    // The first hop itself answers "unreachable" for a TTL-1 probe to the
    // far end: it is hop 1 all the same (traceroute's "1 router !N").
    const QList<TRXHop> first = probe(1);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].hostAddress(), NetnsChain::Router1Address);
    EXPECT_FALSE(first[0].isUnreachable()) << "an answer to TTL 1 comes from hop 1";
}

TEST_F(HopChain, TheClimbEndsInTheErrorStateAndStartsOver)
{
    // Nothing answers from hop 2 on: router 2 and the far end stay silent.
    addDropRule(chain->router2(), "output", "icmp type time-exceeded");
    // The far end answers a UDP probe with "port unreachable", which is one of the
    // destination-unreachable messages. Dropping them makes it as silent as router 2.
    addDropRule(chain->farEnd(), "output", "icmp type destination-unreachable");
    LogCapture log;
    auto owner = std::make_shared<RecordingOwner>();
    auto monitor = ConnectionQuality::create(owner, ConnectionQualityMonitorConfig(1, 2, QVariant()), 0.2, 0.3);
    // Read after create(), whose own lookup may already have raised the number.
    qint64 highest = monitor->hopNumber();
    bool endedInError = false;
    for (int cycle = 0; cycle < 6; ++cycle) {
        monitor->updateSysInfo();
        highest = std::max(highest, monitor->hopNumber());
        // The error is remembered across cycles, because the search starts over afterwards and the
        // last cycle may show a different text. The error string is optional, hence the fallback.
        endedInError = endedInError || monitor->errorString().value_or(QString()).startsWith(QStringLiteral("Error looking up hop #"));
        EXPECT_FALSE(monitor->monitorAddress());
    }
    // The highest number seen is checked, not the last one, since the number falls back when the
    // climb starts over.
    EXPECT_LE(highest, ConnectionQuality::MaxAdditionalHops - 1) << "the climb stops";
    EXPECT_TRUE(endedInError);
}
