/*
 * Tests the controller on loopback alone. Devices come in by one of two ways: the control point's
 * searches reach a UDP socket that the test reads and answers, or the test puts parsed
 * descriptions straight into the device database. Both end in the controller's device list, whose
 * notifications are counted in changes, and in devices being attached to the targets of the fake
 * source. The cases cover discovery, target matching, throughput passes and the back-off of
 * searches.
 */
#include "FakeGateway.h"
#include "FakeTargetSource.h"
#include "FakeUpnpTarget.h"
#include "LogCapture.h"
#include "NotificationCenter.h"
#include "UPnPController.h"
#include "UpnpControlPoint.h"
#include "UpnpDescriptionParser.h"
#include "UpnpDeviceDatabase.h"
#include "UpnpDeviceDescription.h"
#include "UpnpThroughput.h"
#include "VQUPnPDevice.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QThread>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {
// A control point that talks only to loopback: searches go to a test socket.
class LoopbackController : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free one. The socket must be bound before the next line,
        // which needs the number as the destination of the searches.
        responder.bind(QHostAddress::LocalHost, 0);
        controlPoint = std::make_unique<UpnpControlPoint>(UpnpControlPoint::Options::loopback(responder.localPort()));
        changes = 0;
        // Registered before the controller exists, so that its first change is counted too.
        token = NotificationCenter::defaultCenter().addObserver(QStringLiteral("UpnpWanDevicesDidChange"), nullptr,
                                                                 [this](const Notification &) { ++changes; });
        controller = std::make_unique<UPnPController>(*controlPoint);
        controller->setAppController(&source);
    }
    // The observer goes first because it writes to this fixture. The controller was built on a
    // reference to the control point, so it has to go before it.
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(token);
        controller.reset();
        controlPoint.reset();
    }

    std::shared_ptr<UpnpDeviceDescription> description(const QByteArray &document, const QString &location)
    {
        return UpnpDescriptionParser::parse(document, QUrl(location));
    }
    // Stands in for the SSDP answer and the download. Draining before the return lets the caller
    // check the device list and the targets straight away.
    void insert(const std::shared_ptr<UpnpDeviceDescription> &root)
    {
        controlPoint->deviceDatabase().insertRootDevice(root);
        controlPoint->deviceDatabase().drain();
    }
    // Answers every search that reaches the test socket with the given SSDP lines.
    int answerSearches(const QList<QByteArray> &answers)
    {
        // Takes only what has already arrived and does not wait, so callers wait for a pending
        // datagram first. The result counts searches, not answers sent, and an empty list of
        // answers just clears the socket.
        int searches = 0;
        while (responder.hasPendingDatagrams()) {
            const QNetworkDatagram request = responder.receiveDatagram();
            lastSearch = request.data();
            ++searches;
            for (const QByteArray &answer : answers)
                responder.writeDatagram(answer, request.senderAddress(), quint16(request.senderPort()));
        }
        return searches;
    }
    static QByteArray ssdpAnswer(const QString &location, const QByteArray &usn)
    {
        // For "uuid:aaaa-1" the USN becomes uuid:aaaa-1::upnp:rootdevice. The empty line at the
        // end closes the header.
        return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: upnp:rootdevice\r\nUSN: " + usn
               + "::upnp:rootdevice\r\nLOCATION: " + location.toLatin1() + "\r\n\r\n";
    }

    QUdpSocket responder;
    std::unique_ptr<UpnpControlPoint> controlPoint;
    std::unique_ptr<UPnPController> controller;
    // Destroyed before controller, being declared after it. TearDown() has reset the controller by
    // then, so the pointer given to setAppController() does not outlive its object.
    FakeTargetSource source;
    std::atomic<int> changes{0};
    NotificationCenter::Token token = 0;
    QByteArray lastSearch;
};
} // namespace

TEST_F(LoopbackController, DiscoversAGatewayOncePerUsnAndRefusesForeignLocations)
{
    FakeGateway gateway;
    LogCapture log;
    EXPECT_EQ(controller->ssdpStatus(), 1);
    // No search is asked for here: the one made at the start is on its way to the socket.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return responder.hasPendingDatagrams(); }));
    const QList<QByteArray> answers = {
        ssdpAnswer(gateway.location(), "uuid:aaaa-1"),
        ssdpAnswer(gateway.location(), "uuid:aaaa-1-wan"), // an embedded device of the same gateway
        ssdpAnswer(QStringLiteral("http://127.0.0.2:9/evil.xml"), "uuid:evil"),
    };
    EXPECT_EQ(answerSearches(answers), 1);
    EXPECT_TRUE(lastSearch.contains("ST: ssdp:all\r\n"));
    EXPECT_TRUE(lastSearch.contains("MX: 1\r\n"));
    EXPECT_TRUE(lastSearch.contains("USER-AGENT: OSX UPnP/1.1 Corvane/4.0\r\n"));
    // The list and its notification need not show up at the same moment, so both are awaited.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller->allWanDevices().size() == 1 && changes >= 1; }));
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return log.containsSubstring(QStringLiteral("ignoring description location http://127.0.0.2:9/evil.xml"));
    }));

    const auto device = controller->allWanDevices().first();
    EXPECT_EQ(device->controlPointDevice()->udn(), QStringLiteral("uuid:aaaa-1"));
    EXPECT_TRUE(device->hasRetrievedDeviceAttributes()) << "attributes are read when the device is made";
    EXPECT_EQ(device->getDeviceAttribute(QStringLiteral("linkstatus")), QStringLiteral("Up"));

    // A second search: the same gateway answers again; no second device.
    controller->ssdpSearch();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return responder.hasPendingDatagrams(); }));
    answerSearches(answers);
    // That nothing is added cannot be waited for. The database is drained, late answers get 200 ms
    // to arrive and be fetched, and it is drained once more.
    controlPoint->deviceDatabase().drain();
    TestSupport::spin(200);
    controlPoint->deviceDatabase().drain();
    EXPECT_EQ(controller->allWanDevices().size(), 1);
    EXPECT_TRUE(device->controlPointDevice()->isPresent());
}

TEST_F(LoopbackController, OneDevicePerGatewayRootAndOtherRootsIgnored)
{
    insert(description(UpnpTestDocuments::gatewayVersion2(), QStringLiteral("http://127.0.0.1:1/a.xml")));
    insert(description("<root><device><deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
                       "<UDN>uuid:media</UDN></device></root>",
                       QStringLiteral("http://127.0.0.1:1/m.xml")));
    // The same gateway again refreshes its entry. Three inserts thus make three announcements but
    // one device, since the media server is not listed.
    insert(description(UpnpTestDocuments::gatewayVersion2(), QStringLiteral("http://127.0.0.1:1/a.xml")));
    EXPECT_EQ(controller->allWanDevices().size(), 1);
    EXPECT_EQ(changes.load(), 3) << "every update of the list is announced";
    EXPECT_EQ(controller->allWanDevices().first()->controlPointDevice()->deviceType(),
              QStringLiteral("urn:schemas-upnp-org:device:InternetGatewayDevice:2"));
}

TEST_F(LoopbackController, AssociatesTargetsExactlyThenByFriendlyName)
{
    const QString a = QStringLiteral("uuid:aaaa-1"), b = QStringLiteral("uuid:bbbb-2");
    // Each target tries one rule: byUuid has the right UUID but an old location, byLocation a
    // location alone, replaced a UUID that no gateway has plus a name, and caseDiffers a name in
    // the wrong case.
    auto byUuid = std::make_shared<FakeUpnpTarget>(QVariantMap{{QStringLiteral("UpnpDeviceUuid"), a},
                                                              {QStringLiteral("UpnpDeviceXmlLocation"), QStringLiteral("http://127.0.0.1:1/old.xml")},
                                                              {QStringLiteral("UpnpDeviceFriendlyName"), QStringLiteral("Home")}});
    auto byLocation = std::make_shared<FakeUpnpTarget>(QVariantMap{{QStringLiteral("UpnpDeviceXmlLocation"), QStringLiteral("http://127.0.0.1:1/b.xml")}});
    auto replaced = std::make_shared<FakeUpnpTarget>(QVariantMap{{QStringLiteral("UpnpDeviceUuid"), QStringLiteral("uuid:gone")},
                                                                {QStringLiteral("UpnpDeviceFriendlyName"), QStringLiteral("Home")}});
    auto snmp = std::make_shared<FakeUpnpTarget>(QVariantMap{{QStringLiteral("TargetType"), QStringLiteral("snmp")}}, true);
    auto caseDiffers = std::make_shared<FakeUpnpTarget>(QVariantMap{{QStringLiteral("UpnpDeviceFriendlyName"), QStringLiteral("home")}});
    // Set before the inserts, because the targets are attached while the devices come in.
    source.setTargets({byUuid, byLocation, replaced, snmp, caseDiffers});

    // Gateway A: "Home" at a new address; gateway B: also "Home".
    insert(description(UpnpTestDocuments::gatewayVersion1(a.toLatin1(), "Home"), QStringLiteral("http://127.0.0.1:1/a.xml")));
    insert(description(UpnpTestDocuments::gatewayVersion2(b.toLatin1(), "Home"), QStringLiteral("http://127.0.0.1:1/b.xml")));
    // A copy in order of insertion, A then B, which still names these two after a third gateway
    // has joined.
    const auto devices = controller->allWanDevices();
    ASSERT_EQ(devices.size(), 2);

    EXPECT_EQ(byUuid->upnpDevice(), devices[0]) << "the UDN matches although the location moved";
    EXPECT_EQ(byLocation->upnpDevice(), devices[1]);
    // A and B are both called "Home", so only the fact of a match is checked here, not which of
    // them it is.
    EXPECT_TRUE(replaced->upnpDevice()) << "a replaced gateway is found by its name";
    EXPECT_FALSE(snmp->upnpDevice());
    EXPECT_FALSE(caseDiffers->upnpDevice()) << "names compare case included";

    // A third gateway of the same name: targets with an exact match stay where they are.
    insert(description(UpnpTestDocuments::gatewayVersion1("uuid:cccc-3", "Home"), QStringLiteral("http://127.0.0.1:1/c.xml")));
    ASSERT_EQ(controller->allWanDevices().size(), 3);
    EXPECT_EQ(byUuid->upnpDevice(), devices[0]);
    // A match by name does not hold a target to its device: replaced moves on to the newest
    // "Home", while byUuid stays put.
    EXPECT_EQ(replaced->upnpDevice(), controller->allWanDevices()[2]) << "the later device wins the name";

    auto lookup = std::make_shared<FakeUpnpTarget>(QVariantMap{{QStringLiteral("UpnpDeviceFriendlyName"), QStringLiteral("Home")}});
    controller->locatedUpnpDeviceForMonitoredTarget(lookup);
    EXPECT_FALSE(lookup->upnpDevice()) << "the direct lookup takes exact matches only";
    // The UUID is that of gateway A, so nothing but the SNMP flag can keep the device away.
    auto snmpLookup = std::make_shared<FakeUpnpTarget>(QVariantMap{{QStringLiteral("UpnpDeviceUuid"), a}}, true);
    controller->locatedUpnpDeviceForMonitoredTarget(snmpLookup);
    EXPECT_FALSE(snmpLookup->upnpDevice());
}

TEST_F(LoopbackController, ThroughputPassWithASilentGatewayEndsWithinItsTimeOuts)
{
    FakeGateway live, silent;
    silent.setMode(FakeGateway::Mode::Silent);
    insert(description(live.description(), live.location()));
    // A ready-made description is used, so nothing has to be fetched from the silent gateway to
    // get it listed.
    insert(description(UpnpTestDocuments::gatewayVersion2(), silent.location()));
    ASSERT_EQ(controller->allWanDevices().size(), 2);
    controller->resetUpnpThroughputDataForAllDevices();

    live.setCounters(1000, 2000);
    // Started after the inserts, so the attribute reads made for new devices are not counted.
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(controller->refreshThroughputForDevices());
    EXPECT_LT(timer.elapsed(), 2 * 1000 + 500) << "two calls of 1.0 s at most for the silent gateway";
    QThread::msleep(300);
    // The first pass took 1000 and 2000 as the base. The second sees 1600 - 1000 = 600 bytes in
    // and 2300 - 2000 = 300 out, and only this difference enters the totals.
    live.setCounters(1600, 2300);
    ASSERT_TRUE(controller->refreshThroughputForDevices());
    const auto liveRecord = controller->allWanDevices()[0]->throughputData();
    const auto silentRecord = controller->allWanDevices()[1]->throughputData();
    EXPECT_GT(liveRecord->inBytesSec(), 0.0);
    EXPECT_TRUE(liveRecord->hasReportedInBytesReceived());
    EXPECT_TRUE(liveRecord->hasReportedOutBytesReceived());
    EXPECT_EQ(liveRecord->totalBytesIn(), 600.0);
    // A failed read leaves the record as the reset made it and does not count as a report of zero
    // bytes.
    EXPECT_EQ(silentRecord->previousInBytes(), 0.0);
    EXPECT_FALSE(silentRecord->hasReportedInBytesReceived());

    controller->resetUpnpThroughputDataForAllDevices();
    // A reset puts a new record in place and does not clear the old one, so a record fetched
    // earlier is no longer the device's current one.
    EXPECT_NE(controller->allWanDevices()[0]->throughputData(), liveRecord);
    EXPECT_EQ(controller->allWanDevices()[0]->throughputData()->totalBytesIn(), 0.0);
}

TEST_F(LoopbackController, AUdnMatchesWithOrWithoutItsPrefixInEitherCase)
{
    const QString udn = QStringLiteral("uuid:6b0c2f1e-8cf0-11e0-98ee-001a6bd2d07b");
    // The prefix, letter case and outer spaces must not matter. The sixth entry differs in its
    // last digit alone, c for b. A bare prefix or an empty string names no device, so it must not
    // match.
    struct Case {
        QString stored;
        bool matches;
    } cases[] = {
        {udn, true},
        {QStringLiteral("6b0c2f1e-8cf0-11e0-98ee-001a6bd2d07b"), true},
        {QStringLiteral("6B0C2F1E-8CF0-11E0-98EE-001A6BD2D07B"), true},
        {QStringLiteral("UUID:6b0c2f1e-8cf0-11e0-98ee-001a6bd2d07b"), true},
        {QStringLiteral(" 6b0c2f1e-8cf0-11e0-98ee-001a6bd2d07b "), true},
        {QStringLiteral("6b0c2f1e-8cf0-11e0-98ee-001a6bd2d07c"), false},
        {QStringLiteral("uuid:"), false},
        {QString(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UPnPController::isSameUdn(c.stored, udn), c.matches) << c.stored.toStdString();

    // A target named only by its bare UUID attaches; the location comes from discovery.
    auto bare = std::make_shared<FakeUpnpTarget>(
        QVariantMap{{QStringLiteral("UpnpDeviceUuid"), QStringLiteral("6B0C2F1E-8CF0-11E0-98EE-001A6BD2D07B")}});
    // This target has neither a location nor a name, so it can be attached by its UUID alone.
    source.setTargets({bare});
    insert(description(UpnpTestDocuments::gatewayVersion1(udn.toLatin1(), "Home"), QStringLiteral("http://127.0.0.1:1/a.xml")));
    ASSERT_EQ(controller->allWanDevices().size(), 1);
    EXPECT_EQ(bare->upnpDevice(), controller->allWanDevices()[0]);
}

TEST_F(LoopbackController, AGatewayNoLongerPresentDoesNotHoldBackItsReplacement)
{
    // The old router, then its replacement at a new location under the same name.
    auto target = std::make_shared<FakeUpnpTarget>(
        QVariantMap{{QStringLiteral("UpnpDeviceUuid"), QStringLiteral("uuid:old-router")},
                    {QStringLiteral("UpnpDeviceXmlLocation"), QStringLiteral("http://127.0.0.1:1/old.xml")},
                    {QStringLiteral("UpnpDeviceFriendlyName"), QStringLiteral("Home")}});
    source.setTargets({target});
    insert(description(UpnpTestDocuments::gatewayVersion1("uuid:old-router", "Home"), QStringLiteral("http://127.0.0.1:1/old.xml")));
    const auto old = controller->allWanDevices().value(0);
    ASSERT_EQ(target->upnpDevice(), old);

    // The old one stops answering searches; the new one answers.
    old->controlPointDevice()->setPresent(false);
    // The target still matches the old router exactly, by UUID and location, and that would
    // normally outrank a name. With the old device marked as not present, the shared name "Home"
    // is enough to move the target to the new one.
    insert(description(UpnpTestDocuments::gatewayVersion2("uuid:new-router", "Home"), QStringLiteral("http://127.0.0.1:1/new.xml")));
    ASSERT_EQ(controller->allWanDevices().size(), 2);
    EXPECT_EQ(target->upnpDevice(), controller->allWanDevices()[1]) << "attached within the run";
}

TEST_F(LoopbackController, TargetsWithoutAGatewayShareOneSearchThatBacksOff)
{
    // The first search is taken off the socket here, or it would be counted in sent below.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return responder.hasPendingDatagrams(); })) << "the start's search";
    answerSearches({});
    // The first wait is 100 ms and the longest 800 ms.
    controller->setSearchBackOff(100, 800);
    // Ten targets probing every 10 ms for 2.5 s: the searches go out at 0,
    // 0.1, 0.3, 0.7, 1.5 s and then every 0.8 s, whatever the number of targets.
    QElapsedTimer clock;
    clock.start();
    // Each search is timed on both sides of the call that made it: a busy
    // machine may hold the test up between the call and its clock read.
    QList<qint64> searchedAt, askedAt;
    int sent = 0;
    while (clock.elapsed() < 2500) {
        for (int target = 0; target < 10; ++target) {
            const qint64 asked = clock.elapsed();
            // True only for the call that really made a search; the other targets in the same
            // round get false.
            if (controller->searchForMissingGateway()) {
                askedAt << asked;
                searchedAt << clock.elapsed();
            }
        }
        sent += answerSearches({});
        QThread::msleep(10);
    }
    // The last datagram may still be on its way when the loop ends, so the count is allowed to
    // catch up.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        sent += answerSearches({});
        return sent >= searchedAt.size();
    })) << "each search asked for went out";
    // Equal counts also show that the calls which returned false sent nothing.
    EXPECT_EQ(sent, searchedAt.size());
    // On time there are six searches in 2.5 s, the last at 2.3 s. A slow machine may make fewer,
    // but more would break the back-off.
    EXPECT_GE(searchedAt.size(), 4);
    EXPECT_LE(searchedAt.size(), 6);
    for (qsizetype i = 1; i < searchedAt.size(); ++i) {
        // The wait doubles up to its limit: 100, 200, 400 and 800 for i = 1 to 4, then 1600 is cut
        // to 800.
        const qint64 expectedGap = std::min<qint64>(100 << (i - 1), 800);
        // Measured from before the earlier call to after the later one, the gap can only come out
        // too long, never too short. The 1 ms allows for rounding.
        EXPECT_GE(searchedAt[i] - askedAt[i - 1], expectedGap - 1) << "search " << i;
    }

    // A search asked for by the user starts the back-off over.
    controller->ssdpSearch();
    clock.restart();
    EXPECT_FALSE(controller->searchForMissingGateway()) << "the search just made serves the targets too";
    // By now the wait had grown well past 100 ms, so an answer before 800 ms shows that the user's
    // search has set it back.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller->searchForMissingGateway(); }, 2000));
    EXPECT_GE(clock.elapsed(), 90); // whole milliseconds on either side
    EXPECT_LT(clock.elapsed(), 800) << "the shortest wait again";
}
