#pragma once

#include <QString>

// Keys of the per-target configuration record and of the per-target metadata
// entries that the monitored-target model reads and writes.
namespace TargetKeys {
#define CORVANE_TARGET_KEY(name) inline const QString name = QStringLiteral(#name)

CORVANE_TARGET_KEY(TargetUuid);
CORVANE_TARGET_KEY(TargetType);
CORVANE_TARGET_KEY(TargetEnabled);
CORVANE_TARGET_KEY(GraphHistoryLength);
CORVANE_TARGET_KEY(MinimumLatencyResetOnStartup);
CORVANE_TARGET_KEY(SnmpSetUpdateInterval);
CORVANE_TARGET_KEY(SwapUpDown);
CORVANE_TARGET_KEY(LoggingEnabled);
CORVANE_TARGET_KEY(HideIfUnreachable);
CORVANE_TARGET_KEY(HideAlways);
CORVANE_TARGET_KEY(SnmpHostname);
CORVANE_TARGET_KEY(ViewMode);
CORVANE_TARGET_KEY(UpnpDeviceXmlLocation);
CORVANE_TARGET_KEY(InboundBandwidthDropdown);
CORVANE_TARGET_KEY(OutboundBandwidthDropdown);
CORVANE_TARGET_KEY(InboundBandwidthCustomUnits);
CORVANE_TARGET_KEY(OutboundBandwidthCustomUnits);
CORVANE_TARGET_KEY(InboundBandwidthTextfield);
CORVANE_TARGET_KEY(OutboundBandwidthTextfield);
CORVANE_TARGET_KEY(DownloadColor);
CORVANE_TARGET_KEY(UploadColor);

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

// The four kinds of target ("TargetType" values, compared exactly).
inline const QString TypeSnmp = QStringLiteral("snmp");
inline const QString TypeUpnp = QStringLiteral("upnp");
inline const QString TypeLocal = QStringLiteral("local");
inline const QString TypeConnectionQuality = QStringLiteral("connectionquality");

// Notification posted by a host reachability watcher.
inline const QString ReachabilityChangedNotification = QStringLiteral("ReachabilityChanged");

#undef CORVANE_TARGET_KEY
} // namespace TargetKeys
