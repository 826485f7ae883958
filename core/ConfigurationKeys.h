/*
 * Gives settings keys, notification names and record keys a named constant each, so that a
 * mistyped name fails to compile where a mistyped string literal would simply find nothing. Two
 * macros generate the constants: one stores the constant's own name, the other a text given beside
 * it. The texts for settings are effectively a storage format, because changing one leaves values
 * already saved under the old text unread. Global keys and keys used inside nested records share
 * one namespace, so a constant can be defined only once.
 */
#pragma once

#include <QString>

// Named constants for settings keys, notification names and series keys.
// The value is what is stored; a few differ from the constant's name.
namespace Keys {
// The # operator turns the argument into text exactly as spelled, so CORVANE_KEY(GraphScale)
// declares GraphScale holding "GraphScale". Renaming such a constant therefore also changes the
// stored key; to rename only the C++ side, switch to CORVANE_KEY_AS with the old text. The inline
// keyword lets many source files include this header and share one object per constant.
#define CORVANE_KEY(name) inline const QString name = QStringLiteral(#name)
// The second argument must be a string literal, since QStringLiteral builds its data at compile
// time. Nothing checks that two constants hold different texts, so a repeated text would make them
// the same key.
#define CORVANE_KEY_AS(name, stored) inline const QString name = QStringLiteral(stored)

// Keys whose stored text differs from the constant's name.
CORVANE_KEY_AS(SmoothingIntervals, "SmoothIntervals");
// The stored text is spelled differently from the constant, and that exact spelling is the key.
// Aligning the two would leave an existing value unread.
CORVANE_KEY_AS(UsageMonitorConfigurationTargetUuid, "UsageMonitorConfiguraitonTargetUuid");
// The word order differs: the constant says LastRotate, the stored text RotateLast. Searching
// saved settings for the constant's name finds nothing.
CORVANE_KEY_AS(LoggingLastRotateTimestamp, "LoggingRotateLastTimestamp");
// The stored names here drop the ending "Notification", while HideAttachedWindowNotification below
// keeps it. Sender and observer should both use the constant, because the text can't be derived
// from it by one rule.
CORVANE_KEY_AS(PreferencesChangedNotification, "PreferencesChanged");
CORVANE_KEY_AS(StatusItemChangedNotification, "StatusItemChanged");
CORVANE_KEY_AS(WebServerStatusHasChangedNotification, "WebServerStatusHasChanged");
CORVANE_KEY_AS(UpnpWanDevicesDidChangeNotification, "UpnpWanDevicesDidChange");
CORVANE_KEY_AS(HostnameChangedNotification, "HostnameChanged");
CORVANE_KEY_AS(NetworkPathChangedNotification, "NetworkPathChanged");
// Posted when a network-quality test asked for by the user has ended; userInfo "result": what it gave.
CORVANE_KEY_AS(NetworkQualityTestDidFinishNotification, "NetworkQualityTestDidFinish");
// Posted when "InterfaceMode" changed: the program takes the new look at once.
CORVANE_KEY_AS(InterfaceModeChangedNotification, "InterfaceModeChanged");
// The series keys start with a lower-case letter, and string comparison is case-sensitive, so
// "DataArrayInbound" would not match.
CORVANE_KEY_AS(DataArrayInbound, "dataArrayInbound");
CORVANE_KEY_AS(DataArrayOutbound, "dataArrayOutbound");
CORVANE_KEY_AS(DataArrayConnectionQuality, "dataArrayConnectionQuality");
CORVANE_KEY_AS(DataArrayConnectionQuality2, "dataArrayConnectionQuality2");

// Notifications whose name is the constant's name.
CORVANE_KEY(HideAttachedWindowNotification);
CORVANE_KEY(ForceHideAttachedWindowNotification);
CORVANE_KEY(ReopenAttachedWindowIfPinned);
CORVANE_KEY(RefreshHistoryWindowsNotification);

// Global settings with registered defaults.
CORVANE_KEY(RefreshInterval);
// The poll engine: worker threads of the pool (1 to 8; 0 or absent: one per core) and debug lines.
CORVANE_KEY(PollWorkerThreads);
CORVANE_KEY(DebugLogging);
// The macro takes this spelling letter for letter, so it is also the stored text. Respelling the
// constant needs CORVANE_KEY_AS with the present text to keep finding saved values.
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
// The value 0 leaves the choice to the desktop, as Configuration::queryDarkMode reads it.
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
// Holds a list of dictionaries, one per target, rather than a single value. The target record keys
// further down belong inside those dictionaries, so looking one up in the global store does not
// reach a target's setting.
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

// Target configuration record ("GraphSmoothScrolling" and "GraphScale" are declared above).
CORVANE_KEY(TargetType);
CORVANE_KEY(SnmpHostname);
CORVANE_KEY(SnmpCommunity);
CORVANE_KEY(SnmpVersion);
CORVANE_KEY(SnmpTimeout);
CORVANE_KEY(SnmpV3SecurityLevel);
CORVANE_KEY(SnmpV3AuthProtocol);
CORVANE_KEY(SnmpV3PrivProtocol);
CORVANE_KEY(UpnpDeviceUuid);
CORVANE_KEY(UpnpDeviceFriendlyName);
CORVANE_KEY(UpnpDeviceXmlLocation);
CORVANE_KEY(ConnectionQualityMonitorMode);
CORVANE_KEY(ConnectionQualityMonitorWhat);
// Names ending in 2 are separate keys beside the unnumbered ones, so a record can hold either,
// both or neither.
CORVANE_KEY(ConnectionQualityMonitorWhat2);
CORVANE_KEY(ConnectionQualityNthHop);
CORVANE_KEY(ConnectionQualityNthHop2);
CORVANE_KEY(ConnectionQualityLatencyScale);
CORVANE_KEY(ConnectionQualityMinimumLatency);
CORVANE_KEY(ConnectionQualityNormalCongestionColor);
CORVANE_KEY(ConnectionQualitySlightCongestionColor);
CORVANE_KEY(ConnectionQualityHeavyCongestionColor);
CORVANE_KEY(ConnectionQualityPacketLossColor);
CORVANE_KEY(ConnectionQualitySlightCongestionLatency);
CORVANE_KEY(ConnectionQualityHeavyCongestionLatency);
CORVANE_KEY(ConnectionQualityStatusBackgroundColor);
CORVANE_KEY(MinimumLatencyShowOnGraph);
CORVANE_KEY(MinimumLatencyShowLabel);
CORVANE_KEY(MinimumLatencyResetOnStartup);
CORVANE_KEY(ScalingFactor);
CORVANE_KEY(AutomaticScaling);
CORVANE_KEY(InterfaceIndex);
CORVANE_KEY(TargetUuid);
CORVANE_KEY(TargetEnabled);
CORVANE_KEY(MenuBarMiniGraphEnabled);
CORVANE_KEY(MenuBarMiniGraphWidth);
CORVANE_KEY(MenuBarTotalsEnabled);
// Spelled with a lower-case b, unlike MenuBarTotalsEnabled and its neighbours; "ShowInMenuBar"
// would be a different key.
CORVANE_KEY(ShowInMenubar);
CORVANE_KEY(SwapUpDown);
CORVANE_KEY(ViewMode);
CORVANE_KEY(HideIfUnreachable);
CORVANE_KEY(DownloadColor);
CORVANE_KEY(UploadColor);
CORVANE_KEY(TintViewWithDownloadColor);
CORVANE_KEY(FlashStatusWithActivity);
CORVANE_KEY(InboundBandwidthDropdown);
CORVANE_KEY(OutboundBandwidthDropdown);
CORVANE_KEY(TotalsAutoResetDay);
CORVANE_KEY(TotalsAutoResetHour);
CORVANE_KEY(TotalsAutoReset);
CORVANE_KEY(OutboundBandwidthShowOnGraph);
CORVANE_KEY(InboundBandwidthShowOnGraph);
CORVANE_KEY(InboundBandwidthShowLabel);
CORVANE_KEY(OutboundBandwidthShowLabel);
CORVANE_KEY(GraphLockYScaleToView);
CORVANE_KEY(GraphZoom);
CORVANE_KEY(GraphShowAbsoluteTimes);
CORVANE_KEY(HistoryGraphPeriod);
CORVANE_KEY(GraphHistoryLength);
CORVANE_KEY(LoggingRotateFrequency);
CORVANE_KEY(LoggingWriteFrequency);
CORVANE_KEY(TargetDescription);
CORVANE_KEY(SnmpSystemDescription);
CORVANE_KEY(SnmpV3SecurityName);
CORVANE_KEY(SnmpV3AuthKey);
CORVANE_KEY(SnmpV3PrivKey);
CORVANE_KEY(InterfaceName);
CORVANE_KEY(SnmpSetUpdateInterval);
CORVANE_KEY(SnmpLookupInterfaceByName);
CORVANE_KEY(ConnectionQualityMonitorAddress);
CORVANE_KEY(ConnectionQualityMonitorAddress2);
CORVANE_KEY(ConnectionQualityMinimumLatencyManual);
// Alert records sit inside the target's own record under this key. ConfigurationTarget::value
// returns a copy, so an edited alert reaches the target only when the changed value is put back
// with setValue.
CORVANE_KEY(ConnectionQualityAlerts);
CORVANE_KEY(LocalInterfaceAuto);
CORVANE_KEY(LocalInterfaceName);
CORVANE_KEY(HideAlways);
CORVANE_KEY(InboundBandwidthTextfield);
CORVANE_KEY(OutboundBandwidthTextfield);
CORVANE_KEY(InboundBandwidthCustomUnits);
CORVANE_KEY(OutboundBandwidthCustomUnits);
// Distinct from ScalingFactor above: a value saved under one is not found under the other.
CORVANE_KEY(ScaleFactor);
CORVANE_KEY(EstimateUsageOnRestart);
CORVANE_KEY(HistoryWindowIsVisible);
CORVANE_KEY(HistoryGraphStartDate);
CORVANE_KEY(HistoryGraphEndDate);
CORVANE_KEY(HistoryGraphLoD);
CORVANE_KEY(HistoryGraphType);
CORVANE_KEY(HistoryGraphWhat);
CORVANE_KEY(LoggingEnabled);
CORVANE_KEY(LoggingPath);
CORVANE_KEY(LoggingPathSecurityScopedBookmark);
CORVANE_KEY(LoggingLastWriteTimestamp);
CORVANE_KEY(LoggingWriteStateChangeEvents);

// Usage-trigger record (in "UsageTriggers").
CORVANE_KEY(UsageTriggerUuid);
// Looked up inside a single trigger record, not through Configuration's typed getters, which take
// keys of the global store.
CORVANE_KEY(UsageTriggerThresholdValue);
CORVANE_KEY(UsageTriggerThresholdUnit);
CORVANE_KEY(UsageTriggerPeriod);
CORVANE_KEY(UsageTriggerAction);
CORVANE_KEY(UsageTriggerHasFired);
CORVANE_KEY(UsageTriggerEmailTo);
CORVANE_KEY(UsageTriggerScriptFilename);

// Connection-quality alert record (in a target's "ConnectionQualityAlerts").
CORVANE_KEY(ConnectionQualityAlertUuid);
CORVANE_KEY(ConnectionQualityAlertCondition);
CORVANE_KEY(ConnectionQualityAlertActionDisplayNotification);
CORVANE_KEY(ConnectionQualityAlertConditionUnreachableTime);
CORVANE_KEY(ConnectionQualityAlertConditionSlightCongestTime);
CORVANE_KEY(ConnectionQualityAlertConditionHeavyCongestTime);
CORVANE_KEY(ConnectionQualityAlertConditionNormalCongestTime);
CORVANE_KEY(ConnectionQualityAlertConditionExceedLatency);
CORVANE_KEY(ConnectionQualityAlertConditionExceedLatencyTime);
CORVANE_KEY(ConnectionQualityAlertActionSendEmail);
CORVANE_KEY(ConnectionQualityAlertActionSendEmailAddress);
CORVANE_KEY(ConnectionQualityAlertActionCallWebhook);
CORVANE_KEY(ConnectionQualityAlertActionCallWebhookURL);

// Choice dictionaries of pop-up menus: {"label": text, "value": number}.
CORVANE_KEY_AS(ChoiceLabel, "label");
// Configuration::getDropdownObjectDoubleValue returns the number under this key: a stored
// {"label": "Ten", "value": 10} gives 10.0, and a missing one gives 0.
CORVANE_KEY_AS(ChoiceValue, "value");

// Device offers of the key-value store, published under "NewDevices" or
// "EnabledDevices", keyed by device name.
CORVANE_KEY(NewDevices);
CORVANE_KEY(EnabledDevices);
// The DeviceOffer prefix exists only in the C++ name; a published offer carries "deviceName", not
// "DeviceOfferDeviceName".
CORVANE_KEY_AS(DeviceOfferDeviceName, "deviceName");
CORVANE_KEY_AS(DeviceOfferIpAddress, "ipAddress");
CORVANE_KEY_AS(DeviceOfferSnmpCommunity, "snmpCommunity");
CORVANE_KEY_AS(DeviceOfferLastUpdated, "lastUpdated");

// Attribute dictionary of one local interface row (the local interface list
// writes it, the interface rows read it).
CORVANE_KEY_AS(InterfaceAttributeFullName, "interfaceFullName");
// Writer and reader must agree on this text, since a Qt map lookup under an absent key gives a
// default value and no error.
CORVANE_KEY_AS(InterfaceAttributeBsdName, "interfaceBsdName");
CORVANE_KEY_AS(InterfaceAttributeAddress, "interfaceAddress");
CORVANE_KEY_AS(InterfaceAttributeType, "interfaceType");
CORVANE_KEY_AS(InterfaceAttributeActive, "interfaceActive");

// Settings that replace macOS paths and services on this platform.
CORVANE_KEY(SnmpConfigurationDirectory);
// Corvane's own MIB modules folder, named in the Net-SNMP client configuration.
CORVANE_KEY(SnmpMibDirectory);

#undef CORVANE_KEY
#undef CORVANE_KEY_AS
} // namespace Keys
