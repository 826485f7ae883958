/*
 * Runs the device object against a fake gateway on real requests, or against a bare description
 * when no answers are needed. The tests follow a device from parsing through finding its services,
 * reading attributes and counters, to the error state that a failed read sets and a successful
 * probe clears. That error state lives in the device's control point and carries over between
 * calls, so the order of reads and probes matters. The last test feeds the same state to the
 * status evaluation.
 */
#include "FakeGateway.h"
#include "GraphDataArray.h"
#include "LogCapture.h"
#include "UpnpConstants.h"
#include "UpnpDescriptionParser.h"
#include "UpnpDeviceDescription.h"
#include "UpnpSoapAction.h"
#include "UpnpTargetStatus.h"
#include "VQUPnPDevice.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {
// Parses the gateway's own description with its location, so that the service paths lead back to
// this gateway; it has to stay alive while the device sends requests. The check is EXPECT because
// gtest's ASSERT macros can't be used in a function that returns a value.
std::shared_ptr<VQUPnPDevice> deviceFor(const FakeGateway &gateway)
{
    QString error;
    auto description = UpnpDescriptionParser::parse(gateway.description(), gateway.locationUrl(), &error);
    EXPECT_TRUE(description) << error.toStdString();
    return std::make_shared<VQUPnPDevice>(description, nullptr);
}

std::shared_ptr<VQUPnPDevice> deviceFromDocument(const QByteArray &document)
{
    // Port 1 on loopback stands for a gateway that can't be reached: the description parses, but
    // requests to its services find no listener.
    auto description = UpnpDescriptionParser::parse(document, QUrl(QStringLiteral("http://127.0.0.1:1/d.xml")));
    EXPECT_TRUE(description);
    return std::make_shared<VQUPnPDevice>(description, nullptr);
}
} // namespace

TEST(VQUPnPDevice, FindsServicesInBothLayoutsAndReadsAttributes)
{
    for (bool version2 : {false, true}) {
        FakeGateway gateway(version2);
        const auto device = deviceFor(gateway);
        // Fatal checks, since a layout whose services aren't found has nothing to read below.
        ASSERT_TRUE(device->getWanCommonInterfaceConfig()) << version2;
        ASSERT_TRUE(device->getWanIpConnection()) << version2;
        device->retrieveAllAttributes();
        EXPECT_TRUE(device->hasRetrievedDeviceAttributes());
        EXPECT_EQ(device->getDeviceAttribute(UpnpConstants::AttributeExternalIp), QStringLiteral("203.0.113.7"));
        EXPECT_EQ(device->getDeviceAttribute(UpnpConstants::AttributeUptime), QStringLiteral("42"));
        EXPECT_EQ(device->getWanInterfaceDownstreamMaxBitrate(), 50000000.0);
        EXPECT_EQ(device->getWanInterfaceUpstreamMaxBitrate(), 10000000.0);
        EXPECT_EQ(device->getDeviceStats(),
                  QStringLiteral("External IP: 203.0.113.7, Type: Cable, Link: Up, Status: Connected, Downstream: %1, Upstream: %2")
                      .arg(GraphDataArray::numberAsFormattedString(5000000, 10),
                           GraphDataArray::numberAsFormattedString(1000000, 10)));
    }
}

TEST(VQUPnPDevice, MissingServicesAreLoggedAndGiveNoAttributes)
{
    // A gateway with only the IP connection, and one with no WAN devices at all.
    QByteArray ipOnly = UpnpTestDocuments::gatewayVersion1();
    // Only the service type changes, so the WANDevice element is still there. The expected message
    // therefore reports the lack of the common interface service, not of the device element.
    ipOnly.replace("urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1", "urn:x:service:Other:1");
    // Capturing starts before the device is made, so messages logged while it looks for its
    // services are counted too.
    LogCapture log;
    const auto device = deviceFromDocument(ipOnly);
    EXPECT_FALSE(device->getWanCommonInterfaceConfig());
    EXPECT_TRUE(device->getWanIpConnection());
    EXPECT_EQ(log.count(QStringLiteral("UPnP: Couldn't find a WANDevice.")), 1);

    // This root has no deviceList, so neither service can be found.
    const auto bare = deviceFromDocument("<root><device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1"
                                         "</deviceType><UDN>uuid:bare</UDN></device></root>");
    EXPECT_FALSE(bare->getWanIpConnection());
    EXPECT_TRUE(log.contains(QStringLiteral("Couldn't find WANConnectionDevice.")));
    EXPECT_EQ(bare->getDeviceStats(), QStringLiteral("No information reported."));
    EXPECT_EQ(bare->getWanInterfaceDownstreamMaxBitrate(), 0.0);
    // With no service to ask, the read still counts as a failure and sets the device's error flag,
    // just as a failed request would.
    const auto reading = bare->readCounters();
    EXPECT_FALSE(reading.ok);
    EXPECT_TRUE(bare->controlPointDevice()->hasError());
}

TEST(VQUPnPDevice, SilentGatewayKeepsEmptyAttributes)
{
    FakeGateway gateway;
    gateway.setMode(FakeGateway::Mode::Silent);
    const auto device = deviceFor(gateway);
    // An unanswered action lasts until its timeout, so short ones keep the test quick. Both
    // services need it, as the attributes come from both.
    device->getWanCommonInterfaceConfig()->setTimeoutMs(200);
    device->getWanIpConnection()->setTimeoutMs(200);
    device->retrieveAllAttributes();
    EXPECT_EQ(device->getDeviceAttribute(UpnpConstants::AttributeExternalIp), QStringLiteral(""));
    EXPECT_EQ(device->getWanInterfaceDownstreamMaxBitrate(), 0.0);
    // The labels appear with nothing after them, unlike the device without services, which says
    // that no information was reported. The bit rates at the end are left unchecked.
    EXPECT_TRUE(device->getDeviceStats().startsWith(QStringLiteral("External IP: , Type: , Link: , Status: ")));
}

TEST(VQUPnPDevice, CounterReadsFailWholeOnAnyFailure)
{
    FakeGateway gateway;
    // Sets the byte counters only; the packet counts 11 and 22 expected below are the fake
    // gateway's own.
    gateway.setCounters(800, 990);
    const auto device = deviceFor(gateway);
    device->getWanCommonInterfaceConfig()->setTimeoutMs(300);
    auto reading = device->readCounters();
    ASSERT_TRUE(reading.ok);
    EXPECT_EQ(reading.inBytes, 800);
    EXPECT_EQ(reading.outBytes, 990);
    EXPECT_EQ(reading.inPackets, 11);
    EXPECT_EQ(reading.outPackets, 22);

    // The first case lets the earlier actions succeed and fails the last one, which shows that a
    // partly filled reading is not passed off as good. The other three disturb the gateway as a
    // whole.
    struct Case {
        const char *what;
        FakeGateway::Mode mode;
        QByteArray failingAction;
    } cases[] = {
        {"last action fails", FakeGateway::Mode::Normal, "GetTotalPacketsSent"},
        {"error status", FakeGateway::Mode::ErrorStatus, ""},
        {"garbage", FakeGateway::Mode::Garbage, ""},
        {"frozen gateway", FakeGateway::Mode::Silent, ""},
    };
    // All cases share one device, so each has to end with the error cleared or the next would
    // start from a stale one.
    for (const Case &c : cases) {
        gateway.setMode(c.mode);
        gateway.setFailingAction(c.failingAction);
        QElapsedTimer timer;
        timer.start();
        reading = device->readCounters();
        // 300 ms is the timeout of one action and 250 ms is slack. Waiting out all four counters
        // of a silent gateway would take about 1200 ms and miss this limit.
        EXPECT_LT(timer.elapsed(), 300 + 250) << c.what << ": the read stops at its first failed action";
        EXPECT_FALSE(reading.ok) << c.what;
        EXPECT_TRUE(device->controlPointDevice()->hasError()) << c.what;
        EXPECT_TRUE(device->controlPointDevice()->errorReport().has_value()) << c.what;
        // Every other input is favourable here, so the message can come only from the device's
        // error flag.
        EXPECT_EQ(UpnpTargetStatus::evaluate(true, 1, true, device.get()).message(), QStringLiteral("Device not responding"));
        if (!c.failingAction.isEmpty()) {
            // The probe asks only for the received bytes, which still answer.
            EXPECT_TRUE(device->probeCounterService()) << c.what;
            // A probe that succeeds clears the error, so this second failing read is needed to set
            // it again; wasInError below depends on it.
            EXPECT_FALSE(device->readCounters().ok) << c.what;
        } else {
            EXPECT_FALSE(device->probeCounterService()) << c.what << ": the probe sees the same failure";
        }

        gateway.setMode(FakeGateway::Mode::Normal);
        gateway.setFailingAction("");
        bool wasInError = false;
        // The argument receives the state from before the probe, which is how a caller can notice
        // a recovery, as the probe itself clears both the flag and the report.
        EXPECT_TRUE(device->probeCounterService(&wasInError)) << c.what;
        EXPECT_TRUE(wasInError);
        EXPECT_FALSE(device->controlPointDevice()->hasError());
        EXPECT_FALSE(device->controlPointDevice()->errorReport().has_value());
    }
}

TEST(VQUPnPDevice, ScaleFactorAndConfigurationCopy)
{
    FakeGateway gateway;
    const auto device = deviceFor(gateway);
    LogCapture log;
    // The configured factor counts only when automatic scaling is 0 and a factor is present.
    // Without the factor, or with automatic scaling at 1, the result is 1.
    EXPECT_EQ(device->getDeviceScaleFactor(ConfigurationTarget({{QStringLiteral("AutomaticScaling"), 0}, {QStringLiteral("ScaleFactor"), 8}})), 8.0);
    EXPECT_TRUE(log.contains(QStringLiteral("Scale factor override: 8")));
    EXPECT_EQ(device->getDeviceScaleFactor(ConfigurationTarget({{QStringLiteral("AutomaticScaling"), 0}})), 1.0);
    EXPECT_EQ(device->getDeviceScaleFactor(ConfigurationTarget({{QStringLiteral("AutomaticScaling"), 1}, {QStringLiteral("ScaleFactor"), 8}})), 1.0);

    ConfigurationTarget configuration;
    // Nothing in this test has called retrieveAllAttributes, yet the gateway's bit rates are
    // expected below, so the device has to have fetched them by itself by the end of this call.
    device->copyToConfiguration(configuration);
    EXPECT_EQ(configuration.stringValue(QStringLiteral("UpnpDeviceUuid")), QStringLiteral("uuid:aaaa-1"));
    EXPECT_EQ(configuration.stringValue(QStringLiteral("UpnpDeviceFriendlyName")), QStringLiteral("Gateway One"));
    EXPECT_EQ(configuration.stringValue(QStringLiteral("UpnpDeviceXmlLocation")), gateway.location());
    // Whole kilobits per second, with the unit said: 50 000 000 and 10 000 000 bits per second.
    EXPECT_EQ(configuration.doubleValue(QStringLiteral("InboundBandwidthTextfield")), 48828.0);
    // Divided by 1024 and rounded to the nearest whole number, not cut off: 10 000 000 gives
    // 9765.625 and so 9766, while 50 000 000 gives 48828.125 and so 48828.
    EXPECT_EQ(configuration.doubleValue(QStringLiteral("OutboundBandwidthTextfield")), 9766.0);
    EXPECT_EQ(configuration.value(QStringLiteral("InboundBandwidthCustomUnits")), QVariant(qint64(0)));
    EXPECT_EQ(configuration.value(QStringLiteral("OutboundBandwidthCustomUnits")), QVariant(qint64(0)));
    // The dropdown entry is stored as a map of label and value, not as a plain number.
    const QVariantMap custom = configuration.value(QStringLiteral("InboundBandwidthDropdown")).toMap();
    EXPECT_EQ(custom.value(QStringLiteral("label")).toString(), QStringLiteral("Custom..."));
    EXPECT_EQ(custom.value(QStringLiteral("value")).toInt(), 1);
    EXPECT_TRUE(configuration.boolValue(QStringLiteral("OutboundBandwidthShowLabel")));

    // Rates of 1024 or less touch no bandwidth key; a missing name keeps the old one.
    const auto slow = deviceFromDocument(UpnpTestDocuments::gatewayVersion1("uuid:slow", ""));
    slow->retrieveAllAttributes(); // nobody listens there: fails at once
    // Set after the retrieval, so that its failed answers can't replace them. 1024 is the limit
    // itself and must still count as too slow; the high upstream rate must not cause the inbound
    // key to be written.
    slow->setDeviceAttribute(UpnpConstants::AttributeDownstreamMaxBitrate, QStringLiteral("1024"));
    slow->setDeviceAttribute(UpnpConstants::AttributeUpstreamMaxBitrate, QStringLiteral("999999"));
    ConfigurationTarget other({{QStringLiteral("UpnpDeviceFriendlyName"), QStringLiteral("Old name")}});
    slow->copyToConfiguration(other);
    EXPECT_EQ(other.stringValue(QStringLiteral("UpnpDeviceFriendlyName")), QStringLiteral("Old name"));
    EXPECT_FALSE(other.contains(QStringLiteral("InboundBandwidthTextfield")));
}

TEST(UpnpTargetStatus, DecidesInOrder)
{
    FakeGateway gateway;
    const auto device = deviceFor(gateway);
    // The first row has several things wrong and must still say Disabled, so that check comes
    // first. Each of the next four rows has a single thing wrong, and the last has none. Code 5
    // belongs to two different messages, so the code alone doesn't tell the states apart.
    struct Case {
        bool enabled;
        int ssdp;
        bool reachable;
        bool attached;
        bool error;
        quint64 code;
        const char *message;
    } cases[] = {
        {false, 0, false, true, true, 7, "Disabled"},
        {true, 0, true, true, false, 5, "UPnP not available"},
        {true, 1, false, true, false, 6, "Device is not reachable"},
        {true, 1, true, false, false, 3, "Looking for device..."},
        {true, 1, true, true, true, 5, "Device not responding"},
        {true, 1, true, true, false, 0, "Good response received"},
    };
    for (const Case &c : cases) {
        // Sets the flag directly, so no request is needed to reach the error state. The row
        // without a device passes a null pointer, which has to be accepted.
        device->controlPointDevice()->setHasError(c.error);
        const auto status = UpnpTargetStatus::evaluate(c.enabled, c.ssdp, c.reachable, c.attached ? device.get() : nullptr);
        EXPECT_EQ(status.code(), c.code) << c.message;
        EXPECT_EQ(status.message(), QString::fromLatin1(c.message));
    }
}
