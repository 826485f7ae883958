/*
 * Builds device descriptions and SOAP answers as raw bytes by splicing the arguments into fixed
 * XML. The version 2 description is derived from the version 1 text, so both layouts share their
 * nesting, service ids and paths, and an edit to the first changes the second as well. Arguments
 * go in without escaping, so callers have to pass text that is already valid XML.
 */
#pragma once

#include <QByteArray>
#include <QString>

// Device descriptions in the two gateway layouts, and SOAP answers, for tests.
namespace UpnpTestDocuments {

// An IGD version 1 gateway: WANDevice:1 > WANConnectionDevice:1 > WANIPConnection:1.
inline QByteArray gatewayVersion1(const QByteArray &udn = "uuid:aaaa-1", const QByteArray &name = "Gateway One")
{
    // The udn is used three times: as it is for the root, then with -wan and -conn added, so that
    // each nested device has a UDN of its own. The service URLs are bare paths, so a reader needs
    // the document's location to get a host and port.
    return R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion><major>1</major><minor>0</minor></specVersion>
<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
<friendlyName>)" + name + R"(</friendlyName><manufacturer>Maker</manufacturer><modelName>Model</modelName>
<UDN>)" + udn + R"(</UDN>
<serviceList><service><serviceType>urn:schemas-upnp-org:service:Layer3Forwarding:1</serviceType>
<serviceId>urn:upnp-org:serviceId:L3Forwarding1</serviceId><SCPDURL>/L3F.xml</SCPDURL><controlURL>/ctl/L3F</controlURL><eventSubURL>/evt/L3F</eventSubURL></service></serviceList>
<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType><friendlyName>WANDevice</friendlyName><UDN>)" + udn + R"(-wan</UDN>
<serviceList><service><serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId><SCPDURL>/WANCfg.xml</SCPDURL><controlURL>/ctl/CmnIfCfg</controlURL><eventSubURL>/evt/CmnIfCfg</eventSubURL></service></serviceList>
<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType><friendlyName>WANConnectionDevice</friendlyName><UDN>)" + udn + R"(-conn</UDN>
<serviceList><service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId><SCPDURL>/WANIPCn.xml</SCPDURL><controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt/IPConn</eventSubURL></service></serviceList>
</device></deviceList></device></deviceList></device></root>)";
}

// An IGD version 2 gateway: WANDevice:2 > WANConnectionDevice:2 > WANIPConnection:2.
inline QByteArray gatewayVersion2(const QByteArray &udn = "uuid:bbbb-2", const QByteArray &name = "Gateway Two")
{
    QByteArray document = gatewayVersion1(udn, name);
    // Each replace changes every occurrence in the document, including any inside udn or name. The
    // four search texts don't overlap, so their order doesn't matter. Layer3Forwarding:1 and
    // WANCommonInterfaceConfig:1 match none of them and stay at version 1.
    document.replace("InternetGatewayDevice:1", "InternetGatewayDevice:2");
    document.replace("WANDevice:1", "WANDevice:2");
    document.replace("WANConnectionDevice:1", "WANConnectionDevice:2");
    document.replace("WANIPConnection:1", "WANIPConnection:2");
    return document;
}

inline QByteArray soapSuccess(const QByteArray &action, const QByteArray &serviceType, const QByteArray &arguments)
{
    // The raw string stops right after the u: prefix, so action completes both the opening and the
    // closing tag, and the two can't differ. The arguments become the children of that response
    // element and must be complete elements themselves.
    return R"(<?xml version="1.0"?>
<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><u:)"
           + action + "Response xmlns:u=\"" + serviceType + "\">" + arguments + "</u:" + action
           + "Response></s:Body></s:Envelope>";
}

inline QByteArray soapFault(int code, const QByteArray &description)
{
    // The code and description sit in the detail element, while faultcode and faultstring are the
    // same for every error, so a reader has to look into detail to tell one failure from another.
    return R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail><UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>)"
           + QByteArray::number(code) + "</errorCode><errorDescription>" + description
           + "</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>";
}
} // namespace UpnpTestDocuments
