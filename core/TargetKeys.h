#pragma once

#include "ConfigurationKeys.h"

#include <QString>

// Keys of the per-target configuration record and of the per-target metadata
// entries that the monitored-target model reads and writes. Configuration keys
// are those of the shared key list.
namespace TargetKeys {
#define CORVANE_TARGET_KEY(name) inline const QString name = QStringLiteral(#name)

inline const QString &TargetUuid = Keys::TargetUuid;
inline const QString &TargetType = Keys::TargetType;
inline const QString &TargetEnabled = Keys::TargetEnabled;
inline const QString &GraphHistoryLength = Keys::GraphHistoryLength;
inline const QString &MinimumLatencyResetOnStartup = Keys::MinimumLatencyResetOnStartup;
inline const QString &SnmpSetUpdateInterval = Keys::SnmpSetUpdateInterval;
inline const QString &SwapUpDown = Keys::SwapUpDown;
inline const QString &LoggingEnabled = Keys::LoggingEnabled;
inline const QString &HideIfUnreachable = Keys::HideIfUnreachable;
inline const QString &HideAlways = Keys::HideAlways;
inline const QString &SnmpHostname = Keys::SnmpHostname;
inline const QString &ViewMode = Keys::ViewMode;
inline const QString &UpnpDeviceXmlLocation = Keys::UpnpDeviceXmlLocation;
inline const QString &InboundBandwidthDropdown = Keys::InboundBandwidthDropdown;
inline const QString &OutboundBandwidthDropdown = Keys::OutboundBandwidthDropdown;
inline const QString &InboundBandwidthCustomUnits = Keys::InboundBandwidthCustomUnits;
inline const QString &OutboundBandwidthCustomUnits = Keys::OutboundBandwidthCustomUnits;
inline const QString &InboundBandwidthTextfield = Keys::InboundBandwidthTextfield;
inline const QString &OutboundBandwidthTextfield = Keys::OutboundBandwidthTextfield;
inline const QString &DownloadColor = Keys::DownloadColor;
inline const QString &UploadColor = Keys::UploadColor;

// Metadata entries of one target.
CORVANE_TARGET_KEY(MD_InboundBandwidthAutoMax);
CORVANE_TARGET_KEY(MD_OutboundBandwidthAutoMax);
CORVANE_TARGET_KEY(MD_TotalInBytes);
CORVANE_TARGET_KEY(MD_TotalOutBytes);
CORVANE_TARGET_KEY(MD_UsageAnytimeInBytes);
CORVANE_TARGET_KEY(MD_UsageAnytimeOutBytes);
CORVANE_TARGET_KEY(MD_UsagePeakInBytes);
CORVANE_TARGET_KEY(MD_UsagePeakOutBytes);
CORVANE_TARGET_KEY(MD_UsageOffPeakInBytes);
CORVANE_TARGET_KEY(MD_UsageOffPeakOutBytes);
CORVANE_TARGET_KEY(MD_DetectedMinimumLatency);

// The four kinds of target ("TargetType" values, compared exactly).
inline const QString TypeSnmp = QStringLiteral("snmp");
inline const QString TypeUpnp = QStringLiteral("upnp");
inline const QString TypeLocal = QStringLiteral("local");
inline const QString TypeConnectionQuality = QStringLiteral("connectionquality");

// Notification posted by a host reachability watcher.
inline const QString ReachabilityChangedNotification = QStringLiteral("ReachabilityChanged");

#undef CORVANE_TARGET_KEY
} // namespace TargetKeys
