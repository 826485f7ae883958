#pragma once

#include <QString>

// Names the UPnP side of the program shares: standard type URNs, the target
// configuration keys that identify a gateway, and the fixed texts.
namespace UpnpConstants {
#define CORVANE_UPNP_TEXT(name, text) inline const QString name = QStringLiteral(text)

// Root device types of an Internet gateway.
CORVANE_UPNP_TEXT(InternetGatewayDevice1, "urn:schemas-upnp-org:device:InternetGatewayDevice:1");
CORVANE_UPNP_TEXT(InternetGatewayDevice2, "urn:schemas-upnp-org:device:InternetGatewayDevice:2");
// Embedded device types.
CORVANE_UPNP_TEXT(WanDevice1, "urn:schemas-upnp-org:device:WANDevice:1");
CORVANE_UPNP_TEXT(WanDevice2, "urn:schemas-upnp-org:device:WANDevice:2");
CORVANE_UPNP_TEXT(WanConnectionDevice1, "urn:schemas-upnp-org:device:WANConnectionDevice:1");
CORVANE_UPNP_TEXT(WanConnectionDevice2, "urn:schemas-upnp-org:device:WANConnectionDevice:2");
// Service types.
CORVANE_UPNP_TEXT(WanCommonInterfaceConfig1, "urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1");
CORVANE_UPNP_TEXT(WanIpConnection1, "urn:schemas-upnp-org:service:WANIPConnection:1");

// Target configuration keys.
CORVANE_UPNP_TEXT(UpnpDeviceUuid, "UpnpDeviceUuid");
CORVANE_UPNP_TEXT(UpnpDeviceXmlLocation, "UpnpDeviceXmlLocation");
CORVANE_UPNP_TEXT(UpnpDeviceFriendlyName, "UpnpDeviceFriendlyName");
CORVANE_UPNP_TEXT(AutomaticScaling, "AutomaticScaling");
CORVANE_UPNP_TEXT(ScaleFactor, "ScaleFactor");
CORVANE_UPNP_TEXT(InboundBandwidthTextfield, "InboundBandwidthTextfield");
CORVANE_UPNP_TEXT(OutboundBandwidthTextfield, "OutboundBandwidthTextfield");
CORVANE_UPNP_TEXT(InboundBandwidthDropdown, "InboundBandwidthDropdown");
CORVANE_UPNP_TEXT(OutboundBandwidthDropdown, "OutboundBandwidthDropdown");
CORVANE_UPNP_TEXT(InboundBandwidthShowOnGraph, "InboundBandwidthShowOnGraph");
CORVANE_UPNP_TEXT(OutboundBandwidthShowOnGraph, "OutboundBandwidthShowOnGraph");
CORVANE_UPNP_TEXT(InboundBandwidthShowLabel, "InboundBandwidthShowLabel");
CORVANE_UPNP_TEXT(OutboundBandwidthShowLabel, "OutboundBandwidthShowLabel");
CORVANE_UPNP_TEXT(TargetEnabled, "TargetEnabled");

// Device attribute keys.
CORVANE_UPNP_TEXT(AttributeWanAccessType, "wanaccesstype");
CORVANE_UPNP_TEXT(AttributeUpstreamMaxBitrate, "upstreammaxbitrate");
CORVANE_UPNP_TEXT(AttributeDownstreamMaxBitrate, "downstreammaxbitrate");
CORVANE_UPNP_TEXT(AttributeLinkStatus, "linkstatus");
CORVANE_UPNP_TEXT(AttributeExternalIp, "externalip");
CORVANE_UPNP_TEXT(AttributeConnectionStatus, "connectionstatus");
CORVANE_UPNP_TEXT(AttributeLastConnectionError, "lastconnectionerror");
CORVANE_UPNP_TEXT(AttributeUptime, "uptime");

// SSDP.
CORVANE_UPNP_TEXT(SsdpMulticastAddress, "239.255.255.250");
inline constexpr quint16 SsdpPort = 1900;
inline constexpr int SsdpSearchMx = 3;
CORVANE_UPNP_TEXT(SsdpSearchTarget, "ssdp:all");
CORVANE_UPNP_TEXT(UserAgentProduct, "Corvane/4.0");
CORVANE_UPNP_TEXT(UserAgentOperatingSystem, "OSX");

// Time-outs and size limits of the control point.
inline constexpr int SoapTimeoutMs = 1000;
inline constexpr int DescriptionTimeoutMs = 3000;
inline constexpr qint64 MaxDescriptionBytes = 256 * 1024;
inline constexpr qint64 MaxSoapResponseBytes = 64 * 1024;

#undef CORVANE_UPNP_TEXT
} // namespace UpnpConstants
