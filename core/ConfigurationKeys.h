#pragma once

#include <QString>

// Named constants for settings keys, notification names and series keys.
// The value is what is stored; a few differ from the constant's name.
namespace Keys {
#define CORVANE_KEY(name) inline const QString name = QStringLiteral(#name)
#define CORVANE_KEY_AS(name, stored) inline const QString name = QStringLiteral(stored)

// Keys whose stored text differs from the constant's name.
CORVANE_KEY_AS(SmoothingIntervals, "SmoothIntervals");
CORVANE_KEY_AS(UsageMonitorConfigurationTargetUuid, "UsageMonitorConfiguraitonTargetUuid");
CORVANE_KEY_AS(LoggingLastRotateTimestamp, "LoggingRotateLastTimestamp");
CORVANE_KEY_AS(PreferencesChangedNotification, "PreferencesChanged");
CORVANE_KEY_AS(StatusItemChangedNotification, "StatusItemChanged");
CORVANE_KEY_AS(WebServerStatusHasChangedNotification, "WebServerStatusHasChanged");
CORVANE_KEY_AS(UpnpWanDevicesDidChangeNotification, "UpnpWanDevicesDidChange");
CORVANE_KEY_AS(HostnameChangedNotification, "HostnameChanged");
CORVANE_KEY_AS(DataArrayInbound, "dataArrayInbound");
CORVANE_KEY_AS(DataArrayOutbound, "dataArrayOutbound");
CORVANE_KEY_AS(DataArrayConnectionQuality, "dataArrayConnectionQuality");
CORVANE_KEY_AS(DataArrayConnectionQuality2, "dataArrayConnectionQuality2");

// Global settings with registered defaults.
CORVANE_KEY(RefreshInterval);
CORVANE_KEY(BandwidthMeterGuages);
CORVANE_KEY(GraphScale);
CORVANE_KEY(GraphLayout);
CORVANE_KEY(GraphLayoutGridWidth);
CORVANE_KEY(GraphSmoothScrolling);
CORVANE_KEY(EnableVibrancy);
CORVANE_KEY(SnmpMaxOidsPerQuery);
CORVANE_KEY(SnmpDefaultTimeout);
CORVANE_KEY(ShowMonitors);
CORVANE_KEY(MainWindowIsPinned);
CORVANE_KEY(InterfaceMode);
CORVANE_KEY(DashboardPeriodicNetworkQualityFrequency);
CORVANE_KEY(DashboardInternet1Name);
CORVANE_KEY(DashboardInternet2Name);
CORVANE_KEY(DashboardInternet3Name);
CORVANE_KEY(DashboardShimmerEffect);
CORVANE_KEY(StatusItemUpColor);
CORVANE_KEY(StatusItemDownColor);
CORVANE_KEY(ShowIconInDock);
CORVANE_KEY(UsageMonitorAnniversaryDay);
CORVANE_KEY(UsageMonitorRestartInaccuracyWarn);
CORVANE_KEY(UsageMonitorAutoReset);
CORVANE_KEY(UsageMonitorUploadsCounted);
CORVANE_KEY(UsageMonitorAnytimeQuota);
CORVANE_KEY(UsageMonitorShowInMainView);
CORVANE_KEY(UsageMonitorShowInMenuBar);
CORVANE_KEY(UsageMonitorMenuBarHighlightExcessiveUsage);
CORVANE_KEY(SendAnonymousTelemetry);
CORVANE_KEY(RemoteEnabled);
CORVANE_KEY(RemotePort);

// Other global settings.
CORVANE_KEY(GraphUnits);
CORVANE_KEY(TargetSummaryBarBelowGraph);
CORVANE_KEY(HorizScrollLock);
CORVANE_KEY(BlackAndWhiteMenuBarColors);
CORVANE_KEY(ConfigurationVersion);
CORVANE_KEY(ConfigurationTargets);
CORVANE_KEY(HasSetPreferences);
CORVANE_KEY(InstanceId);
CORVANE_KEY(ICloudLastRefreshTime);
CORVANE_KEY(InternetGatewayTargetUuid);
CORVANE_KEY(SuppressUpnpInitFailureAlert);
CORVANE_KEY(SuppressInterfaceModeChangeAlert);
CORVANE_KEY(ConfigAssistantSuppressSnmpScanWarning);
CORVANE_KEY(DashboardEnabled);
CORVANE_KEY(DashboardPeriodicNetworkQualityEnabled);
CORVANE_KEY(DashboardPeriodicNetworkQualityResult);
CORVANE_KEY(DashboardPeriodicNetworkQualityLastRunTime);
CORVANE_KEY(DashboardLocalInterfaceCTUuid);
CORVANE_KEY(DashboardLocalNetworkCTUuid);
CORVANE_KEY(DashboardISPCTUuid);
CORVANE_KEY(DashboardInternet1CTUuid);
CORVANE_KEY(DashboardInternet2CTUuid);
CORVANE_KEY(DashboardInternet3CTUuid);
CORVANE_KEY(UsageMonitorEnabled);
CORVANE_KEY(UsageMonitorQuotaType);
CORVANE_KEY(UsageMonitorPeakQuota);
CORVANE_KEY(UsageMonitorOffPeakQuota);
CORVANE_KEY(UsageMonitorOffPeakStartTime);
CORVANE_KEY(UsageMonitorOffPeakEndTime);
CORVANE_KEY(UsageMonitorAnniversaryHour);
CORVANE_KEY(UsageMonitorFirstTimeWarn);
CORVANE_KEY(UsageTriggers);
CORVANE_KEY(RemoteAuthenticationEnabled);
CORVANE_KEY(RemoteAuthenticationUsername);
CORVANE_KEY(RemoteAuthenticationPassword);
CORVANE_KEY(SharedLocalSnmpCommunity);

// Settings that replace macOS paths and services on this platform.
CORVANE_KEY(SnmpConfigurationDirectory);

#undef CORVANE_KEY
#undef CORVANE_KEY_AS
} // namespace Keys
