#pragma once

#include <QString>

// Settings and notification names of the application shell that the shared
// key list does not hold.
namespace AppKeys {
// The usage-analytics client's application key (empty: none).
inline const QString AnalyticsAppKey = QStringLiteral("AnalyticsAppKey");

inline const QString HideAttachedWindowNotification = QStringLiteral("HideAttachedWindowNotification");
inline const QString ShowAttachedWindowNotification = QStringLiteral("ShowAttachedWindowNotification");
inline const QString WriteConfigurationTargetsToDefaultsNotification =
    QStringLiteral("WriteConfigurationTargetsToDefaults");
inline const QString RedrawAllAndWriteConfigurationToDefaultsNotification =
    QStringLiteral("RedrawAllAndWriteConfigurationToDefaults");
inline const QString SoftReload = QStringLiteral("softReload");
} // namespace AppKeys
