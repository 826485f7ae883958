#pragma once

#include "ConfigurationKeys.h"
#include "KTGraphScrollSynchronizer.h"
#include "MonitoredTarget.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

class DashboardPanel;
class HoverButton;
class KTCollectionViewItem;
class MaterialBackgroundView;
class OverlayScrollView;
class QMimeData;
class QToolButton;
class QUrl;
class HistoryTimerSource;
class HistoryWindowPanel;
class MainWindowHost;
class PreferencesPanel;
class QLabel;
class QPushButton;
class QSplitter;
class QVBoxLayout;
class QWidget;
class TargetCollection;
class UsageMonitorPanel;

// The content of the main window and the clock of the whole program: it lays
// out the usage monitor, the dashboard, the placeholder and the two tile
// collections, and owns every periodic timer (the poll, the 3 s
// device-information tick, the 30 s occasional tick, the minute history tick
// and the one-shots that coalesce re-layouts and history-window refreshes)
// with the locks that keep them, a configuration reload and quitting from
// running over each other.
//
// Every tick but the history tick runs on the main thread and skips itself
// when its lock is busy; the history tick runs on its own low-priority thread
// and waits for the monitored-targets lock.
class KTCollectionViewController : public QObject
{
public:
    static inline const QString &ReopenAttachedWindowIfPinnedNotification = Keys::ReopenAttachedWindowIfPinned;
    static inline const QString &ForceHideAttachedWindowNotification = Keys::ForceHideAttachedWindowNotification;
    // The help page's address; a setting, so a build or a user can point it elsewhere.
    static inline const QString HelpPageUrlKey = QStringLiteral("HelpPageURL");
    static constexpr int HeaderHeight = 22;
    static constexpr int FooterHeight = 28;

    explicit KTCollectionViewController(QObject *parent = nullptr);
    ~KTCollectionViewController() override;

    MainWindowHost *appController() const { return appController_; }
    void setAppController(MainWindowHost *host) { appController_ = host; }

    // Builds the view, lays it out once and starts every timer.
    void loadView();
    bool isViewLoaded() const { return view_ != nullptr; }
    QWidget *view() const;
    // Before the window is shown: pin and scroll-lock state, grid or list.
    void viewWillAppear();
    // The grid of the detailed tiles by "GraphLayout" and of the summary
    // tiles, and the window's resize increments to match.
    void applyItemSizes();
    void applyWindowResizeIncrements();
    bool isMainWindowVisible() const;

    // ---- Layout ----
    void layoutViews(const std::function<void()> &completion = {}, bool animate = false);
    void createUsageMonitorView();
    // Whether the usage monitor is on and shown somewhere (the window's strip or the tray).
    static bool usageMonitorRuns();
    void createInternetDashboardView();
    void calculateCollectionViewHeights();
    void addVibrancyToCollectionViews();
    double getCurrentScreenHeight() const;
    // The placeholder a layout shows with these tile heights: the starting
    // view while starting, the no-targets view when the monitors are shown
    // without tiles, else none.
    QWidget *placeholderFor(double collectionsHeight) const;
    // What the window adds to the content's height (bubble margins and
    // arrow, title bar); 0 outside a window.
    double windowChromeHeight() const;
    quint64 graphLayoutWidth() const;
    // Detailed tiles per row at a window width (0 when one column does not fit).
    quint64 tilesPerRow(double windowWidth) const;
    static quint64 defaultGraphLayoutWidth() { return 600; }
    void associateCollectionViewsWithItems();
    void resetMouseOverForAllCollectionViews();
    void redrawAllAndSaveConfiguration();
    void rearrangeArrayControllers();
    bool numberofVisibleTargetsHasChanged();
    void updateHiddenTargetsCount();
    quint64 visibleTargetsCount() const { return visibleTargetsCount_; }
    quint64 disabledTargetsCount() const { return disabledTargetsCount_; }

    // ---- Reordering and view modes ----
    // The drag data of tiles of a collection (null for an unknown collection).
    QMimeData *writeItemsAtIndexes(TargetCollection *collection, const QList<qint64> &indexes);
    // A drop before position proposedIndex of the destination. Refused
    // (false, nothing changed) unless the data is a valid tile drag that
    // started in the collection it names.
    bool acceptDrop(TargetCollection *destination, const QMimeData *data, qint64 proposedIndex,
                    const QObject *dragSource);
    void setMonitoredTargetViewMode(const std::shared_ptr<MonitoredTarget> &target, qint64 viewMode);
    void showInMenubarStateChanged();
    void enabledStateChanged();

    // ---- Switches ----
    bool showMonitors() const { return showMonitors_; }
    void setShowMonitors(bool show);
    bool stayOpen() const { return stayOpen_; }
    // remember NO: for this session only (no notifications, "MainWindowIsPinned" kept).
    void setStayOpen(bool stayOpen, bool remember = true);
    bool horizScrollLock() const { return horizScrollLock_; }
    void setHorizScrollLock(bool lock);
    // The footer's and the no-targets view's buttons.
    void buttonClicked(QObject *sender);
    void showAboutPanel();
    static QUrl helpPageUrl();
    void synchronizeScrolling(OverlayScrollView *scrollView);
    static KTCollectionViewItem *collectionViewItemForScrollView(OverlayScrollView *scrollView,
                                                                 TargetCollection *collection);
    KTGraphScrollSynchronizer *scrollSynchronizer() { return &scrollSynchronizer_; }
    QWidget *footerView() const;
    // The window report (see WindowReport), after a poll tick, when the environment asks for one.
    void writeWindowReportWhenAsked();
    QWidget *headerView() const;

    // ---- Timers ----
    void startAllTimers();
    void stopAllTimers();
    void startMonitoredTargetsTimer();
    void stopMonitoredTargetsTimer();
    void startSysInfoTimer();
    void stopSysInfoTimer();
    void startOccasionalTimer();
    void stopOccasionalTimer();
    void startHistoryTimer();
    void stopHistoryTimer();
    bool isMonitoredTargetsTimerRunning() const { return ifOctetTimer_ != nullptr; }
    bool isSysInfoTimerRunning() const { return sysInfoTimer_ != nullptr; }
    bool isOccasionalTimerRunning() const { return occasionalTimer_ != nullptr; }
    bool isHistoryTimerRunning() const;
    int monitoredTargetsTimerInterval() const;

    // ---- Ticks ----
    // Queues one poll tick on the main queue.
    void updateMonitoredTargets();
    // The poll tick itself (main thread).
    void pollTick();
    void updateSysInfo();
    void updateOccasionalTimer();
    // The minute tick; waits for the monitored-targets lock unless
    // giveUp answers true first (a cancelled timer).
    void updateHistoryTimer(const std::function<bool()> &giveUp = {});

    // ---- Whole-set operations (queued on the main queue) ----
    void redrawAllTargets();
    void disableRedrawForAllTargets();
    void enableRedrawForAllTargets();
    void hideGraphToolbars();
    void checkForMissingUsageOnNextRefresh();
    void reset();
    void startRearrangeCollectionViewsTimer();
    void rearrangeCollectionViews();
    // Any thread: coalesces into one refresh of the open history windows 0.1 s later.
    void refreshAllHistoryWindows();
    void refreshAllHistoryWindowsAfterTimer();

    // ---- Reload, quit, windows ----
    // Takes both locks and stops the poll and device-information timers;
    // false (nothing taken, nothing stopped) when a lock is busy.
    bool beginConfigurationReload();
    void endConfigurationReload();
    // Runs rebuild between begin and end; while a lock is busy it tries
    // again every retryMs on the main thread. Abandoned once quitting began.
    void performConfigurationReload(std::function<void()> rebuild, int retryMs = 20);
    void quit();
    void showHistoryWindow(const std::shared_ptr<MonitoredTarget> &target);
    void showPreferencesPanel(const std::shared_ptr<MonitoredTarget> &target, int initialAction);
    HistoryWindowPanel *historyWindowFor(const MonitoredTarget *target) const;
    // Closes and forgets the target's history window, when it has one.
    void closeHistoryWindow(const MonitoredTarget *target);

    // ---- Locks and state ----
    QMutex &monitoredTargetsUpdateLock() { return monitoredTargetsUpdateLock_; }
    QMutex &sysInfoUpdateLock() { return sysInfoUpdateLock_; }
    QMutex &historyTimerLock() { return historyTimerLock_; }
    QMutex &rearrangeCollectionViewsLock() { return rearrangeCollectionViewsLock_; }
    QMutex &refreshHistoryWindowsTimerLock() { return refreshHistoryWindowsTimerLock_; }
    bool isStarting() const { return isStarting_; }
    bool isClosing() const { return closing_; }
    bool usageMonitorEnabled() const { return usageMonitorEnabled_; }
    bool windowVerticalResizeNeeded() const { return windowVerticalResizeNeeded_; }
    bool isRearrangePending() const { return rearrangeCollectionViewsTimer_ != nullptr; }

    DashboardPanel *dashboardViewController() const { return dashboardViewController_.get(); }
    UsageMonitorPanel *usageMonitorViewController() const { return usageMonitorViewController_.get(); }
    PreferencesPanel *prefsController() const { return prefsController_.get(); }
    void closePreferences();
    TargetCollection *detailedCollectionView() const { return detailedCollection_; }
    TargetCollection *summaryCollectionView() const { return summaryCollection_; }
    QWidget *placeholderView() const { return placeholderProxyView_.data(); }
    QWidget *startingView() const { return startingView_; }
    QWidget *noTargetsView() const { return noTargetsView_; }

    // Heights of the last layout, points.
    double maximumWindowHeight() const { return maximumWindowHeight_; }
    double allViewsHeight() const { return allViewsHeight_; }
    double detailedCollectionViewHeight() const { return detailedCollectionViewHeight_; }
    double summaryCollectionViewHeight() const { return summaryCollectionViewHeight_; }
    double placeholderViewHeight() const { return placeholderViewHeight_; }
    double usageMonitorViewHeight() const { return usageMonitorViewHeight_; }
    double dashboardViewHeight() const { return dashboardViewHeight_; }
    quint64 previousDetailedCollectionViewsPerRow() const { return previousDetailedCollectionViewsPerRow_; }

    // Replace the history timer's schedule (first fire, then every interval)
    // and the 3 s / 30 s intervals; 0 keeps the standard value.
    void setTimerScheduleForTesting(qint64 historyFirstMs, qint64 historyIntervalMs, int sysInfoMs = 0,
                                    int occasionalMs = 0);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MonitoredTarget::TargetList targets() const;
    QTimer *makeRepeatingTimer(int intervalMs, Qt::TimerType type, void (KTCollectionViewController::*handler)());
    void buildView();

    MainWindowHost *appController_ = nullptr;

    QMutex monitoredTargetsUpdateLock_;
    QMutex sysInfoUpdateLock_;
    QMutex historyTimerLock_;
    QMutex rearrangeCollectionViewsLock_;
    QMutex refreshHistoryWindowsTimerLock_;

    QTimer *ifOctetTimer_ = nullptr;
    QTimer *sysInfoTimer_ = nullptr;
    QTimer *occasionalTimer_ = nullptr;
    std::unique_ptr<HistoryTimerSource> historyTimer_;
    QTimer *rearrangeCollectionViewsTimer_ = nullptr;
    QTimer *refreshHistoryWindowsTimer_ = nullptr;
    qint64 historyFirstMsOverride_ = 0;
    qint64 historyIntervalMs_ = 60000;
    int sysInfoIntervalMs_ = 3000;
    int occasionalIntervalMs_ = 30000;

    std::atomic<bool> isStarting_{true};
    std::atomic<bool> closing_{false};
    bool reloadHoldsLocks_ = false;
    bool quitHoldsSysInfoLock_ = false;
    bool quitHoldsTargetsLock_ = false;
    bool quitHoldsRearrangeLock_ = false;
    bool showMonitors_ = false;
    bool stayOpen_ = false;
    bool horizScrollLock_ = false;
    bool usageMonitorEnabled_ = false;
    bool windowVerticalResizeNeeded_ = false;
    quint64 visibleTargetsCount_ = 0;
    quint64 disabledTargetsCount_ = 0;
    bool relayoutQueued_ = false;
    KTGraphScrollSynchronizer scrollSynchronizer_;

    double maximumWindowHeight_ = 0;
    double allViewsHeight_ = 0;
    double usageMonitorViewHeight_ = 0;
    double placeholderViewHeight_ = 0;
    double dashboardViewHeight_ = 0;
    double dashboardViewFixedHeight_ = 0;
    double detailedCollectionViewHeight_ = 0;
    double summaryCollectionViewHeight_ = 0;
    double footerViewHeight_ = 0;
    quint64 previousDetailedCollectionViewsPerRow_ = 0;

    std::unique_ptr<UsageMonitorPanel> usageMonitorViewController_;
    std::unique_ptr<DashboardPanel> dashboardViewController_;
    std::unique_ptr<PreferencesPanel> prefsController_;
    struct HistoryWindowEntry {
        std::weak_ptr<MonitoredTarget> target;
        std::shared_ptr<HistoryWindowPanel> panel;
    };
    // By "TargetUuid": a reload builds new targets and the windows follow them.
    QHash<QString, HistoryWindowEntry> historyWindows_;
    static QString historyWindowKey(const MonitoredTarget *target);

    QPointer<QWidget> view_;
    QWidget *topStackView_ = nullptr;
    QVBoxLayout *topStackLayout_ = nullptr;
    QWidget *startingView_ = nullptr;
    QWidget *noTargetsView_ = nullptr;
    QPointer<QWidget> placeholderProxyView_;
    MaterialBackgroundView *monitorsHeaderView_ = nullptr;
    QSplitter *collectionsSplitView_ = nullptr;
    TargetCollection *detailedCollection_ = nullptr;
    TargetCollection *summaryCollection_ = nullptr;
    MaterialBackgroundView *attachedWindowFooter_ = nullptr;
    QWidget *viewHiddenTargets_ = nullptr;
    QLabel *imageHiddenTargets_ = nullptr;
    QLabel *textHiddenTargets_ = nullptr;
    HoverButton *corvaneIcon_ = nullptr;
    HoverButton *addTargetButton_ = nullptr;
    HoverButton *preferencesButton_ = nullptr;
    HoverButton *stayOpenButton_ = nullptr;
    HoverButton *horizScrollLockButton_ = nullptr;
    HoverButton *helpButton_ = nullptr;
    HoverButton *quitButton_ = nullptr;
    QToolButton *showMonitorsButton_ = nullptr;
    QPushButton *noTargetsAddTargetButton_ = nullptr;
    QPushButton *noTargetsFirstTimeSetupButton_ = nullptr;
    QList<QWidget *> topStackViews_;
};
