// The UPnP target kind against in-process gateways on loopback: its answers
// and texts, the counter read through the base poll, the recovery probe and
// the data-log entries of an outage, and the association with gateways.
#include "ConfigurationKeys.h"
#include "FakeGateway.h"
#include "LogCapture.h"
#include "UPnPController.h"
#include "UpnpConstants.h"
#include "UpnpControlPoint.h"
#include "UpnpDescriptionParser.h"
#include "UpnpDeviceDatabase.h"
#include "UpnpDeviceDescription.h"
#include "UpnpTargetRig.h"
#include "VQUPnPDevice.h"

#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {
// A control point whose searches go to a test socket on loopback. With
// sockets that cannot open, the control point reports SSDP as unavailable.
class UpnpTargetKind : public ::testing::Test
{
protected:
    void SetUp() override
    {
        responder.bind(QHostAddress::LocalHost, 0);
        controlPoint = makeControlPoint(true);
        controller = std::make_unique<UPnPController>(*controlPoint);
        rig = std::make_unique<UpnpTargetRig>();
        rig->attachTo(*controller);
    }
    void TearDown() override
    {
        rig.reset();
        controller.reset();
        controlPoint.reset();
    }

    std::unique_ptr<UpnpControlPoint> makeControlPoint(bool socketsOpen)
    {
        UpnpControlPoint::Options options = UpnpControlPoint::Options::loopback(responder.localPort());
        // An address this host does not have cannot be bound.
        if (!socketsOpen)
            options.listenAddress = QHostAddress(QStringLiteral("192.0.2.1"));
        return std::make_unique<UpnpControlPoint>(options);
    }

    // The gateway as the control point finds it; the controller makes its device.
    std::shared_ptr<VQUPnPDevice> discover(const FakeGateway &gateway, const QByteArray &udn = "uuid:aaaa-1",
                                           const QByteArray &name = "Gateway One")
    {
        const auto before = controller->allWanDevices().size();
        controlPoint->deviceDatabase().insertRootDevice(
            UpnpDescriptionParser::parse(UpnpTestDocuments::gatewayVersion1(udn, name), gateway.locationUrl()));
        controlPoint->deviceDatabase().drain();
        const auto devices = controller->allWanDevices();
        return devices.size() > before ? devices.last() : nullptr;
    }

    QVariantMap naming(const FakeGateway &gateway) const
    {
        return {{UpnpConstants::UpnpDeviceUuid, QStringLiteral("uuid:aaaa-1")},
                {UpnpConstants::UpnpDeviceXmlLocation, gateway.location()},
                {UpnpConstants::UpnpDeviceFriendlyName, QStringLiteral("Gateway One")}};
    }

    QUdpSocket responder;
    std::unique_ptr<UpnpControlPoint> controlPoint;
    std::unique_ptr<UPnPController> controller;
    std::unique_ptr<UpnpTargetRig> rig;
};
} // namespace

TEST_F(UpnpTargetKind, StatusAndAnswersFollowTheGatewayState)
{
    FakeGateway gateway;
    const auto target = rig->make(naming(gateway));
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->inDataArray() && target->outDataArray());
    EXPECT_FALSE(target->inDataArray()->autoTrim());
    EXPECT_EQ(target->lastReachabilityStatus(), -1);

    struct Expected {
        const char *state;
        quint64 status;
        const char *message;
        bool ready, error, unreachable;
    };
    const auto check = [](const UpnpMonitoredTarget &t, const Expected &e) {
        SCOPED_TRACE(e.state);
        EXPECT_EQ(t.status(), e.status);
        EXPECT_EQ(t.errorMessage(), QString::fromLatin1(e.message));
        EXPECT_EQ(t.isReady(), e.ready);
        EXPECT_EQ(t.hasError(), e.error);
        EXPECT_EQ(t.isUnreachable(), e.unreachable);
        EXPECT_FALSE(t.isInitialising());
    };

    check(*target, {"before the gateway is found", 3, "Looking for device...", false, true, true});
    const auto device = discover(gateway);
    ASSERT_TRUE(device);
    ASSERT_EQ(target->upnpDevice(), device) << "the controller attaches the gateway the configuration names";
    check(*target, {"attached and healthy", 0, "Good response received", true, false, false});
    device->controlPointDevice()->setHasError(true);
    check(*target, {"device in error", 5, "Device not responding", true, true, true});
    device->controlPointDevice()->setHasError(false);

    QVariantMap disabledValues = naming(gateway);
    disabledValues.insert(TargetKeys::TargetEnabled, false);
    const auto disabled = rig->make(disabledValues);
    controller->refreshMonitoredTargetAssociations();
    check(*disabled, {"disabled", 7, "Disabled", true, false, false});

    // Without a usable location there is no reachability watcher: not reachable, never probed by the timer.
    for (const QString &location : {QString(), QStringLiteral(""), QStringLiteral("not a url")}) {
        QVariantMap values = naming(gateway);
        values.insert(UpnpConstants::UpnpDeviceXmlLocation, location);
        const auto nowhere = rig->make(values);
        controller->refreshMonitoredTargetAssociations();
        EXPECT_EQ(nowhere->upnpDevice(), device) << "attached by its UDN";
        check(*nowhere, {"no host", 6, "Device is not reachable", true, true, true});
    }

    // SSDP sockets that could not open: "UPnP not available" whatever the gateway says.
    const auto closedPoint = makeControlPoint(false);
    UPnPController closed(*closedPoint);
    EXPECT_EQ(closed.ssdpStatus(), 0);
    target->setUpnpController(&closed);
    check(*target, {"SSDP not running", 5, "UPnP not available", true, false, true});
    target->setUpnpController(controller.get());
    check(*target, {"SSDP back", 0, "Good response received", true, false, false});
}

TEST_F(UpnpTargetKind, DescriptionRules)
{
    FakeGateway gateway;
    const auto device = discover(gateway);
    ASSERT_TRUE(device);
    QVariantMap named = naming(gateway);
    named.insert(Keys::TargetDescription, QStringLiteral("Home router"));
    QVariantMap emptyText = naming(gateway);
    emptyText.insert(Keys::TargetDescription, QStringLiteral(""));
    QVariantMap storedName = naming(gateway);
    storedName.insert(UpnpConstants::UpnpDeviceFriendlyName, QStringLiteral("Stored name"));
    QVariantMap unnamed = naming(gateway);
    unnamed.remove(UpnpConstants::UpnpDeviceFriendlyName);

    const auto withText = rig->make(named);
    const auto withEmptyText = rig->make(emptyText);
    const auto withStoredName = rig->make(storedName);
    const auto withoutName = rig->make(unnamed);
    controller->refreshMonitoredTargetAssociations();

    EXPECT_EQ(withText->description(), QStringLiteral("Home router"));
    EXPECT_EQ(withEmptyText->description(), QStringLiteral(""));
    EXPECT_EQ(withStoredName->description(), QStringLiteral("Gateway One")) << "a present device gives its own name";
    device->controlPointDevice()->setPresent(false);
    EXPECT_EQ(withStoredName->description(), QStringLiteral("Stored name")) << "a device no longer listed: the stored name";
    EXPECT_EQ(withoutName->description(), QStringLiteral("..."));
    device->controlPointDevice()->setPresent(true);

    // A device listed as present whose friendly name is missing.
    FakeGateway other;
    const auto nameless = discover(other, "uuid:nameless", "");
    ASSERT_TRUE(nameless);
    QVariantMap values = naming(other);
    values.insert(UpnpConstants::UpnpDeviceUuid, QStringLiteral("uuid:nameless"));
    const auto target = rig->make(values);
    controller->refreshMonitoredTargetAssociations();
    ASSERT_EQ(target->upnpDevice(), nameless);
    EXPECT_EQ(target->description(), QStringLiteral("..."));
}

TEST_F(UpnpTargetKind, BasePollReadsTheFourCountersThroughTheDevice)
{
    FakeGateway gateway;
    const auto target = rig->make(naming(gateway));
    target->runPoll();
    EXPECT_TRUE(UpnpTargetRig::readings(*target).isEmpty()) << "no device: not ready, nothing read";

    const auto device = discover(gateway);
    ASSERT_TRUE(device);
    gateway.setCounters(1000000, 2000000);
    target->runPoll();
    gateway.setCounters(1500000, 2100000);
    target->runPoll();
    const auto readings = UpnpTargetRig::readings(*target);
    ASSERT_EQ(readings.size(), 2);
    EXPECT_EQ(readings[0], (RecordingTotals::Reading{1000000, 2000000, 11, 22}));
    EXPECT_EQ(readings[1], (RecordingTotals::Reading{1500000, 2100000, 11, 22}));
    EXPECT_EQ(target->inDataArray()->data().size(), 0u) << "the second reading primes the series";
    EXPECT_TRUE(UpnpTargetRig::stateCodes(*target).isEmpty());

    // One failing action fails the whole read: all four -1, one "Target is down", the device latched.
    gateway.setFailingAction("GetTotalPacketsSent");
    target->runPoll();
    EXPECT_EQ(UpnpTargetRig::readings(*target).last(), (RecordingTotals::Reading{-1, -1, -1, -1}));
    EXPECT_EQ(UpnpTargetRig::stateCodes(*target), QList<qint64>{5});
    EXPECT_TRUE(target->hasError());

    // Polls queued before the failure was seen are dropped; none piles up behind the outage.
    target->update();
    target->update();
    target->updateQueue().sync([] {});
    EXPECT_EQ(UpnpTargetRig::readings(*target).size(), 3);
    EXPECT_EQ(UpnpTargetRig::stateCodes(*target), QList<qint64>{5});

    // A read that succeeds while the device is latched reports the target up and clears the latch.
    gateway.setFailingAction(QByteArray());
    target->runPoll();
    EXPECT_EQ(UpnpTargetRig::stateCodes(*target), (QList<qint64>{5, 3}));
    EXPECT_FALSE(target->hasError());
    target->update();
    target->updateQueue().sync([] {});
    EXPECT_EQ(UpnpTargetRig::readings(*target).size(), 5);
}

TEST_F(UpnpTargetKind, ProbeLatchesAnOutageOnceAndRecoversOnlyOnAValidAnswer)
{
    FakeGateway gateway;
    QVariantMap values = naming(gateway);
    values.insert(UpnpConstants::AutomaticScaling, 0);
    values.insert(UpnpConstants::ScaleFactor, 8);
    const auto target = rig->make(values);

    // No device yet: every failing probe reports the outage and keeps the series continuous.
    quint64 clock = 1000000000ull;
    target->setClock([&clock] { return clock; });
    UpnpTargetRig::probe(*target);
    clock += 3000000000ull;
    UpnpTargetRig::probe(*target);
    EXPECT_EQ(UpnpTargetRig::stateCodes(*target), (QList<qint64>{5, 5}));
    EXPECT_EQ(UpnpTargetRig::errorSamples(target->inDataArray()), 2);
    EXPECT_EQ(UpnpTargetRig::errorSamples(target->outDataArray()), 2);
    EXPECT_EQ(target->previousSysInfoAbsoluteTimeNano(), clock);

    // The gateway is found; the probe's own association attaches it and its test passes.
    ASSERT_TRUE(discover(gateway));
    rig->add(nullptr); // a hole in the list does no harm
    clock += 3000000000ull;
    EXPECT_TRUE(target->runProbe());
    EXPECT_TRUE(target->upnpDevice());
    EXPECT_EQ(target->scaleFactor(), 8.0) << "the device's scale factor for the configuration";
    EXPECT_EQ(UpnpTargetRig::stateCodes(*target), (QList<qint64>{5, 5})) << "nothing was latched, so nothing comes up";

    // After health: an error status, then garbage. One "Target is down", one error sample per probe.
    for (const FakeGateway::Mode mode : {FakeGateway::Mode::ErrorStatus, FakeGateway::Mode::Garbage}) {
        gateway.setMode(mode);
        clock += 3000000000ull;
        UpnpTargetRig::probe(*target);
    }
    EXPECT_EQ(UpnpTargetRig::stateCodes(*target), (QList<qint64>{5, 5, 5}));
    EXPECT_EQ(UpnpTargetRig::errorSamples(target->inDataArray()), 4);
    EXPECT_EQ(target->status(), 5u);
    EXPECT_TRUE(target->upnpDevice()->controlPointDevice()->errorReport().has_value());

    // An answer with an error status is no recovery: the target stays down, no "Target is up".
    gateway.setMode(FakeGateway::Mode::ErrorStatus);
    for (int i = 0; i < 2; ++i)
        UpnpTargetRig::probe(*target);
    EXPECT_EQ(UpnpTargetRig::stateCodes(*target), (QList<qint64>{5, 5, 5}));
    EXPECT_TRUE(target->hasError());

    // Recovery: exactly one "Target is up", the latch and its report cleared, the scale factor refreshed.
    gateway.setMode(FakeGateway::Mode::Normal);
    target->setScaleFactor(1.0);
    UpnpTargetRig::probe(*target);
    UpnpTargetRig::probe(*target);
    EXPECT_EQ(UpnpTargetRig::stateCodes(*target), (QList<qint64>{5, 5, 5, 3}));
    EXPECT_FALSE(target->hasError());
    EXPECT_FALSE(target->upnpDevice()->controlPointDevice()->errorReport().has_value());
    EXPECT_EQ(target->scaleFactor(), 8.0);
    EXPECT_EQ(target->status(), 0u);
}

TEST_F(UpnpTargetKind, TwoTargetsOnOneGatewayShareItsLatch)
{
    FakeGateway gateway;
    const auto first = rig->make(naming(gateway));
    const auto second = rig->make(naming(gateway));
    const auto device = discover(gateway);
    ASSERT_EQ(first->upnpDevice(), device);
    ASSERT_EQ(second->upnpDevice(), device);
    gateway.setMode(FakeGateway::Mode::ErrorStatus);
    first->runPoll();
    EXPECT_TRUE(second->hasError()) << "the flag lives on the device";
    gateway.setMode(FakeGateway::Mode::Normal);
    EXPECT_TRUE(second->runProbe());
    EXPECT_FALSE(first->hasError());
}

TEST(UpnpTargetListSource, HandsOutTheUpnpTargetsInListOrder)
{
    UpnpTargetRig rig;
    const auto plain = MonitoredTarget::adopt(std::make_unique<MonitoredTarget>());
    rig.add(plain);
    const auto a = rig.make({{UpnpConstants::UpnpDeviceUuid, QStringLiteral("uuid:a")}});
    rig.add(nullptr);
    const auto b = rig.make({{UpnpConstants::UpnpDeviceUuid, QStringLiteral("uuid:b")}});
    const auto handed = rig.source.upnpTargets();
    ASSERT_EQ(handed.size(), 2);
    EXPECT_EQ(handed[0].get(), static_cast<UpnpTargetAssociation *>(a.get()));
    EXPECT_EQ(handed[1].get(), static_cast<UpnpTargetAssociation *>(b.get()));
    EXPECT_EQ(handed[0]->configuration(), a->configuration());
    EXPECT_FALSE(handed[0]->isSnmp());

    AppControllerInterface *none = nullptr;
    EXPECT_TRUE(UpnpTargetListSource(none).upnpTargets().isEmpty());
    rig.app.targets = {b, plain};
    EXPECT_EQ(UpnpTargetListSource(&rig.app).upnpTargets().size(), 1);
}
