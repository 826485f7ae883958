#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class DashboardPanel;
class HistoryWindowPanel;
class MonitoredTarget;
class PreferencesPanel;
class TargetTile;
class UsageMonitorPanel;

// Where the main window gets the parts that other libraries provide: the
// dashboard, the usage monitor strip, the preferences window, history
// windows and the tiles. Each library installs its maker when the
// application starts (app/TargetKinds.cpp); a part without a maker is left
// out of the window (tiles fall back to PlainTargetTile).
class MainWindowServices
{
public:
    MainWindowServices() = delete;

    using DashboardMaker = std::function<std::unique_ptr<DashboardPanel>()>;
    using UsageMonitorMaker = std::function<std::unique_ptr<UsageMonitorPanel>(int quotaType)>;
    using PreferencesMaker = std::function<std::unique_ptr<PreferencesPanel>()>;
    using HistoryWindowMaker = std::function<std::unique_ptr<HistoryWindowPanel>(const std::shared_ptr<MonitoredTarget> &)>;
    using TileMaker = std::function<std::unique_ptr<TargetTile>(const std::shared_ptr<MonitoredTarget> &, bool detailed)>;
    // Whether an SNMP target's system information has been read; when not,
    // sysDesc receives the agent's last system description.
    using SnmpSysInfoCheck = std::function<bool(const MonitoredTarget &, QString &sysDesc)>;
    // What a tile shows of a target that only its kind's library knows.
    struct TileFacts {
        std::optional<QString> upnpFriendlyName;   // the found gateway device's name
        std::optional<QString> snmpInterfaceName;  // from the agent's system information
        std::optional<QString> localInterfaceName; // the local interface's name
        std::optional<QString> localFriendlyName;  // and its friendly name
        double totalInBytes = 0;                   // since the last totals reset
        double totalOutBytes = 0;
    };
    using TileFactsSource = std::function<TileFacts(const MonitoredTarget &)>;
    // Resets a target's byte totals (stores them at once).
    using TotalsReset = std::function<void(MonitoredTarget &)>;

    static void setDashboardMaker(DashboardMaker maker);
    static void setUsageMonitorMaker(UsageMonitorMaker maker);
    static void setPreferencesMaker(PreferencesMaker maker);
    static void setHistoryWindowMaker(HistoryWindowMaker maker);
    static void setTileMaker(TileMaker maker);
    static void setSnmpSysInfoCheck(SnmpSysInfoCheck check);
    static void setTileFactsSource(TileFactsSource source);
    static void setTotalsReset(TotalsReset reset);
    static void resetToDefaults();

    static std::unique_ptr<DashboardPanel> makeDashboard();
    static std::unique_ptr<UsageMonitorPanel> makeUsageMonitor(int quotaType);
    static std::unique_ptr<PreferencesPanel> makePreferences();
    static std::unique_ptr<HistoryWindowPanel> makeHistoryWindow(const std::shared_ptr<MonitoredTarget> &target);
    static std::unique_ptr<TargetTile> makeTile(const std::shared_ptr<MonitoredTarget> &target, bool detailed);
    // True (initialised) when no check is installed.
    static bool snmpSysInfoInitialised(const MonitoredTarget &target, QString &sysDesc);
    // Empty facts when no source is installed.
    static TileFacts tileFacts(const MonitoredTarget &target);
    // False when no reset is installed.
    static bool resetTotals(MonitoredTarget &target);
};
