/*
 * Runs the UPnP controller against a live miniupnpd in both description layouts: normal reading, a
 * killed gateway, a frozen one and one that returns on another port. Each body starts with
 * runInChild(). In the parent it runs the same test in a child process inside the LAN namespace,
 * checks the exit code and returns true, so the rest of the body is for the child alone. There
 * discover() supplies the device, and lab is a view through which the child operates the gateway
 * its parent built.
 */
#include "GatewayTest.h"
#include "LogCapture.h"
#include "NotificationCenter.h"
#include "UPnPController.h"
#include "UpnpConstants.h"
#include "UpnpControlPoint.h"
#include "UpnpDeviceDescription.h"
#include "UpnpSoapAction.h"
#include "UpnpTargetStatus.h"
#include "UpnpThroughput.h"
#include "VQUPnPDevice.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>

TEST_P(GatewayTest, DiscoversTheGatewayAndReadsItsCountersAndLinkProperties)
{
    if (runInChild())
        return;
    const auto device = discover();
    ASSERT_TRUE(device);
    const bool version1 = GetParam();
    EXPECT_EQ(device->controlPointDevice()->deviceType(),
              version1 ? UpnpConstants::InternetGatewayDevice1 : UpnpConstants::InternetGatewayDevice2);
    EXPECT_EQ(device->controlPointDevice()->udn(), QStringLiteral("uuid:3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b"));
    EXPECT_EQ(device->controlPointDevice()->friendlyName(), QStringLiteral("Corvane Test Gateway"));
    EXPECT_EQ(device->controlPointDevice()->descriptionUrl().host(), QStringLiteral("192.168.77.1"));

    // A second search finds the same gateway: still one device, one more announcement.
    const int before = changes;
    controller->ssdpSearch();
    TestSupport::spin(2500);
    EXPECT_EQ(controller->allWanDevices().size(), 1);
    EXPECT_GE(changes.load(), before);

    // Link properties and status, read when the device was made.
    EXPECT_EQ(device->getDeviceAttribute(UpnpConstants::AttributeLinkStatus), QStringLiteral("Up"));
    // The access type only has to be there: a missing attribute and an empty one both fail.
    EXPECT_FALSE(device->getDeviceAttribute(UpnpConstants::AttributeWanAccessType).value_or(QString()).isEmpty());
    EXPECT_EQ(device->getDeviceAttribute(UpnpConstants::AttributeConnectionStatus), QStringLiteral("Connected"));
    EXPECT_GT(device->getWanInterfaceDownstreamMaxBitrate(), 0.0);
    const QString stats = device->getDeviceStats();
    EXPECT_TRUE(stats.startsWith(QStringLiteral("External IP: ")));
    EXPECT_TRUE(stats.contains(QStringLiteral(", Link: Up, Status: Connected, Downstream: "))) << stats.toStdString();

    // The counters follow the WAN interface.
    const auto first = device->readCounters();
    ASSERT_TRUE(first.ok) << first.error.value_or(QString()).toStdString();
    lab->sendWanTraffic(200, 1000);
    // The kernel's counters are read on both sides of the UPnP read, so the gateway's figures must
    // lie between the two even if packets pass meanwhile.
    const qint64 rxBefore = lab->wanCounter(QStringLiteral("rx_bytes"));
    const qint64 txBefore = lab->wanCounter(QStringLiteral("tx_bytes"));
    const qint64 rxPacketsBefore = lab->wanCounter(QStringLiteral("rx_packets"));
    const auto second = device->readCounters();
    const qint64 rxAfter = lab->wanCounter(QStringLiteral("rx_bytes"));
    const qint64 txAfter = lab->wanCounter(QStringLiteral("tx_bytes"));
    const qint64 rxPacketsAfter = lab->wanCounter(QStringLiteral("rx_packets"));
    ASSERT_TRUE(second.ok);
    // 200 pings with 1000 bytes of payload add at least 200000 bytes; headers only raise the
    // figure, so there is no upper bound.
    EXPECT_GE(second.inBytes - first.inBytes, 200 * 1000);
    EXPECT_GE(second.outBytes - first.outBytes, 200 * 1000) << "echo replies leave through the WAN interface";
    EXPECT_GE(second.inBytes, rxBefore);
    EXPECT_LE(second.inBytes, rxAfter);
    EXPECT_GE(second.outBytes, txBefore);
    EXPECT_LE(second.outBytes, txAfter);
    EXPECT_GE(second.inPackets, rxPacketsBefore);
    EXPECT_LE(second.inPackets, rxPacketsAfter);
    EXPECT_GE(second.inPackets - first.inPackets, 200);
    EXPECT_EQ(UpnpTargetStatus::evaluate(true, controller->ssdpStatus(), true, device.get()).message(),
              QStringLiteral("Good response received"));

    // The throughput preview measures live rates.
    controller->resetUpnpThroughputDataForAllDevices();
    // The first pass after the reset only sets the base. The pings fall between the passes, and
    // the second one turns the difference into totals and rates.
    ASSERT_TRUE(controller->refreshThroughputForDevices());
    lab->sendWanTraffic(100, 1000);
    ASSERT_TRUE(controller->refreshThroughputForDevices());
    const auto record = device->throughputData();
    EXPECT_GT(record->inBytesSec(), 0.0);
    EXPECT_GT(record->outBytesSec(), 0.0);
    EXPECT_GE(record->totalBytesIn(), 100 * 1000.0);
    EXPECT_TRUE(record->hasReportedInBytesReceived());
}

TEST_P(GatewayTest, KilledGatewayIsNotRespondingUntilItComesBack)
{
    if (runInChild())
        return;
    const auto device = discover();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->readCounters().ok);

    // The child can do this although the parent started the daemon: it finds the process by the
    // pid file in the shared directory.
    lab->killGateway();
    const auto failed = device->readCounters();
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(device->controlPointDevice()->hasError());
    EXPECT_EQ(UpnpTargetStatus::evaluate(true, 1, true, device.get()).message(), QStringLiteral("Device not responding"));
    EXPECT_EQ(UpnpTargetStatus::evaluate(true, 1, true, device.get()).code(), 5u);
    EXPECT_FALSE(device->probeCounterService());

    // The same port keeps the known description URL valid, so the device recovers by probing
    // alone, without a new search.
    ASSERT_TRUE(lab->startGateway(lab->httpPort()));
    bool wasInError = false;
    // Early probes may still fail while the daemon settles. Waiting ends with the first success,
    // so wasInError holds what that last probe found before it cleared the error.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return device->probeCounterService(&wasInError); }, 5000));
    EXPECT_TRUE(wasInError);
    EXPECT_FALSE(device->controlPointDevice()->hasError());
    EXPECT_EQ(UpnpTargetStatus::evaluate(true, 1, true, device.get()).message(), QStringLiteral("Good response received"));
    EXPECT_TRUE(device->readCounters().ok);
}

TEST_P(GatewayTest, FrozenGatewayCallsReturnAfterTheirTimeOut)
{
    if (runInChild())
        return;
    const auto device = discover();
    ASSERT_TRUE(device);
    const auto action = device->getWanCommonInterfaceConfig();
    ASSERT_TRUE(action);

    lab->freezeGateway();
    QString value;
    int result = 0;
    // One call is given about 1 s. At least 900 ms shows that it waited and was not refused at
    // once; 1500 leaves room for a slow machine.
    const qint64 single = elapsedMs([&] { result = action->getTotalBytesReceived(value); });
    EXPECT_EQ(result, UpnpSoapAction::NoAnswer);
    EXPECT_GE(single, 900);
    EXPECT_LT(single, 1500);

    VQUPnPDevice::CounterReading reading;
    const qint64 read = elapsedMs([&] { reading = device->readCounters(); });
    EXPECT_FALSE(reading.ok) << "a time-out is a failed read, never zero counters";
    // Room for four calls of about 1 s each, plus 800 ms.
    EXPECT_LT(read, 4 * 1000 + 800);
    EXPECT_EQ(UpnpTargetStatus::evaluate(true, 1, true, device.get()).message(), QStringLiteral("Device not responding"));

    QString external;
    const auto connection = device->getWanIpConnection();
    ASSERT_TRUE(connection);
    const qint64 status = elapsedMs([&] { result = connection->getExternalIpAddress(external); });
    EXPECT_NE(result, 0);
    EXPECT_LT(status, 1500);

    // One throughput pass with the silent gateway: two calls, each bounded.
    const qint64 pass = elapsedMs([&] { EXPECT_TRUE(controller->refreshThroughputForDevices()); });
    EXPECT_LT(pass, 2 * 1000 + 800);

    // The process goes on with the same sockets and port, so neither a restart nor a search is
    // needed.
    lab->thawGateway();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return device->probeCounterService(); }, 5000));
    EXPECT_TRUE(device->readCounters().ok);
}

TEST_P(GatewayTest, GatewayBackOnANewAddressRecovers)
{
    if (runInChild())
        return;
    const auto device = discover();
    ASSERT_TRUE(device);
    lab->killGateway();
    EXPECT_FALSE(device->readCounters().ok);

    // 5000 + 17 = 5017, so the description URL known to the device no longer answers.
    ASSERT_TRUE(lab->startGateway(FirstPort + 17));
    // The new port can reach the device only through SSDP; the search asks for it without waiting
    // for the daemon to announce itself.
    controller->ssdpSearch();
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return device->controlPointDevice()->descriptionUrl().port() == FirstPort + 17; }, 8000))
        << "the known gateway takes over its new location";
    // The uuid in the gateway's configuration is fixed, so it announces the same USN after the
    // restart.
    EXPECT_EQ(controller->allWanDevices().size(), 1) << "the same USN makes no second device";
    EXPECT_TRUE(device->probeCounterService());
    EXPECT_TRUE(device->readCounters().ok);
}

// The suffix becomes part of the name that currentTestName() gives to the child's filter, for
// example Layouts/GatewayTest.GatewayBackOnANewAddressRecovers/Version1Description. Suffixes must
// therefore differ, or the child could not pick the one layout its parent has built.
INSTANTIATE_TEST_SUITE_P(Layouts, GatewayTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Version1Description") : std::string("Version2Description");
                         });
