#pragma once

#include "AppControllerInterface.h"
#include "AttachedWindow.h"
#include "InterfaceLook.h"
#include "KTCollectionViewController.h"
#include "TrayStatusItem.h"
#include "ConfigurationTarget.h"
#include "MainWindowHost.h"
#include "UsageMonitorFigures.h"
#include "MonitoredTarget.h"
#include "StatusItemSuperview.h"
#include "StatusItemUsageView.h"
#include "UpnpTargetSource.h"
#include "UsageAnalyticsClient.h"

#include <QMutex>
#include <QObject>
#include <QPalette>
#include <QPointF>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AboutController;
class AppearanceMonitor;
class ConfigStatePopup;
class FirstTimeSetupWindow;
class KeyValueStore;
class SleepWakeMonitor;
class KTMetadataController;
class LocalSnmpConfigurator;
class NetworkPathMonitorController;
class QMessageBox;
class RemoteAccessServer;
class UPnPController;
struct Notification;

// The application controller: owns every long-lived object of the running
// program (the target configurations, the monitored targets in display and
// save order, the metadata store, the main-window controller, the tray item,
// the main window, the UPnP controller, the remote-access server and the
// network-path monitor), starts monitoring in a fixed order and ends it.
// Other subsystems reach the shared objects through it.
//
// Main thread, except the accessors that background work reads
// (monitoredTargets, upnpController, applicationIsClosing), which are locked or atomic.
class AppController : public QObject,
                      public AppControllerInterface,
                      public MainWindowHost,
                      public UpnpTargetSource,
                      public StatusItemSuperview::Host
{
public:
    AppController();
    ~AppController() override;

    // ---- Launch ----
    // "ShowIconInDock" 1: an ordinary application with a taskbar entry;
    // otherwise a tray-only one (its windows have no taskbar entry).
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    void startCorvane();
    // Observers and tray item gone, state 2 logged to every target, metadata written.
    void applicationWillTerminate();
    bool isTrayOnly() const { return trayOnly_; }

    // ---- Shared objects ----
    MonitoredTarget::TargetList monitoredTargets() const override;
    void setMonitoredTargets(const MonitoredTarget::TargetList &targets);
    bool setMonitoredTargetsOrder(const MonitoredTarget::TargetList &ordered) override;
    ConfigurationTargetList configurationTargets() const;
    KTMetadataController *metadataController() const override;
    bool uiIsDarkMode() const override { return uiIsDarkMode_; }
    QObject *upnpController() const override;
    void setUpnpController(QObject *controller) override;
    QVariantMap enabledDevices() const override;
    KTCollectionViewController *mainViewController() const { return mainViewController_; }
    RemoteAccessServer *webServer() const { return webServer_.get(); }
    NetworkPathMonitorController *networkPathMonitorController() const { return networkPathMonitor_.get(); }
    TrayStatusItem *statusItem() const { return statusItem_; }
    StatusItemSuperview *statusItemSuperView() const;
    StatusItemUsageView *statusItemUsageView() const { return statusItemUsageView_.data(); }
    bool hasStatusItemUsageView() const override { return statusItemUsageView_ != nullptr; }
    void setStatusItemUsage(const QString &usageText, bool initialised, bool warning) override;
    // The usage monitor's figures for remote access (none while it is off or not shown).
    std::optional<UsageMonitorFigures> usageMonitorFigures() const;
    AttachedWindow *attachedWindow() const { return attachedWindow_; }
    UsageAnalyticsClient &analytics() { return analytics_; }
    bool applicationIsClosing() const { return applicationIsClosing_; }
    void setApplicationIsClosing(bool closing) override { applicationIsClosing_ = closing; }

    // ---- Lookups and saving ----
    std::shared_ptr<MonitoredTarget> monitoredTargetForUuid(const QString &uuid) const;
    std::shared_ptr<MonitoredTarget> getInternetGatewayMonitoredTarget() const override;
    void saveAllMonitoredTargets() override;
    void writeOrderedMonitoredTargetsToSharedDefaults(const MonitoredTarget::TargetList &targets);
    void writeConfigurationTargetsToSharedDefaults();
    void logBandwidthStateChangeToAllMonitoredTargets(qint64 state);
    void logConnectionQualityStateChangeToAllMonitoredTargets(qint64 state);

    // ---- Actions ----
    void quit();
    void terminate() override;
    // What ends the event loop after termination (default: the application's exit(0)).
    void setEventLoopExit(std::function<void()> exit) { eventLoopExit_ = std::move(exit); }
    void firstTimeSetup() override;
    void pollTickDidFinish() override;
    void showMainWindow();
    void toggleMainWindow();
    // Re-reads the configurations and rebuilds every target (the timers
    // stop meanwhile); runs once the main window holds both of its locks.
    void reloadAllTargets();
    void handlePreferencesChangedNotification(const Notification &notification);
    void setupPostLaunchNotificationHandlers();
    // Rebuilds the tray item 0.5 s later.
    void setupStatusItem();
    // The build itself: a new row of views when the ordered list of tray
    // targets, their views' settings or the usage view's presence changed,
    // or after a full reload.
    void buildStatusItem();

    // ---- The main window under the tray item ----
    // Prepares the main window once at the start (shown at once when pinned).
    void initAttachedWindow();
    // Starts the background move of the settings file's clear secrets, if any.
    void moveClearSecretsToTheKeychain();
    void createAttachedWindow(const QPointF &point);
    // Shows or hides the main window; a hidden window is shown again as it was.
    void toggleAttachedWindowAtPoint(const QPointF &point) override;
    // Closes the window and keeps it for the next show.
    void hideAttachedWindow();
    // Closes the window and drops it. Sheets open on it are kept for the
    // next window, which shows them again.
    void finalHideAttachedWindow();
    // Snaps the window's width to whole graph columns (grid layout) or the list width.
    void quantizeMainWindowWidth();
    void setForceDoubleGridWidthResize(bool force) { forceDoubleGridWidthResize_ = force; }
    bool forceDoubleGridWidthResize() const { return forceDoubleGridWidthResize_; }
    void bringAppToFront() override;
    bool isMainWindowPinned() const override;
    // Without a tray the main window is always a pinned window.
    bool hasTray() const { return hasTray_; }
    void setHasTrayForTesting(std::optional<bool> hasTray) { hasTrayOverride_ = hasTray; }
    void windowDidResignKey(AttachedWindow *window);
    void windowDidResize(AttachedWindow *window);
    void windowWillClose(AttachedWindow *window) {}
    void verifyLocalSnmpConfiguration();
    void handleICloudStoreDidChange();

    // ---- Event routing ----
    void handleReachabilityChanged(const Notification &notification);
    void handleNetworkPathChanged();
    void handleFirstTimeSetupDidFinish(const Notification &notification);
    void handleUsageMonitorInaccuracyWarning();
    void handleRunNetworkQualityTest();
    void receiveSleepNote();
    void receiveWakeNote();
    void handleDarkModeChanged();
    void showConfigStatePopup(bool success);
    void hideConfigStatePopup();
    ConfigStatePopup *configStatePopup() const;
    void showConfigurationAssistant();
    void monitorThisMac();
    // corvane-enabler has configured the agent (its completion message): an
    // open "Monitor this Mac" sheet checks at once, else one opens.
    void corvaneEnablerDidComplete();
    // Starts corvane-enabler; without it, opens the installation page.
    void installCorvaneEnabler();
    bool getSharedSnmpCommunityIsAvailable() const;
    enum class MenuItem { Preferences, About, Help };
    void menuClicked(MenuItem item);
    void showAboutPanel();
    AboutController *aboutController() const;
    KeyValueStore *keyValueStore();
    SleepWakeMonitor *sleepWakeMonitor() const { return sleepWakeMonitor_.get(); }
    AppearanceMonitor *appearanceMonitor() const { return appearanceMonitor_.get(); }
    // A soft reload keeps the targets only when the new configurations name
    // the same targets in the same order.
    static bool softReloadKeepsTargets(const MonitoredTarget::TargetList &targets,
                                       const ConfigurationTargetList &configurations);
    // A device record as the log may show it: names and addresses only.
    static QString redactedDeviceRecord(const QVariant &record);

    // ---- UPnP ----
    QList<std::shared_ptr<UpnpTargetAssociation>> upnpTargets() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openMonitorThisMac(bool reuseOpenSheet);
    MonitoredTarget::TargetList buildTargets(const ConfigurationTargetList &configurations);
    void applyInterfaceMode();
    void showUpnpInitFailureAlert();
    void startSystemEventMonitors();
    void showNextDeviceOffer();
    void fullReload(bool animate);

    mutable QMutex targetsMutex_;
    MonitoredTarget::TargetList monitoredTargets_;
    ConfigurationTargetList configurationTargets_;
    QMutex saveLock_;

    std::unique_ptr<KTMetadataController> metadataController_;
    QPointer<KTCollectionViewController> mainViewController_;
    QPointer<AttachedWindow> attachedWindow_;
    QPointer<TrayStatusItem> statusItem_;
    QPointer<StatusItemUsageView> statusItemUsageView_;
    QList<std::weak_ptr<MonitoredTarget>> previousStatusItemTargets_;
    bool previousStatusItemHadUsageView_ = false;
    QStringList previousStatusItemLooks_;
    bool statusItemRebuildForced_ = false;
    bool forceDoubleGridWidthResize_ = false;
    bool hasTray_ = true;
    std::optional<bool> hasTrayOverride_;
    QPointF lastAnchorPoint_;
    // The window was asked for with no place to hang from (no tray click
    // yet, no tray geometry): it is pinned until it is dropped, not stored.
    bool pinnedWithoutPlace_ = false;
    // Pinned by the user's choice, for want of a tray, or for want of a place.
    bool opensPinned() const;
    struct KeptSheet {
        QPointer<QWidget> sheet;
        bool shown = false;
    };
    // Dialogs of a dropped main window waiting for the next one.
    QList<KeptSheet> keptSheets_;
    void keepSheetsOf(AttachedWindow *window);
    void giveKeptSheetsTo(AttachedWindow *window);
    std::atomic<UPnPController *> upnpController_{nullptr};
    std::unique_ptr<RemoteAccessServer> webServer_;
    std::unique_ptr<NetworkPathMonitorController> networkPathMonitor_;
    std::unique_ptr<FirstTimeSetupWindow> firstTimeSetupWindowController_;
    std::unique_ptr<LocalSnmpConfigurator> snmpConfigurator_;
    QPointer<QMessageBox> upnpFailureAlert_;
    QPointer<QMessageBox> usageWarningAlert_;
    QPointer<ConfigStatePopup> configStatePopup_;
    QPointer<AboutController> aboutController_;
    std::unique_ptr<KeyValueStore> keyValueStore_;
    std::unique_ptr<SleepWakeMonitor> sleepWakeMonitor_;
    std::unique_ptr<AppearanceMonitor> appearanceMonitor_;
    bool offerAlertShowing_ = false;
    // The device name of the offer on screen, while one is.
    QString offerShowing_;
    // A "Monitor this Mac" window opened by "Yes" is still open: the next offer waits for it.
    bool offerEnablerOpen_ = false;
    QList<QVariantMap> pendingOffers_;
    QVariantMap newDevicesWorkingCopy_;
    UsageAnalyticsClient analytics_;
    std::function<void()> eventLoopExit_;

    std::atomic<bool> applicationIsClosing_{false};
    bool uiIsDarkMode_ = false;
    // The desktop's style and palette as the program started with them.
    std::optional<InterfaceLook::Desktop> desktopLook_;
    bool applyingPalette_ = false;
    bool trayOnly_ = true;
    bool terminated_ = false;
    bool monitoringStarted_ = false;
};
