#pragma once

#include "ConfigurationTarget.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

class QWidget;

// The parts of other subsystems that the preferences window opens or calls
// and that are installed when they are built: the configuration assistant,
// the dashboard's target makers, the usage-adjust sheet and launch at
// login. Each is a function the owning library installs at start; without
// one the window says so (or leaves the control disabled) instead of acting.
class PreferencesServices
{
public:
    PreferencesServices() = delete;

    // ---- Configuration assistant ----
    struct AssistantRequest {
        ConfigurationTargetRef configuration; // edited in place
        bool isNew = false;
        bool editSnmpInterfaceMode = false;
        bool editLocalInterfaceMode = false;
        std::optional<int> protocol; // 0 UPnP, 1 SNMP, 2 local interface
    };
    // Finished: the result code -1002 (finish) or -1001 (cancel).
    using AssistantDone = std::function<void(int responseCode)>;
    // Runs the assistant as a sheet of parent and calls done once when it ends.
    using AssistantRunner = std::function<void(QWidget *parent, const AssistantRequest &request, AssistantDone done)>;
    static void setAssistantRunner(AssistantRunner runner);
    static bool hasAssistant();
    static AssistantRunner assistantRunner();

    // ---- Dashboard targets ----
    struct DashboardTargetMakers {
        std::function<ConfigurationTargetRef()> createLocalInterfaceMonitor;
        std::function<ConfigurationTargetRef()> createLocalNetworkLatencyMonitor;
        std::function<ConfigurationTargetRef()> createIspLatencyMonitor;
        std::function<ConfigurationTargetRef(const QString &name)> createInternetLatencyMonitor;
        // Re-points an endpoint's record in place; true when its address changed.
        std::function<bool(const ConfigurationTargetRef &record, const QString &name)> updateInternetLatencyMonitor;
        // Display names of the default endpoints, for the combo boxes.
        std::function<QStringList()> endpointNames;
    };
    static void setDashboardTargetMakers(DashboardTargetMakers makers);
    static const DashboardTargetMakers &dashboardTargetMakers();

    // ---- Usage-adjust sheet ----
    using UsageAdjustRunner = std::function<void(QWidget *parent)>;
    static void setUsageAdjustRunner(UsageAdjustRunner runner);
    static UsageAdjustRunner usageAdjustRunner();

    // ---- Launch at login ----
    struct LaunchAtLogin {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };
    static void setLaunchAtLogin(LaunchAtLogin launch);
    static const LaunchAtLogin &launchAtLogin();

    static void resetToDefaults();
};
