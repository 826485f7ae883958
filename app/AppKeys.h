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
// Web addresses of the About window's link, the Help items and the enabler's
// installation page (empty: not shown, nothing opened).
inline const QString ProductWebsiteURL = QStringLiteral("ProductWebsiteURL");
inline const QString SupportWebsiteURL = QStringLiteral("SupportWebsiteURL");
inline const QString EnablerInstallURL = QStringLiteral("EnablerInstallURL");
// Wizard results.
inline const QString ConfigurationAssistantDidFinishNotification = QStringLiteral("ConfigurationAssistantDidFinish");
inline const QString FirstTimeSetupDidFinishNotification = QStringLiteral("FirstTimeSetupDidFinish");
inline const QString RunNetworkQualityTestNotification = QStringLiteral("RunNetworkQualityTest");
inline const QString Success = QStringLiteral("success");
inline const QString LaunchSnmpEnabler = QStringLiteral("launchSnmpEnabler");
inline const QString LaunchConfigurationAssistant = QStringLiteral("launchConfigurationAssistant");
// When the key-value store's device offers were last examined.
inline const QString ICloudLastRefreshTime = QStringLiteral("ICloudLastRefreshTime");
} // namespace AppKeys
