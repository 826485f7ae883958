/*
 * Gathers the fixed texts, ports, time-outs and size limits that the UPnP code shares, so that
 * each wire name or configuration key is spelled in one place. The texts are inline QString
 * objects made by a short-lived macro, while the configuration keys are references to the entries
 * of Keys and add no text of their own.
 */
#pragma once

#include "ConfigurationKeys.h"

#include <QString>

// Names the UPnP side of the program shares: standard type URNs, the target
// configuration keys that identify a gateway, and the fixed texts.
namespace UpnpConstants {
// Inline gives the whole program one object per name, however many files include this header.
// QStringLiteral builds the character data at compile time, so copies of these strings allocate
// nothing. The semicolon comes from each use, and the macro is undefined at the end so that it
// does not leak into including files.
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

// Target configuration keys (those of the shared key list).
inline const QString &UpnpDeviceUuid = Keys::UpnpDeviceUuid;
// A reference, like its neighbours: renaming the key's text in Keys changes it here too.
inline const QString &UpnpDeviceXmlLocation = Keys::UpnpDeviceXmlLocation;
inline const QString &UpnpDeviceFriendlyName = Keys::UpnpDeviceFriendlyName;
inline const QString &AutomaticScaling = Keys::AutomaticScaling;
inline const QString &ScaleFactor = Keys::ScaleFactor;
inline const QString &InboundBandwidthTextfield = Keys::InboundBandwidthTextfield;
inline const QString &OutboundBandwidthTextfield = Keys::OutboundBandwidthTextfield;
inline const QString &InboundBandwidthCustomUnits = Keys::InboundBandwidthCustomUnits;
inline const QString &OutboundBandwidthCustomUnits = Keys::OutboundBandwidthCustomUnits;
inline const QString &InboundBandwidthDropdown = Keys::InboundBandwidthDropdown;
inline const QString &OutboundBandwidthDropdown = Keys::OutboundBandwidthDropdown;
inline const QString &InboundBandwidthShowOnGraph = Keys::InboundBandwidthShowOnGraph;
inline const QString &OutboundBandwidthShowOnGraph = Keys::OutboundBandwidthShowOnGraph;
inline const QString &InboundBandwidthShowLabel = Keys::InboundBandwidthShowLabel;
inline const QString &OutboundBandwidthShowLabel = Keys::OutboundBandwidthShowLabel;
inline const QString &TargetEnabled = Keys::TargetEnabled;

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
// The standard SSDP port, to which searches are sent and announcements are multicast.
inline constexpr quint16 SsdpPort = 1900;
// In seconds: a device may delay its answer by a random time up to this value.
// UpnpControlPoint::Options carries its own default of 3, so the two need changing together.
inline constexpr int SsdpSearchMx = 3;
CORVANE_UPNP_TEXT(SsdpSearchTarget, "ssdp:all");
CORVANE_UPNP_TEXT(UserAgentProduct, "Corvane/4.0");
CORVANE_UPNP_TEXT(UserAgentOperatingSystem, "OSX");

// Time-outs and size limits of the control point.
inline constexpr int SoapTimeoutMs = 1000;
inline constexpr int DescriptionTimeoutMs = 3000;
// 262144 bytes, in qint64 because Qt counts bytes on network replies in that type.
inline constexpr qint64 MaxDescriptionBytes = 256 * 1024;
// 65536 bytes, a quarter of the limit for descriptions.
inline constexpr qint64 MaxSoapResponseBytes = 64 * 1024;

#undef CORVANE_UPNP_TEXT
} // namespace UpnpConstants
