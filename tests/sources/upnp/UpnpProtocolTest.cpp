/*
 * Checks the readers for SSDP datagrams, HTTP responses and SOAP answers on literal byte strings.
 * Each test hands a whole buffer to a static parse function and inspects the result, and the tests
 * share no state. Bad input is reported through the result, as an invalid message, an outcome or
 * an Unreadable kind. One test also builds a search request and feeds it back to the SSDP reader.
 */
#include "SsdpMessage.h"
#include "UpnpHttpClient.h"
#include "UpnpSoapResponse.h"
#include "UpnpTestDocuments.h"

#include <gtest/gtest.h>

TEST(SsdpMessage, ReadsSearchAnswersAndAnnouncements)
{
    // The lower-case "location" shows that header names match regardless of case, and EXT shows
    // that a header with an empty value is accepted.
    const QByteArray answer = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\n"
                              "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:2\r\n"
                              "USN: uuid:3d3c-07b::urn:schemas-upnp-org:device:InternetGatewayDevice:2\r\n"
                              "EXT:\r\nlocation: http://192.168.77.1:5000/rootDesc.xml\r\n\r\n";
    const SsdpMessage m = SsdpMessage::parse(answer);
    EXPECT_EQ(m.kind(), SsdpMessage::Kind::SearchResponse);
    EXPECT_EQ(m.location(), QStringLiteral("http://192.168.77.1:5000/rootDesc.xml"));
    // The UDN is the part of the USN before "::", while target() comes from the ST header.
    EXPECT_EQ(m.udn(), QStringLiteral("uuid:3d3c-07b"));
    EXPECT_EQ(m.target(), QStringLiteral("urn:schemas-upnp-org:device:InternetGatewayDevice:2"));

    // A goodbye carries no LOCATION, so parsing must not depend on that header.
    const SsdpMessage bye = SsdpMessage::parse("NOTIFY * HTTP/1.1\r\nNT: upnp:rootdevice\r\nNTS: ssdp:byebye\r\n"
                                               "USN: uuid:abc::upnp:rootdevice\r\n\r\n");
    EXPECT_TRUE(bye.isByeBye());
    EXPECT_EQ(bye.udn(), QStringLiteral("uuid:abc"));

    // None of these is a usable message: no data, no start line, a status other than 200, and 9000
    // bytes without any structure.
    for (const QByteArray &bad : {QByteArray(), QByteArray("garbage"), QByteArray("HTTP/1.1 404 Not Found\r\n\r\n"),
                                  QByteArray(9000, 'x')})
        EXPECT_FALSE(SsdpMessage::parse(bad).isValid());
    // A USN that does not start with "uuid:" yields an empty UDN instead of passing its raw text
    // on as an identifier.
    EXPECT_TRUE(SsdpMessage::parse("HTTP/1.1 200 OK\r\nUSN: nouuid\r\n\r\n").udn().isEmpty());
}

TEST(SsdpMessage, SearchRequestCarriesTheUserAgent)
{
    const QByteArray request = SsdpMessage::searchRequest(QStringLiteral("239.255.255.250:1900"), 3,
                                                          QStringLiteral("ssdp:all"), QStringLiteral("OSX UPnP/1.1 Corvane/4.0"));
    // The comparison is byte for byte because the format is strict: CRLF line ends, quotes around
    // ssdp:discover, and a blank line to finish.
    EXPECT_EQ(request, QByteArray("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
                                  "MX: 3\r\nST: ssdp:all\r\nUSER-AGENT: OSX UPnP/1.1 Corvane/4.0\r\n\r\n"));
    // A search has its own kind, so a listener can tell it from an answer or an announcement.
    EXPECT_EQ(SsdpMessage::parse(request).kind(), SsdpMessage::Kind::Search);
}

TEST(UpnpHttpClient, ParsesFramingAndRefusesBrokenAnswers)
{
    using O = UpnpHttpClient::Outcome;
    struct Case {
        const char *what;
        // The chunked row adds 3 bytes "hel" and 2 bytes "lo" to get "hello". The ";x=y" after the
        // second size is an extension to be skipped, and the chunk of size 0 ends the body.
        QByteArray data;
        // True means that the peer has closed the connection. With a length of 5 and only "hel"
        // received, an open connection gives TimedOut, since more could come, but a closed one
        // gives Malformed. Without a length or chunking the close itself ends the body, so "abc"
        // is Completed only when this is true.
        bool atEnd;
        O expected;
        // Compared for Completed rows only; elsewhere it is a filler.
        QByteArray body;
    } cases[] = {
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, O::Completed, "hello"},
        {"content length, partial", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", false, O::TimedOut, ""},
        {"content length, cut off", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", true, O::Malformed, ""},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2;x=y\r\nlo\r\n0\r\n\r\n", false,
         O::Completed, "hello"},
        {"chunked, partial", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhe", false, O::TimedOut, ""},
        {"chunked, bad size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhel\r\n", false, O::Malformed, ""},
        {"chunked, too large", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFF\r\n", false, O::TooLarge, ""},
        {"to the close", "HTTP/1.0 200 OK\r\n\r\nabc", true, O::Completed, "abc"},
        {"to the close, open", "HTTP/1.0 200 OK\r\n\r\nabc", false, O::TimedOut, ""},
        {"oversized length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999\r\n\r\n", false, O::TooLarge, ""},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\n", false, O::Malformed, ""},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, O::Malformed, ""},
        {"bad status", "HTTP/1.1 2x0 OK\r\n\r\n", true, O::Malformed, ""},
        {"header without colon", "HTTP/1.1 200 OK\r\nbogus\r\n\r\n", true, O::Malformed, ""},
        {"endless headers", "HTTP/1.1 200 OK\r\n" + QByteArray(20000, 'a'), false, O::Malformed, ""},
        {"closed before headers", "HTTP/1.1 200", true, O::Malformed, ""},
    };
    for (const Case &c : cases) {
        UpnpHttpClient::Response response;
        // The limit here is 1024. A chunk size of FFFFFF, which is 16777215, or a Content-Length
        // of 99999999 is refused from the announced number alone, before any body data has
        // arrived.
        EXPECT_EQ(UpnpHttpClient::parse(c.data, c.atEnd, 1024, &response), c.expected) << c.what;
        if (c.expected == O::Completed)
            EXPECT_EQ(response.body, c.body) << c.what;
    }
}

TEST(UpnpSoapResponse, ReadsArgumentsFaultsAndRefusesTheRest)
{
    const QByteArray type = "urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1";
    // The action name is passed along with the body so that the reader can check that the answer
    // belongs to the call.
    const auto ok = UpnpSoapResponse::parse(
        UpnpTestDocuments::soapSuccess("GetTotalBytesReceived", type, "<NewTotalBytesReceived>656</NewTotalBytesReceived>"),
        QStringLiteral("GetTotalBytesReceived"));
    EXPECT_EQ(ok.kind(), UpnpSoapResponse::Kind::Success);
    EXPECT_EQ(ok.arguments().value(QStringLiteral("NewTotalBytesReceived")), QStringLiteral("656"));

    const auto empty = UpnpSoapResponse::parse(
        UpnpTestDocuments::soapSuccess("GetExternalIPAddress", type, "<NewExternalIPAddress></NewExternalIPAddress>"),
        QStringLiteral("GetExternalIPAddress"));
    ASSERT_EQ(empty.kind(), UpnpSoapResponse::Kind::Success);
    // An argument with no text stays in the map under its name, so callers can tell an empty value
    // from an absent one.
    EXPECT_TRUE(empty.arguments().contains(QStringLiteral("NewExternalIPAddress")));

    // A fault is recognised whatever action was asked for: soapFault() is given no action name,
    // and "Bogus" still leads to Kind::Fault.
    const auto fault = UpnpSoapResponse::parse(UpnpTestDocuments::soapFault(401, "Invalid Action"), QStringLiteral("Bogus"));
    EXPECT_EQ(fault.kind(), UpnpSoapResponse::Kind::Fault);
    EXPECT_EQ(fault.upnpErrorCode(), 401);
    EXPECT_EQ(fault.faultText(), QStringLiteral("Invalid Action"));

    // The "other action's answer" row is well formed and fails only because the loop asks for
    // GetTotalBytesReceived. The "not an envelope" row has the right element names but no
    // namespace.
    struct Case {
        const char *what;
        QByteArray body;
    } bad[] = {
        {"empty", ""},
        {"not XML", "<<<"},
        {"not an envelope", "<Envelope><Body/></Envelope>"},
        {"other action's answer",
         UpnpTestDocuments::soapSuccess("GetTotalBytesSent", type, "<NewTotalBytesSent>1</NewTotalBytesSent>")},
        {"truncated", UpnpTestDocuments::soapSuccess("GetTotalBytesReceived", type, "<NewTotalBytesReceived>1</NewTotalBytesReceived>").left(150)},
        {"DTD", "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                    + UpnpTestDocuments::soapSuccess("GetTotalBytesReceived", type, "<NewTotalBytesReceived>&e;</NewTotalBytesReceived>")},
        {"markup in a value",
         UpnpTestDocuments::soapSuccess("GetTotalBytesReceived", type, "<NewTotalBytesReceived><x/></NewTotalBytesReceived>")},
        {"overlong value", UpnpTestDocuments::soapSuccess("GetTotalBytesReceived", type,
                                                          "<NewTotalBytesReceived>" + QByteArray(5000, '1') + "</NewTotalBytesReceived>")},
    };
    for (const Case &c : bad) {
        const auto r = UpnpSoapResponse::parse(c.body, QStringLiteral("GetTotalBytesReceived"));
        EXPECT_EQ(r.kind(), UpnpSoapResponse::Kind::Unreadable) << c.what;
        // No partial results: an unreadable answer must leave the map empty, even if the trouble
        // lies inside or after an argument, so that a caller cannot pick up half a value.
        EXPECT_TRUE(r.arguments().isEmpty()) << c.what;
    }
}
