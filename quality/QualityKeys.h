#pragma once

#include "ConfigurationKeys.h"
#include "TargetKeys.h"

#include <QString>

// Settings and target-configuration keys of the latency monitors.
namespace QualityKeys {
// Target configuration.
inline const QString &ConnectionQualityMonitorMode = Keys::ConnectionQualityMonitorMode;
inline const QString &ConnectionQualityMonitorWhat = Keys::ConnectionQualityMonitorWhat;
inline const QString &ConnectionQualityNthHop = Keys::ConnectionQualityNthHop;
inline const QString &ConnectionQualityMonitorAddress = Keys::ConnectionQualityMonitorAddress;
inline const QString &ConnectionQualityMonitorWhat2 = Keys::ConnectionQualityMonitorWhat2;
inline const QString &ConnectionQualityNthHop2 = Keys::ConnectionQualityNthHop2;
inline const QString &ConnectionQualityMonitorAddress2 = Keys::ConnectionQualityMonitorAddress2;

// Global setting: the far Internet address towards which the hop probe is
// sent (and whose route gates every hop lookup).
inline const QString ConnectionQualityTracerouteAddress = QStringLiteral("ConnectionQualityTracerouteAddress");
inline const QString DefaultTracerouteAddress = QStringLiteral("8.8.8.8");

// Metadata entry of a connection-quality target: the detected minimum
// latency in microseconds (-1 after a reset).
inline const QString &MD_DetectedMinimumLatency = TargetKeys::MD_DetectedMinimumLatency;

// The network-quality tool: its path (empty means the installed
// corvane-networkquality), the responsiveness server's configuration URL it
// measures against (no default: nothing is measured until it is set), the
// seconds each direction is loaded and the number of parallel flows.
inline const QString NetworkQualityToolPath = QStringLiteral("NetworkQualityToolPath");
inline const QString NetworkQualityConfigurationUrl = QStringLiteral("NetworkQualityConfigurationURL");
inline const QString NetworkQualityLoadSeconds = QStringLiteral("NetworkQualityLoadSeconds");
inline const QString NetworkQualityParallelFlows = QStringLiteral("NetworkQualityParallelFlows");

// Notification posted when the network path changes.
inline const QString &NetworkPathChangedNotification = Keys::NetworkPathChangedNotification;
} // namespace QualityKeys
