#pragma once

#include "ConfigurationKeys.h"

#include <QString>

// Settings and notification names of the application shell (the one other
// folders post too lives in the shared key list).
namespace AppKeys {
// The usage-analytics client's application key (empty: none).
inline const QString AnalyticsAppKey = QStringLiteral("AnalyticsAppKey");

inline const QString &HideAttachedWindowNotification = Keys::HideAttachedWindowNotification;
inline const QString ShowAttachedWindowNotification = QStringLiteral("ShowAttachedWindowNotification");
inline const QString WriteConfigurationTargetsToDefaultsNotification =
    QStringLiteral("WriteConfigurationTargetsToDefaults");
inline const QString RedrawAllAndWriteConfigurationToDefaultsNotification =
    QStringLiteral("RedrawAllAndWriteConfigurationToDefaults");
inline const QString SoftReload = QStringLiteral("softReload");
} // namespace AppKeys
