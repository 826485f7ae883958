#pragma once

#include <QString>

// Settings and target-configuration keys of the latency monitors.
namespace QualityKeys {
// Target configuration.
inline const QString ConnectionQualityMonitorMode = QStringLiteral("ConnectionQualityMonitorMode");
inline const QString ConnectionQualityMonitorWhat = QStringLiteral("ConnectionQualityMonitorWhat");
inline const QString ConnectionQualityNthHop = QStringLiteral("ConnectionQualityNthHop");
inline const QString ConnectionQualityMonitorAddress = QStringLiteral("ConnectionQualityMonitorAddress");
inline const QString ConnectionQualityMonitorWhat2 = QStringLiteral("ConnectionQualityMonitorWhat2");
inline const QString ConnectionQualityNthHop2 = QStringLiteral("ConnectionQualityNthHop2");
inline const QString ConnectionQualityMonitorAddress2 = QStringLiteral("ConnectionQualityMonitorAddress2");

// Global setting: the far Internet address towards which the hop probe is
// sent (and whose route gates every hop lookup).
inline const QString ConnectionQualityTracerouteAddress = QStringLiteral("ConnectionQualityTracerouteAddress");
inline const QString DefaultTracerouteAddress = QStringLiteral("8.8.8.8");

// Notification posted when the network path changes.
inline const QString NetworkPathChangedNotification = QStringLiteral("NetworkPathChanged");
} // namespace QualityKeys
