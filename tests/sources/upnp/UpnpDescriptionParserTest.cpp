/*
 * Parses UPnP description documents held in memory and checks either the device tree that comes
 * back or the refusal. A refusal is a null pointer together with a non-empty error text. Every
 * parse but one in the refresh test goes through the same helper and base address, so expected
 * service URLs can be worked out from that address, a document's URLBase or an absolute URL in it.
 * The refresh test parses one document under two addresses and carries the second set of addresses
 * over into the first tree.
 */
#include "UpnpConstants.h"
#include "UpnpDescriptionParser.h"
#include "UpnpDeviceDescription.h"
#include "UpnpServiceDescription.h"
#include "UpnpSoapAction.h"
#include "UpnpTestDocuments.h"

#include <gtest/gtest.h>

namespace {
// Relative service URLs resolve against this address. Its path counts too: "ctl/A" becomes /ctl/A
// only because rootDesc.xml sits at the top level of the host.
const QUrl Location(QStringLiteral("http://192.168.77.1:5000/rootDesc.xml"));

// The error pointer may stay null where a test needs only the tree.
std::shared_ptr<UpnpDeviceDescription> parse(const QByteArray &document, QString *error = nullptr)
{
    return UpnpDescriptionParser::parse(document, Location, error);
}
} // namespace

TEST(UpnpDescriptionParser, ReadsBothGatewayLayouts)
{
    // Both rows run through the same assertions, so the two layouts may differ in type strings but
    // not in structure or control path.
    struct Case {
        QByteArray document;
        QString rootType, wanType, connectionType, ipServiceType;
    } cases[] = {
        {UpnpTestDocuments::gatewayVersion1(), UpnpConstants::InternetGatewayDevice1, UpnpConstants::WanDevice1,
         UpnpConstants::WanConnectionDevice1, QStringLiteral("urn:schemas-upnp-org:service:WANIPConnection:1")},
        {UpnpTestDocuments::gatewayVersion2(), UpnpConstants::InternetGatewayDevice2, UpnpConstants::WanDevice2,
         UpnpConstants::WanConnectionDevice2, QStringLiteral("urn:schemas-upnp-org:service:WANIPConnection:2")},
    };
    for (const Case &c : cases) {
        QString error;
        const auto root = parse(c.document, &error);
        ASSERT_TRUE(root) << error.toStdString();
        EXPECT_EQ(root->deviceType(), c.rootType);
        // The USN joins UDN and type with "::", so uuid:1 with type T gives uuid:1::T.
        EXPECT_EQ(root->usn(), root->udn() + QStringLiteral("::") + c.rootType);
        EXPECT_EQ(root->descriptionUrl(), Location);
        ASSERT_EQ(root->embeddedDevicesOfType(c.wanType).size(), 1);
        // The lookup starts at the root and has to pass through the WAN device to reach the
        // connection device.
        const auto connection = root->firstEmbeddedDeviceOfType(c.connectionType);
        ASSERT_TRUE(connection) << "the connection device sits two levels down";
        // Both rows ask for version 1. In the second row the match is a version 2 service, and
        // serviceType() must still report the type the document declares, not the one requested.
        const auto ip = connection->serviceOfType(UpnpConstants::WanIpConnection1);
        ASSERT_TRUE(ip) << "a later service version serves a request for version 1";
        EXPECT_EQ(ip->serviceType(), c.ipServiceType);
        EXPECT_EQ(ip->controlUrl(), QUrl(QStringLiteral("http://192.168.77.1:5000/ctl/IPConn")));
        // Unlike the device lookup above, serviceOfType() does not descend. The root gives null
        // for a service that belongs to an embedded device.
        EXPECT_FALSE(root->serviceOfType(UpnpConstants::WanCommonInterfaceConfig1)) << "services are the device's own";
        EXPECT_TRUE(root->containsUdn(connection->udn()));
    }
}

TEST(UpnpDescriptionParser, ServiceVersionMatching)
{
    const QString v1 = QStringLiteral("urn:schemas-upnp-org:service:WANIPConnection:1");
    const QString v2 = QStringLiteral("urn:schemas-upnp-org:service:WANIPConnection:2");
    // The first argument is the type on offer, the second the type required. Version 2 satisfies a
    // request for 1, but not the reverse, and a different service name fails even at an equal
    // version.
    EXPECT_TRUE(UpnpServiceDescription::typeSatisfies(v1, v1));
    EXPECT_TRUE(UpnpServiceDescription::typeSatisfies(v2, v1));
    EXPECT_FALSE(UpnpServiceDescription::typeSatisfies(v1, v2));
    EXPECT_FALSE(UpnpServiceDescription::typeSatisfies(
        QStringLiteral("urn:schemas-upnp-org:service:WANPPPConnection:1"), v1));
    EXPECT_FALSE(UpnpServiceDescription::typeSatisfies(QStringLiteral("garbage"), v1));
}

TEST(UpnpDescriptionParser, KeepsServiceUrlsOnTheDescriptionsHost)
{
    struct Case {
        const char *urlBase;
        const char *controlUrl;
        const char *expected; // empty: refused
    } cases[] = {
        {"", "/ctl/A", "http://192.168.77.1:5000/ctl/A"},
        {"", "ctl/A", "http://192.168.77.1:5000/ctl/A"},
        {"", "http://192.168.77.1:6000/ctl/A", "http://192.168.77.1:6000/ctl/A"},
        {"", "http://10.0.0.9/ctl/A", ""},
        {"", "file:///etc/passwd", ""},
        {"", "http://user:pw@192.168.77.1/x", ""},
        {"http://192.168.77.1:7000/", "/ctl/A", "http://192.168.77.1:7000/ctl/A"},
        {"http://10.0.0.9:7000/", "/ctl/A", "http://192.168.77.1:5000/ctl/A"}, // foreign URLBase ignored
        {"", "", ""},
    };
    for (const Case &c : cases) {
        QByteArray document = "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">";
        // An empty urlBase leaves the element out altogether, so those rows test a document
        // without URLBase.
        if (*c.urlBase)
            document += QByteArray("<URLBase>") + c.urlBase + "</URLBase>";
        document += "<device><deviceType>urn:x:device:Thing:1</deviceType><UDN>uuid:1</UDN><serviceList><service>"
                    "<serviceType>urn:x:service:S:1</serviceType><serviceId>s</serviceId><controlURL>"
                    + QByteArray(c.controlUrl) + "</controlURL></service></serviceList></device></root>";
        const auto root = parse(document);
        // A refused control URL does not fail the document. The root and its one service must
        // still be there, with an empty controlUrl().
        ASSERT_TRUE(root) << c.controlUrl;
        ASSERT_EQ(root->services().size(), 1);
        EXPECT_EQ(root->services().first()->controlUrl().toString(), QString::fromLatin1(c.expected))
            << c.urlBase << " " << c.controlUrl;
    }
}

TEST(UpnpDescriptionParser, RefusesMalformedAndHostileDocuments)
{
    // This device is acceptable on its own, so the rows that embed it under another root element
    // or behind padding are refused for that surrounding, not for the device.
    const QByteArray device = "<device><deviceType>t</deviceType><UDN>uuid:1</UDN></device>";
    QByteArray deep = "<root>";
    for (int i = 0; i < 80; ++i)
        deep += "<device><deviceType>t</deviceType><UDN>uuid:x</UDN><deviceList>";
    // Seventy children and their parent make 71 devices at only two levels, so nesting depth is
    // not what this document tests.
    QByteArray many = "<root><device><deviceType>t</deviceType><UDN>uuid:1</UDN><deviceList>";
    for (int i = 0; i < 70; ++i)
        many += device;
    many += "</deviceList></device></root>";
    // In the entity expansion row, &b; stands for five times ten letters. That is just 50
    // characters, so length is not the point there; the 5000-letter row covers length.
    struct Case {
        const char *what;
        QByteArray document;
    } cases[] = {
        {"empty", ""},
        {"not XML", "hello"},
        {"other root element", "<html>" + device + "</html>"},
        {"no device", "<root></root>"},
        {"root device without UDN", "<root><device><deviceType>t</deviceType></device></root>"},
        {"truncated", UpnpTestDocuments::gatewayVersion1().left(700)},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><root><device>"
         "<deviceType>t</deviceType><UDN>&x;</UDN></device></root>"},
        {"entity expansion",
         "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
         "<root><device><deviceType>&b;</deviceType><UDN>uuid:1</UDN></device></root>"},
        {"oversized", "<root>" + QByteArray(300 * 1024, ' ') + device + "</root>"},
        {"overlong text", "<root><device><deviceType>" + QByteArray(5000, 'a') + "</deviceType><UDN>u</UDN></device></root>"},
        {"markup inside a field", "<root><device><deviceType>t<b>x</b></deviceType><UDN>u</UDN></device></root>"},
        {"nested too deeply", deep},
        {"too many devices", many},
    };
    for (const Case &c : cases) {
        // A fresh string for each row keeps an earlier row's message from satisfying the check
        // below.
        QString error;
        EXPECT_FALSE(parse(c.document, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST(UpnpDescriptionParser, RefreshTakesOverNewAddresses)
{
    const auto first = parse(UpnpTestDocuments::gatewayVersion2());
    // The action is taken before the refresh, because the test is about objects already handed
    // out, not ones fetched afterwards.
    const auto action = first->firstEmbeddedDeviceOfType(UpnpConstants::WanDevice2)
                            ->serviceOfType(UpnpConstants::WanCommonInterfaceConfig1)
                            ->soapAction();
    // Same host and same document, but port 6001 instead of 5000, so the two trees differ only in
    // their resolved addresses.
    const QUrl moved(QStringLiteral("http://192.168.77.1:6001/rootDesc.xml"));
    const auto fresh = UpnpDescriptionParser::parse(UpnpTestDocuments::gatewayVersion2(), moved);
    first->refreshAddressesFrom(*fresh);
    first->refreshAddressesFrom(*first); // refreshing from itself must not deadlock
    EXPECT_EQ(first->descriptionUrl(), moved);
    EXPECT_EQ(action->controlUrl(), QUrl(QStringLiteral("http://192.168.77.1:6001/ctl/CmnIfCfg")))
        << "the action object the readers hold follows the move";
}
