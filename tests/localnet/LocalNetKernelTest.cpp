// Local interfaces, the primary interface, the path monitor and the route
// watcher against the real kernel, inside network namespaces the tests make.
#include "LinkStatistics.h"
#include "LocalInterface.h"
#include "LogCapture.h"
#include "MonotonicClock.h"
#include "NetnsHarness.h"
#include "NetworkInfo.h"
#include "NetworkInformation.h"
#include "NetworkInformation_Dict.h"
#include "NetworkPathMonitorController.h"
#include "NotificationCenter.h"
#include "VQNetworkInfo.h"

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

namespace {
// The two pairs sit in separate /24 networks, so a route via PeerA leads out of the link that
// holds HostA, and one via PeerB out of the link that holds HostB. The peers' ends live in a
// second namespace.
const QString HostA = QStringLiteral("10.201.0.1");
const QString PeerA = QStringLiteral("10.201.0.2");
const QString HostB = QStringLiteral("10.202.0.1");
const QString PeerB = QStringLiteral("10.202.0.2");

// Without the automatic key the source stays on this name: refreshPrimaryInterface() returns false
// for it even after the default route has moved.
QVariantMap named(const QString &name)
{
    return {{QStringLiteral("TargetType"), QStringLiteral("local")}, {QStringLiteral("LocalInterfaceName"), name}};
}

// Carries no name. The source looks up the primary interface when it is constructed and again when
// refreshPrimaryInterface() is called, so its name is empty if no default route exists at that
// time.
QVariantMap automatic()
{
    return {{QStringLiteral("TargetType"), QStringLiteral("local")}, {QStringLiteral("LocalInterfaceAuto"), true}};
}

// Counters of sysfs and of our reader taken while the link is quiet: both
// sysfs reads around ours must agree.
bool quietReading(const QString &interface, NetworkData *ours, NetworkData *kernel)
{
    // Twenty tries with 50 ms between them allow about a second for the link to fall quiet. On
    // false the two outputs are left untouched, so callers must assert the result before they
    // compare.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const NetworkData before(NetnsHarness::sysfsCounter(interface, "rx_bytes"),
                                 NetnsHarness::sysfsCounter(interface, "tx_bytes"),
                                 NetnsHarness::sysfsCounter(interface, "rx_packets"),
                                 NetnsHarness::sysfsCounter(interface, "tx_packets"));
        const std::optional<NetworkData> read = LocalInterface::getNetworkData(interface);
        const NetworkData after(NetnsHarness::sysfsCounter(interface, "rx_bytes"),
                                NetnsHarness::sysfsCounter(interface, "tx_bytes"),
                                NetnsHarness::sysfsCounter(interface, "rx_packets"),
                                NetnsHarness::sysfsCounter(interface, "tx_packets"));
        // Counters grow, so equal figures before and after mean that nothing crossed the link
        // during our read, and ours can be held to exact equality. A failed read is retried like a
        // disturbed one.
        if (read && before == after) {
            *ours = *read;
            *kernel = after;
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}
} // namespace

TEST(LocalInterfaceKernel, CountersMatchTheKernelAcrossBoundedTraffic)
{
    // Has to come before the first link command: what follows creates, changes and deletes links,
    // which must happen in the test's namespace and not on the machine's own network.
    CORVANE_RUN_IN_NETNS();
    ASSERT_TRUE(NetnsHarness::makeVethPair(QStringLiteral("cva0"), HostA, QStringLiteral("cvb0"), PeerA));
    // The answered ping shows that the pair carries traffic and settles the neighbour addresses,
    // so that less of that exchange falls into the measured span.
    ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ping -c 1 -W 2 %1 >/dev/null").arg(PeerA)));

    LocalInterface source(named(QStringLiteral("cva0")));
    ASSERT_TRUE(source.queryInterfaceStatistics());
    // Read before the quiet reading, so it may lag behind oursBefore. It therefore serves below as
    // a lower bound and not for an exact difference.
    const NetworkData first = source.networkData();

    NetworkData oursBefore, kernelBefore;
    ASSERT_TRUE(quietReading(QStringLiteral("cva0"), &oursBefore, &kernelBefore));
    EXPECT_EQ(oursBefore, kernelBefore);

    constexpr int Count = 300;
    constexpr int Payload = 1000;
    // The interface counts whole frames without the checksum: 1000 + 8 + 20 + 14 = 1042 bytes, so
    // 300 datagrams make 312,600 bytes.
    constexpr quint64 Frame = Payload + 8 + 20 + 14; // UDP, IPv4 and Ethernet headers
    // 300 / 20 gives 15 bursts of 20 datagrams. Count has to stay a multiple of 20, or the
    // division drops the remainder and the lower bounds below fail.
    for (int burst = 0; burst < Count / 20; ++burst) {
        ASSERT_TRUE(NetnsHarness::sendUdp(PeerA, 9, 20, Payload));
        QThread::msleep(2);
    }
    QThread::msleep(200);

    NetworkData oursAfter, kernelAfter;
    ASSERT_TRUE(quietReading(QStringLiteral("cva0"), &oursAfter, &kernelAfter));
    EXPECT_EQ(oursAfter, kernelAfter);
    const quint64 sentBytes = oursAfter.outBytes - oursBefore.outBytes;
    const quint64 sentPackets = oursAfter.outPackets - oursBefore.outPackets;
    EXPECT_GE(sentBytes, Count * Frame);
    // With the figures above the accepted span is 312,600 to 314,600 bytes. The packet count gets
    // the matching slack of 20.
    EXPECT_LE(sentBytes, Count * Frame + 2000); // at most a few neighbour messages besides
    EXPECT_GE(sentPackets, quint64(Count));
    EXPECT_LE(sentPackets, quint64(Count) + 20);
    EXPECT_GT(oursAfter.inBytes, oursBefore.inBytes); // the peer's port-unreachable answers

    // The source's own reading follows too, and the poll's accessors agree.
    ASSERT_TRUE(source.queryInterfaceStatistics());
    EXPECT_FALSE(source.lastReadFailed());
    EXPECT_GE(source.outBytes(), first.outBytes + Count * Frame);
    EXPECT_EQ(source.outBytes(), source.networkData().outBytes);
    EXPECT_FALSE(source.hasError());
    EXPECT_EQ(source.errorString(), QStringLiteral("OK"));

    // Counters are 64-bit and never cached: a vanished interface is a failed read.
    ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ip link del cva0")));
    EXPECT_FALSE(source.queryInterfaceStatistics());
    EXPECT_TRUE(source.lastReadFailed());
    // After a failed read the accessors give -1 and not the last good figures, so a caller must
    // look at lastReadFailed() before it computes with them. The cast makes the comparison a
    // signed one.
    EXPECT_EQ(qint64(source.inBytes()), -1);
    EXPECT_EQ(qint64(source.outPackets()), -1);
    // The name is still configured, so a vanished link counts as down and not as NotConfigured.
    EXPECT_EQ(source.getInterfaceStatus(), InterfaceStatus::DownOrInactive);
}

TEST(LocalInterfaceKernel, SharedCountersAskForTheLinksInUseOnly)
{
    CORVANE_RUN_IN_NETNS();
    // Many links on the machine (80 veth ends), two of them monitored.
    ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("for i in $(seq 0 39); do ip link add cvd$i type veth peer name cve$i && ip link set cvd$i up || exit 1; done")));
    ASSERT_TRUE(NetnsHarness::makeVethPair(QStringLiteral("cva0"), HostA, QStringLiteral("cvb0"), PeerA));
    ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ping -c 1 -W 2 %1 >/dev/null").arg(PeerA)));
    LocalInterface veth(named(QStringLiteral("cva0")));
    // cvd7 was set up but its peer cve7 was not, so it has no carrier. Its counters can be read
    // all the same.
    LocalInterface dummy(named(QStringLiteral("cvd7")));
    ASSERT_TRUE(veth.queryInterfaceStatistics());
    ASSERT_TRUE(dummy.queryInterfaceStatistics());
    // The loop made 80 ends and cva0 comes on top, yet the last request covers just cva0 and cvd7.
    // A count that grew with the machine's links would fail here.
    EXPECT_EQ(LinkStatistics::lastRequestLinkCount(), 2) << "only the links in use are asked for";

    // One answer serves both targets of a tick, and it holds the kernel's figures.
    const auto quietShared = [](LocalInterface &source, const QString &name, NetworkData *ours, NetworkData *kernel) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            // Just tx_bytes is compared to judge quiet. Should something be received between the
            // reading and the sysfs figures, the caller's comparison of ours and kernel shows it.
            const quint64 before = NetnsHarness::sysfsCounter(name, "tx_bytes");
            const bool read = source.queryInterfaceStatistics();
            const NetworkData after(NetnsHarness::sysfsCounter(name, "rx_bytes"), NetnsHarness::sysfsCounter(name, "tx_bytes"),
                                    NetnsHarness::sysfsCounter(name, "rx_packets"),
                                    NetnsHarness::sysfsCounter(name, "tx_packets"));
            if (read && before == after.outBytes) {
                *ours = source.networkData();
                *kernel = after;
                return true;
            }
            // Nanoseconds become milliseconds, plus a margin of 30. The pause has to outlast the
            // freshness span, or the next attempt would be served the same stored answer and the
            // retry would gain nothing.
            QThread::msleep(LinkStatistics::FreshnessNanoseconds / 1'000'000 + 30);
        }
        return false;
    };
    ASSERT_TRUE(NetnsHarness::sendUdp(PeerA, 9, 20, 1000));
    QThread::msleep(200);
    NetworkData ours, kernel;
    ASSERT_TRUE(quietShared(veth, QStringLiteral("cva0"), &ours, &kernel));
    EXPECT_EQ(ours, kernel);
    // Twenty payloads of 1000 bytes are 20,000 bytes before headers. The same figure is the upper
    // bound after the link is made anew, which tells the new counters from the old ones.
    EXPECT_GE(ours.outBytes, 20u * 1000u);
    // Taken directly after the veth's reading. The dummy's query must follow within the freshness
    // span to share that answer, so no slow step may be put between them.
    const quint64 requests = LinkStatistics::dumpCount();
    ASSERT_TRUE(dummy.queryInterfaceStatistics());
    EXPECT_EQ(LinkStatistics::dumpCount(), requests) << "the second target of a tick reads the same answer";

    // The link deleted and made again under the same name (a new index):
    // the counters are the new link's at once, not an error or the old figures.
    ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ip link del cva0")));
    // Deleting one end of a veth pair removes the other too, so both names are free to be used
    // again here.
    ASSERT_TRUE(NetnsHarness::makeVethPair(QStringLiteral("cva0"), HostA, QStringLiteral("cvb0"), PeerA));
    // Waits until the answer taken from the deleted link is too old to be used; otherwise the next
    // query could still return its figures.
    QThread::msleep(LinkStatistics::FreshnessNanoseconds / 1'000'000 + 30);
    ASSERT_TRUE(quietShared(veth, QStringLiteral("cva0"), &ours, &kernel));
    EXPECT_EQ(ours, kernel);
    EXPECT_LT(ours.outBytes, 20u * 1000u) << "the new link's counters start afresh";

    // A link that is gone is a failed read.
    ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ip link del cvd7")));
    // The same wait as above: an answer taken while cvd7 existed could otherwise make this query
    // succeed.
    QThread::msleep(LinkStatistics::FreshnessNanoseconds / 1'000'000 + 30);
    EXPECT_FALSE(dummy.queryInterfaceStatistics());
    EXPECT_TRUE(dummy.lastReadFailed());
}

TEST(LocalInterfaceKernel, LinkStateFollowsTheLinkAndTheConfiguration)
{
    CORVANE_RUN_IN_NETNS();
    ASSERT_TRUE(NetnsHarness::makeVethPair(QStringLiteral("cva0"), HostA, QStringLiteral("cvb0"), PeerA));
    const QString peerNs = NetnsHarness::peerNamespace();

    LocalInterface source(named(QStringLiteral("cva0")));
    // The text is optional and stays empty until a status has been looked up, which tells "not
    // asked yet" from "OK".
    EXPECT_FALSE(source.errorString().has_value()); // no query yet
    // The carrier may appear a little after the pair is made, so the first status is awaited and
    // not demanded at once.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return source.getInterfaceStatus() == InterfaceStatus::Active; }, 3000));
    EXPECT_EQ(source.errorString(), QStringLiteral("OK"));

    // The peer end goes down: no carrier here.
    ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ip -n %1 link set cvb0 down").arg(peerNs)));
    // The loop calls nothing but hasError(), so the test relies on it to pick up the new link
    // state without a separate status query.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return source.hasError(); }, 3000));
    EXPECT_EQ(source.getInterfaceStatus(), InterfaceStatus::DownOrInactive);
    EXPECT_EQ(source.errorString(), QStringLiteral("Down or inactive"));
    // Counters are still there: the poll's error path comes from the link state.
    EXPECT_TRUE(source.queryInterfaceStatistics());

    ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ip -n %1 link set cvb0 up").arg(peerNs)));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !source.hasError(); }, 3000));
    EXPECT_EQ(source.errorString(), QStringLiteral("OK"));

    // Our own end taken down administratively.
    ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ip link set cva0 down")));
    // No wait is needed here: the interface has lost its up flag by the time the command returns.
    // Changes of carrier, caused by the peer or by coming up again, may show later and are
    // awaited.
    EXPECT_EQ(source.getInterfaceStatus(), InterfaceStatus::DownOrInactive);
    ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ip link set cva0 up")));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return source.getInterfaceStatus() == InterfaceStatus::Active; }, 3000));

    // A name the kernel does not know.
    LocalInterface missing(named(QStringLiteral("cvnosuch0")));
    // An unknown name gives the same status and text as a link that is down. What tells them apart
    // is the counter read, which fails here but succeeded for the link without carrier.
    EXPECT_EQ(missing.getInterfaceStatus(), InterfaceStatus::DownOrInactive);
    EXPECT_EQ(missing.errorString(), QStringLiteral("Down or inactive"));
    EXPECT_FALSE(missing.queryInterfaceStatistics());
    EXPECT_EQ(qint64(missing.inBytes()), -1);
    // The static reader reports failure by an empty optional, where the object's accessors use -1.
    EXPECT_FALSE(LocalInterface::getNetworkData(QStringLiteral("cvnosuch0")).has_value());

    // No name at all.
    LocalInterface unconfigured(QVariantMap {{QStringLiteral("TargetType"), QStringLiteral("local")}});
    // Neither a name nor the automatic key is present, and that is what yields NotConfigured. It
    // counts as an error too.
    EXPECT_EQ(unconfigured.getInterfaceStatus(), InterfaceStatus::NotConfigured);
    EXPECT_EQ(unconfigured.errorString(), QStringLiteral("Not configured"));
    EXPECT_TRUE(unconfigured.hasError());
}

TEST(LocalInterfaceKernel, LiveRatesOfTheInterfaceRowsMatchTheTraffic)
{
    CORVANE_RUN_IN_NETNS();
    ASSERT_TRUE(NetnsHarness::makeVethPair(QStringLiteral("cva0"), HostA, QStringLiteral("cvb0"), PeerA));
    ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ping -c 1 -W 2 %1 >/dev/null").arg(PeerA)));

    // Declared before the rows, which keep a pointer to it, so that it is destroyed after them.
    QObject owner;
    const CAInterfaceList rows = LocalInterface::getLocalInterfaces({}, &owner);
    // At least the automatic row, which comes first, and the row of cva0.
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(rows.first()->interfaceType(), CAInterface::AutomaticRow);
    const CAInterfaceRef row = CAInterface::locateExistingInterfaceName(rows, QStringLiteral("cva0"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->viewController(), &owner);
    EXPECT_EQ(row->ifPhysAddress(), HostA);
    EXPECT_EQ(row->ifType().toString(), QStringLiteral("Ethernet"));
    EXPECT_EQ(row->ifOperStatus().toString(), QStringLiteral("up"));
    // The graph may not exist yet when the list is returned. It has to be there before the
    // refreshes, because the checks at the end read the sample it received.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return row->miniGraph() != nullptr; }, 2000));

    LocalInterface::refreshInterfaceXferSpeeds(rows); // primes
    // A rate needs two readings. The first refresh stores its reading and reports 0.0, and it adds
    // no sample to the graph, which holds exactly one after the second refresh.
    EXPECT_EQ(row->outBytesSec(), 0.0);
    // The clock and the kernel's counter are read just inside the two refreshes, so the span
    // measured here is slightly shorter than the row's own. The tolerances below absorb the
    // difference.
    const quint64 start = MonotonicClock::nowNanoseconds();
    const quint64 kernelStart = NetnsHarness::sysfsCounter(QStringLiteral("cva0"), "tx_bytes");

    constexpr int Payload = 1200;
    constexpr quint64 Frame = Payload + 8 + 20 + 14;
    constexpr int Bursts = 40;
    constexpr int PerBurst = 25;
    // 40 bursts of 25 make 1000 datagrams of 1242 bytes, 1,242,000 bytes together. The pauses
    // stretch them over at least 800 ms, which keeps the gaps around the clock readings small in
    // proportion.
    for (int burst = 0; burst < Bursts; ++burst) {
        ASSERT_TRUE(NetnsHarness::sendUdp(PeerA, 9, PerBurst, Payload));
        QThread::msleep(20);
    }
    const quint64 kernelEnd = NetnsHarness::sysfsCounter(QStringLiteral("cva0"), "tx_bytes");
    const quint64 end = MonotonicClock::nowNanoseconds();
    LocalInterface::refreshInterfaceXferSpeeds(rows);

    const double seconds = double(end - start) / 1e9;
    const double sent = double(Bursts * PerBurst) * double(Frame);
    ASSERT_TRUE(row->outBytesSec().has_value());
    const double rate = *row->outBytesSec();
    // The expected rate comes from the datagrams alone and leaves out stray neighbour messages,
    // hence 5 percent here. The kernel's counter includes those, so the next check allows 3.
    EXPECT_NEAR(rate, sent / seconds, 0.05 * sent / seconds);
    EXPECT_NEAR(rate, double(kernelEnd - kernelStart) / seconds, 0.03 * rate);
    ASSERT_TRUE(row->totalBytesOut().has_value());
    EXPECT_GE(*row->totalBytesOut(), quint64(sent));
    // The refresh has stored the current reading as the previous one, so the next rate would start
    // from here.
    EXPECT_EQ(row->ifOutOctets(), row->previousOutOctets());
    EXPECT_EQ(row->miniGraph()->outDataArray().data().size(), 1u);
    EXPECT_NEAR(row->miniGraph()->outDataArray().data().front(), rate, 0.01 * rate);
    // The automatic row is never refreshed.
    EXPECT_FALSE(rows.first()->previousAbsTime().has_value());
}

TEST(PrimaryInterfaceKernel, PrimaryInterfaceFollowsTheLowestMetricDefaultRoute)
{
    CORVANE_RUN_IN_NETNS();
    ASSERT_TRUE(NetnsHarness::makeVethPair(QStringLiteral("cva0"), HostA, QStringLiteral("cvb0"), PeerA));
    ASSERT_TRUE(NetnsHarness::makeVethPair(QStringLiteral("cva1"), HostB, QStringLiteral("cvb1"), PeerB));
    ASSERT_TRUE(TestSupport::waitUntil([] { return NetworkInfo::getIfAddresses().size() == 2; }, 3000));

    // No default route: nothing is primary.
    EXPECT_EQ(NetworkInfo::getActiveNetworkInterfaceBsdName(), QString());
    EXPECT_EQ(NetworkInfo::getActiveNetworkInterfaceFriendlyName(), QString());
    // The record keeps its four keys when nothing is primary, with empty strings and a prefix
    // length of zero.
    EXPECT_EQ(NetworkInformation_Dict::getActiveNetworkInterfaceInfo_Dict(),
              (QVariantMap {{"ipAddress", QString()}, {"subnetMask", QString()}, {"subnetBits", 0u}, {"netAddress", QString()}}));
    EXPECT_EQ(VQNetworkInfo::getActiveNetworkInterfaceInfo().value("ipAddress").toString(), QString());
    EXPECT_TRUE(VQNetworkInfo::getDiscoverableDevicesForActiveSubnet().isEmpty());
    // Made while no default route exists and kept to the end, to show that a source which began
    // without a name can still find one later. Its status is down, not NotConfigured, because it
    // does ask for the automatic choice.
    LocalInterface earlyAutomatic(automatic());
    EXPECT_EQ(earlyAutomatic.interfaceName(), QString());
    EXPECT_EQ(earlyAutomatic.getInterfaceStatus(), InterfaceStatus::DownOrInactive);

    ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ip route add default via %1 metric 100").arg(PeerA)));
    // The second route has the lower metric, 50 against 100, so cva1 must win by metric and not by
    // the order in which the routes were added.
    ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ip route add default via %1 metric 50").arg(PeerB)));

    EXPECT_EQ(NetworkInfo::getActiveNetworkInterfaceBsdName(), QStringLiteral("cva1"));
    EXPECT_EQ(NetworkInfo::getActiveNetworkInterfaceFriendlyName(), QStringLiteral("Ethernet"));
    EXPECT_EQ(NetworkInfo::getActiveNetworkInterfaceType(), QStringLiteral("Ethernet"));
    EXPECT_EQ(LocalInterface::getFriendlyNameForInterface(QStringLiteral("cva1")), QStringLiteral("Ethernet (cva1)"));
    EXPECT_EQ(LocalInterface::getFriendlyNameForInterface(QStringLiteral("lo")), QStringLiteral("lo"));
    const QVariantMap record = NetworkInformation_Dict::getActiveNetworkInterfaceInfo_Dict();
    EXPECT_EQ(record.value("ipAddress").toString(), HostB);
    EXPECT_EQ(record.value("subnetMask").toString(), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(record.value("subnetBits").toUInt(), 24u);
    EXPECT_EQ(record.value("netAddress").toString(), QStringLiteral("10.202.0.0"));
    const NetworkInformation::ActiveInterfaceInfo typed = NetworkInformation::getActiveNetworkInterfaceInfo();
    EXPECT_EQ(typed.ipAddress, HostB);
    EXPECT_EQ(typed.subnetBits, 24);
    const QStringList candidates = VQNetworkInfo::getDiscoverableDevicesForActiveSubnet();
    // A /24 has 256 addresses. Without the network and broadcast addresses 254 remain, .1 to .254,
    // and "localhost" in front makes 255. This computer's own address, .1, is among them.
    ASSERT_EQ(candidates.size(), 255);
    EXPECT_EQ(candidates.first(), QStringLiteral("localhost"));
    EXPECT_EQ(candidates.at(1), QStringLiteral("10.202.0.1"));
    EXPECT_EQ(candidates.last(), QStringLiteral("10.202.0.254"));

    // The system's interface list holds both veths, not loopback.
    const QMap<QString, QString> names = NetworkInfo::getLocalInterfaces();
    EXPECT_TRUE(names.contains("cva0") && names.contains("cva1"));
    EXPECT_FALSE(names.contains("lo"));
    EXPECT_EQ(NetworkInfo::getLocalInterfaceTypes().value("cva0"), QStringLiteral("Ethernet"));

    // Service order is route-metric order.
    const QList<NetworkInterface> services = LocalInterface::enumerateNetworkInterfaces();
    ASSERT_EQ(services.size(), 2);
    EXPECT_EQ(services.at(0).bsdName, QStringLiteral("cva1"));
    EXPECT_EQ(services.at(1).bsdName, QStringLiteral("cva0"));
    EXPECT_EQ(services.at(0).address, HostB);
    EXPECT_TRUE(services.at(0).active);

    // An automatic source fixes the primary interface and re-resolves on request.
    LocalInterface follower(automatic());
    LocalInterface fixed(named(QStringLiteral("cva1")));
    EXPECT_EQ(follower.interfaceName(), QStringLiteral("cva1"));
    EXPECT_TRUE(follower.followsPrimaryInterface());
    // The result says whether the interface changed: false here, true after the route has moved,
    // and false again when asked a second time.
    EXPECT_FALSE(follower.refreshPrimaryInterface());
    // Gives the follower a reading of cva1, which the switch below has to clear.
    ASSERT_TRUE(follower.queryInterfaceStatistics());

    // This leaves the route with metric 100, so cva0 becomes primary.
    ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ip route del default via %1").arg(PeerB)));
    EXPECT_EQ(NetworkInfo::getActiveNetworkInterfaceBsdName(), QStringLiteral("cva0"));
    EXPECT_EQ(NetworkInformation_Dict::getActiveNetworkInterfaceInfo_Dict().value("ipAddress").toString(), HostA);
    EXPECT_EQ(follower.interfaceName(), QStringLiteral("cva1")); // fixed until asked
    EXPECT_TRUE(follower.refreshPrimaryInterface());
    EXPECT_EQ(follower.interfaceName(), QStringLiteral("cva0"));
    // Figures kept from cva1 would be set against cva0's counters at the next reading, and the
    // difference would belong to neither link.
    EXPECT_EQ(follower.networkData(), NetworkData()); // counters start again
    EXPECT_FALSE(follower.refreshPrimaryInterface());
    EXPECT_FALSE(fixed.refreshPrimaryInterface());
    EXPECT_EQ(fixed.interfaceName(), QStringLiteral("cva1"));
    earlyAutomatic.refreshPrimaryInterface();
    EXPECT_EQ(earlyAutomatic.getInterfaceStatus(), InterfaceStatus::Active);

    // A default route whose link lost its carrier is not primary.
    ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ip -n %1 link set cvb0 down").arg(NetnsHarness::peerNamespace())));
    EXPECT_TRUE(TestSupport::waitUntil([] { return NetworkInfo::getActiveNetworkInterfaceBsdName().isEmpty(); }, 3000));
}

TEST(NetworkPathMonitorKernel, PostsWhenTheConnectionReturnsOrMoves)
{
    CORVANE_RUN_IN_NETNS();
    ASSERT_TRUE(NetnsHarness::makeVethPair(QStringLiteral("cva0"), HostA, QStringLiteral("cvb0"), PeerA));
    ASSERT_TRUE(NetnsHarness::makeVethPair(QStringLiteral("cva1"), HostB, QStringLiteral("cvb1"), PeerB));

    LogCapture log;
    // The observer runs on the monitor's queue while this thread reads the count, hence the atomic
    // counter and the mutex around the labels.
    std::atomic<int> posts {0};
    std::mutex labelsMutex;
    QStringList labels;
    const NotificationCenter::Token token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("NetworkPathChanged"), nullptr, [&](const Notification &notification) {
            std::lock_guard locker(labelsMutex);
            labels << DispatchQueue::currentLabel();
            EXPECT_TRUE(notification.userInfo.isEmpty());
            EXPECT_EQ(notification.object, nullptr);
            ++posts;
        });
    // The expected number is the total since the start of the test, not the posts of one step. If
    // it is already reached, the wait ends at once and the 600 ms show that no further post came.
    auto settle = [&](int expected) {
        const bool reached = TestSupport::waitUntil([&] { return posts.load() >= expected; }, 5000);
        TestSupport::spin(600); // nothing more may follow
        return reached && posts.load() == expected;
    };

    {
        // The inner scope ends the monitor before the observer is removed and before the captured
        // locals go.
        NetworkPathMonitorController monitor;
        EXPECT_EQ(monitor.networkState(), NetworkPathMonitorController::NetworkState::Initializing);
        monitor.startMonitoring();
        // No default route: the first update is unsatisfied.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return log.contains(QStringLiteral("No network connection")); }));
        // Down must be on record before the route is added. Otherwise the first update could
        // already find a connection, and the message "Was down, is now up" would not be logged.
        EXPECT_EQ(monitor.networkState(), NetworkPathMonitorController::NetworkState::Down);

        // The connection comes: one post, nothing recorded before.
        ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ip route add default via %1 metric 100").arg(PeerA)));
        EXPECT_TRUE(settle(1));
        EXPECT_TRUE(log.contains(QStringLiteral(
            "Interface has changed because network state has changed. Was down, is now up, cva0 and wiredEthernet. "
            "Previous Previous network interface (no previous interface) and previous network type (none)")));
        EXPECT_TRUE(log.contains(QStringLiteral("Primary interface: cva0")));
        EXPECT_TRUE(log.contains(QStringLiteral("Connected over Ethernet")));
        EXPECT_EQ(monitor.currentInterfaceName(), QStringLiteral("cva0"));
        EXPECT_EQ(monitor.currentInterfaceType(), NetworkPathMonitorController::InterfaceType::WiredEthernet);
        EXPECT_EQ(monitor.networkState(), NetworkPathMonitorController::NetworkState::Up);

        // Going down never posts; coming back over the same interface posts once.
        log.clear();
        ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ip route del default via %1").arg(PeerA)));
        // The loss has to be seen before the route returns. settle(1) alone would not ensure that,
        // as its count is already reached, and a quick removal and return might pass as no change.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return log.contains(QStringLiteral("No network connection")); }));
        EXPECT_TRUE(settle(1));
        ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ip route add default via %1 metric 100").arg(PeerA)));
        EXPECT_TRUE(settle(2));
        EXPECT_TRUE(log.contains(QStringLiteral(
            "Interface has changed because network state has changed. Was down, is now up, cva0 and wiredEthernet. "
            "Previous Previous network interface cva0 and previous network type wiredEthernet")));

        // An address change on the preferred interface posts nothing.
        ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ip addr add 10.201.0.9/24 dev cva0")));
        EXPECT_TRUE(settle(2));

        // The route moves to the other interface: one post (same type, new name).
        log.clear();
        // Metric 10 beats 100, so adding this route is what moves the connection. Deleting the old
        // one afterwards changes nothing, and the total stays at 3.
        ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ip route add default via %1 metric 10").arg(PeerB)));
        EXPECT_TRUE(settle(3));
        ASSERT_TRUE(NetnsHarness::sh(QStringLiteral("ip route del default via %1").arg(PeerA)));
        EXPECT_TRUE(settle(3));
        EXPECT_TRUE(log.contains(QStringLiteral(
            "Interface has changed because interface name has changed. Was cva0, is now cva1 and wiredEthernet. "
            "Previous Network State: up, previous network interface type wiredEthernet.")));
        // Both interfaces are wired, so the name alone may be given as the reason.
        EXPECT_FALSE(log.containsSubstring(QStringLiteral("because interface type has changed")));
        EXPECT_EQ(monitor.currentInterfaceName(), QStringLiteral("cva1"));
    }
    // The callback captures locals of this test by reference, so it must be removed before they go
    // out of scope.
    NotificationCenter::defaultCenter().removeObserver(token);
    std::lock_guard locker(labelsMutex);
    for (const QString &label : labels)
        EXPECT_EQ(label, QStringLiteral("NetworkPathMonitor"));
}
