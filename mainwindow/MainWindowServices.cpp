/*
 * Keeps one process-wide set of replaceable callables through which the main window gets its
 * panels, tiles and target facts. Setters store a callable under a mutex; the make and query
 * functions copy it under the same mutex and run the copy once the lock is released. An unset slot
 * leads to a null panel, a plain tile or a default answer.
 */
#include "MainWindowServices.h"

#include "DashboardPanel.h"
#include "HistoryWindowPanel.h"
#include "PlainTargetTile.h"
#include "PreferencesPanel.h"
#include "UsageMonitorPanel.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
struct Makers {
    QMutex mutex;
    MainWindowServices::DashboardMaker dashboard;
    MainWindowServices::UsageMonitorMaker usageMonitor;
    MainWindowServices::PreferencesMaker preferences;
    MainWindowServices::HistoryWindowMaker historyWindow;
    MainWindowServices::TileMaker tile;
    MainWindowServices::SnmpSysInfoCheck snmpSysInfo;
    MainWindowServices::TileFactsSource tileFacts;
    MainWindowServices::TotalsReset totalsReset;
};

// A function-local static is built on first use, and the language makes that safe across threads,
// so setters may run during static initialisation elsewhere.
Makers &makers()
{
    static Makers instance;
    return instance;
}

// Takes a reference so that the copy itself happens under the lock. Callers run the copy unlocked,
// so a maker can call back into these functions without deadlocking on the mutex.
template <typename T>
T copyOf(const T &maker)
{
    QMutexLocker locker(&makers().mutex);
    return maker;
}

template <typename T>
void store(T &slot, T maker)
{
    QMutexLocker locker(&makers().mutex);
    slot = std::move(maker);
}
} // namespace

void MainWindowServices::setDashboardMaker(DashboardMaker maker) { store(makers().dashboard, std::move(maker)); }
void MainWindowServices::setUsageMonitorMaker(UsageMonitorMaker maker) { store(makers().usageMonitor, std::move(maker)); }
void MainWindowServices::setPreferencesMaker(PreferencesMaker maker) { store(makers().preferences, std::move(maker)); }
void MainWindowServices::setHistoryWindowMaker(HistoryWindowMaker maker) { store(makers().historyWindow, std::move(maker)); }
void MainWindowServices::setTileMaker(TileMaker maker) { store(makers().tile, std::move(maker)); }
void MainWindowServices::setSnmpSysInfoCheck(SnmpSysInfoCheck check) { store(makers().snmpSysInfo, std::move(check)); }

void MainWindowServices::setTileFactsSource(TileFactsSource source) { store(makers().tileFacts, std::move(source)); }
void MainWindowServices::setTotalsReset(TotalsReset reset) { store(makers().totalsReset, std::move(reset)); }

// Clears the slots directly under one lock. Going through store() here would lock the same
// non-recursive mutex twice and hang.
void MainWindowServices::resetToDefaults()
{
    QMutexLocker locker(&makers().mutex);
    makers().dashboard = nullptr;
    makers().usageMonitor = nullptr;
    makers().preferences = nullptr;
    makers().historyWindow = nullptr;
    makers().tile = nullptr;
    makers().snmpSysInfo = nullptr;
    makers().tileFacts = nullptr;
    makers().totalsReset = nullptr;
}

// Null when no maker is set, so callers must test the result; the other panel functions below
// behave alike.
std::unique_ptr<DashboardPanel> MainWindowServices::makeDashboard()
{
    const DashboardMaker maker = copyOf(makers().dashboard);
    return maker ? maker() : nullptr;
}

std::unique_ptr<UsageMonitorPanel> MainWindowServices::makeUsageMonitor(int quotaType)
{
    const UsageMonitorMaker maker = copyOf(makers().usageMonitor);
    return maker ? maker(quotaType) : nullptr;
}

std::unique_ptr<PreferencesPanel> MainWindowServices::makePreferences()
{
    const PreferencesMaker maker = copyOf(makers().preferences);
    return maker ? maker() : nullptr;
}

std::unique_ptr<HistoryWindowPanel> MainWindowServices::makeHistoryWindow(const std::shared_ptr<MonitoredTarget> &target)
{
    const HistoryWindowMaker maker = copyOf(makers().historyWindow);
    return maker ? maker(target) : nullptr;
}

std::unique_ptr<TargetTile> MainWindowServices::makeTile(const std::shared_ptr<MonitoredTarget> &target, bool detailed)
{
    const TileMaker maker = copyOf(makers().tile);
    std::unique_ptr<TargetTile> tile = maker ? maker(target, detailed) : nullptr;
    // The plain tile steps in both when no maker is set and when the maker returns null, so
    // callers always get a tile.
    return tile ? std::move(tile) : std::make_unique<PlainTargetTile>(target, detailed);
}

bool MainWindowServices::snmpSysInfoInitialised(const MonitoredTarget &target, QString &sysDesc)
{
    const SnmpSysInfoCheck check = copyOf(makers().snmpSysInfo);
    // Without a check the answer is true and sysDesc stays as the caller passed it.
    return check ? check(target, sysDesc) : true;
}

MainWindowServices::TileFacts MainWindowServices::tileFacts(const MonitoredTarget &target)
{
    const TileFactsSource source = copyOf(makers().tileFacts);
    return source ? source(target) : TileFacts();
}

// True says that a reset callable was set and has been run; its outcome is not reported. False
// means that the target was not touched.
bool MainWindowServices::resetTotals(MonitoredTarget &target)
{
    const TotalsReset reset = copyOf(makers().totalsReset);
    if (!reset)
        return false;
    reset(target);
    return true;
}
