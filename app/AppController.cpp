/*
 * Runs the program from launch to quit: it reads the target configurations, builds the monitored
 * targets, creates the main window, the tray item and the helper services, and passes
 * notifications and system events on to them. The target list and the configuration list share
 * targetsMutex_, and readers work on copies taken under it. Start-up depends on its order: look
 * and metadata before targets, targets before the main view, the main view before its window. Much
 * of the later work is queued to the main thread with a QPointer that is tested when the block
 * runs. A full reload swaps both lists together and then rebuilds what showed the old targets.
 */
#include "AppController.h"

#include "AppControllerLink.h"
#include "AppKeys.h"
#include "AboutController.h"
#include "AppServices.h"
#include "AppearanceMonitor.h"
#include "ConfigStatePopup.h"
#include "ConnectionQualityMonitoredTarget.h"
#include "DashboardNetworkQualityTester.h"
#include "DashboardPanel.h"
#include "DashboardViewController.h"
#include "KTReachability.h"
#include "InterfaceLook.h"
#include "KeyValueStore.h"
#include "QualityKeys.h"
#include "SleepWakeMonitor.h"
#include "TargetKeys.h"
#include "UsageAccountingKeys.h"
#include "UsageMonitorPanel.h"
#include "AttachedWindow.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DispatchQueue.h"
#include "KTHistory.h"
#include "FirstTimeSetupWindow.h"
#include "KTCollectionViewController.h"
#include "KTDataLog.h"
#include "KTMetadataController.h"
#include "KTTotals.h"
#include "LocalSnmpConfigurator.h"
#include "MonitoredTargetFactory.h"
#include "NetworkPathMonitorController.h"
#include "NotificationCenter.h"
#include "RemoteAccessServer.h"
#include "StatusItemPlaceholderView.h"
#include "StatusItemUsageView.h"
#include "StatusItemView.h"
#include "SecretStore.h"
#include "SystemLog.h"
#include "TargetArrangement.h"
#include "TerminationSignalWatcher.h"
#include "TrayAppearance.h"
#include "TrayStatusItem.h"
#include "UPnPController.h"
#include "UpnpTargetAssociation.h"
#include "UsageKeys.h"
#include "UsageServices.h"
#include "UserDefaults.h"
#include "ViewPalette.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHostInfo>
#include <QThread>
#include <QUrl>
#include <QCheckBox>
#include <QCursor>
#include <QDialog>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QUuid>
#include <utility>

namespace {
const QString FirstTimeSetupEvent = QStringLiteral("Starting First Time Setup");

} // namespace

AppController::AppController() : QObject(nullptr)
{
    AppControllerInterface::setCurrent(this);
    snmpConfigurator_ = AppServices::makeSnmpConfigurator();
}

AppController::~AppController()
{
    // Observers go first, so that no notification is delivered to an object that is half taken
    // apart. The rest follows from the outside in: helpers, then the widgets that show targets,
    // then the targets themselves.
    NotificationCenter::defaultCenter().removeObserver(this);
    // The UPnP controller is not deleted here, it is told to forget this object. It may go on
    // running after this destructor, so a back pointer left in place would dangle.
    if (UPnPController *upnp = upnpController_.load())
        upnp->setAppController(nullptr);
    networkPathMonitor_.reset();
    delete statusItem_.data();
    delete attachedWindow_.data();
    delete mainViewController_.data();
    {
        QMutexLocker locker(&targetsMutex_);
        // Targets are shared pointers, and a queued block or another holder can keep one alive
        // past this point. Clearing the back pointer before the list lets go keeps such a target
        // from calling into a destroyed controller.
        for (const std::shared_ptr<MonitoredTarget> &target : std::as_const(monitoredTargets_))
            target->setAppController(nullptr);
        monitoredTargets_.clear();
    }
    AppControllerInterface::setCurrent(nullptr);
}

// ---------------------------------------------------------------- launch

void AppController::applicationWillFinishLaunching()
{
    // The value 1 makes a regular application, and other numbers mean tray-only.
    // createAttachedWindow reads the flag later to decide whether the main window gets a taskbar
    // entry.
    trayOnly_ = Configuration::getInteger(Keys::ShowIconInDock) != 1;
    // The main window is closed and rebuilt many times during a run, and with a tray there may be
    // no window open at all. Qt must not take the last closed window for a wish to quit; the
    // program ends through terminate().
    QApplication::setQuitOnLastWindowClosed(false);
    SystemLog::log(trayOnly_ ? QStringLiteral("Corvane: tray-only application")
                             : QStringLiteral("Corvane: regular application with a taskbar entry"));
}

void AppController::applicationDidFinishLaunching()
{
    SystemLog::log(QStringLiteral("Corvane: Initializing..."));
    analytics_.start(Configuration::getString(AppKeys::AnalyticsAppKey),
                     {QStringLiteral("usage events"), QStringLiteral("crash reports")});
    // Desktop notifications are always presented; nothing to become delegate of here.
    startCorvane();
}

void AppController::startCorvane()
{
    // The flag is set before any work is done, so a second call returns at once, even when the
    // first start-up was cut short by a termination signal.
    if (monitoringStarted_)
        return;
    monitoringStarted_ = true;
    // The pool's size is set before the first job is handed to it further down.
    DispatchQueue::setWorkerCount(int(Configuration::getInteger(Keys::PollWorkerThreads)));
    SystemLog::setDebugEnabled(Configuration::getBool(Keys::DebugLogging));

    // 1.
    SystemLog::log(QStringLiteral("Starting Corvane"));
    analytics_.sendEvent(QStringLiteral("App starting"));

    // 2 and 17: the UPnP controller, then the first-time-setup and discovery
    // check, one after the other on a background queue.
    // The worker never waits for the main thread (which may be waiting for
    // the pool while it quits): what follows the fetch is queued to the main
    // thread, in order.
    QPointer<AppController> self(this);
    DispatchQueue::globalAsync([self] {
        UPnPController *upnp = AppServices::fetchUpnpController();
        // The worker passes on nothing but the pointer it fetched. Storing it, reading the target
        // list and opening windows all happen in this block on the main thread, and a null pointer
        // is passed through as "no UPnP controller".
        DispatchQueue::mainAsync([self, upnp] {
            if (!self)
                return;
            self->setUpnpController(upnp);
            SystemLog::log(upnp ? QStringLiteral("Corvane: UPnP controller ready (SSDP status %1)").arg(upnp->ssdpStatus())
                                : QStringLiteral("Corvane: no UPnP controller"));
            const bool noTargets = self->monitoredTargets().isEmpty();
            // The setup window opens for a user who has neither saved preferences nor a single
            // target. One of the two is enough to skip it, so existing targets prevent it even
            // when the preference flag is not set.
            if (Configuration::getInteger(Keys::HasSetPreferences) != 1 && noTargets) {
                DispatchQueue::mainAsync([self] {
                    if (self)
                        self->firstTimeSetup();
                });
            }
            // An SSDP status of 0 is the one that raises the alert. Without a UPnP controller
            // there is no status to judge, and the log line above is the only trace.
            if (upnp && upnp->ssdpStatus() == 0 && !Configuration::getBool(Keys::SuppressUpnpInitFailureAlert)) {
                DispatchQueue::mainAsync([self] {
                    if (self)
                        self->showUpnpInitFailureAlert();
                });
            }
        });
    });

    // 3 was settled before launching completed (applicationWillFinishLaunching).
    // 4, 5.
    uiIsDarkMode_ = Configuration::queryDarkMode();
    // The flag is published before the palette is applied, because widgets that tint themselves on
    // a palette change read it at that moment. handleDarkModeChanged keeps the same order.
    AppControllerLink::setUiIsDarkMode(uiIsDarkMode_);
    applyInterfaceMode();

    // 6.
    metadataController_ = AppServices::makeMetadataController();
    SystemLog::log(QStringLiteral("Corvane: metadata store created"));

    // 7, 8. Clear secrets of older settings move to the keychain in the
    // background: monitoring starts with them in memory meanwhile.
    SecretStore::setDeferredMigration(true);
    const ConfigurationTargetList configurations = Configuration::getConfigurationTargets(1);
    {
        // The inner braces release the lock before setMonitoredTargets is reached, which takes the
        // same mutex itself.
        QMutexLocker locker(&targetsMutex_);
        configurationTargets_ = configurations;
    }
    SystemLog::log(QStringLiteral("Corvane: read %1 target configurations").arg(configurations.size()));
    // Each new target stores its first reset date: one write of the
    // metadata file for all of them, not one per target.
    metadataController_->holdImmediateWrites(true);
    setMonitoredTargets(buildTargets(configurations));
    metadataController_->holdImmediateWrites(false);
    SystemLog::log(QStringLiteral("Corvane: built %1 monitored targets").arg(monitoredTargets().size()));
    if (TerminationSignalWatcher::signalled()) {
        // The quit it asked for runs from the event loop, next; nothing is
        // cleaned up on the strength of a start-up cut short.
        SystemLog::log(QStringLiteral("Corvane: start-up stopped by a termination signal"));
        return;
    }

    // 9, 10.
    logBandwidthStateChangeToAllMonitoredTargets(1);
    logConnectionQualityStateChangeToAllMonitoredTargets(1);
    SystemLog::log(QStringLiteral("Corvane: state 1 (started) logged to every target"));
    // Targets missing from settings that could not be read are not removed
    // targets: their totals, history and metadata stay for when the user
    // puts the settings back.
    if (const std::optional<QString> keptAs = UserDefaults::standard().unreadableFileKeptAs()) {
        SystemLog::log(QStringLiteral("Metadata clean-up skipped: the settings file could not be read and Corvane "
                                      "started from defaults (the damaged file is kept as %1); no stored usage, "
                                      "history or metadata is removed")
                           .arg(*keptAs));
    } else if (!Configuration::lastTargetListWasReadWhole()) {
        SystemLog::log(QStringLiteral("Metadata clean-up skipped: the stored target list could not be read whole; "
                                      "no stored usage, history or metadata is removed"));
    } else {
        // The clean-up is given the configurations that were read, not the targets that were
        // built. A target whose kind this build cannot monitor is therefore still on the list of
        // those that exist.
        metadataController_->cleanupWithConfigurationTargets(configurations);
        SystemLog::log(QStringLiteral("Corvane: metadata of removed targets dropped"));
    }

    // 11.
    if (TerminationSignalWatcher::signalled()) {
        SystemLog::log(QStringLiteral("Corvane: start-up stopped by a termination signal"));
        return;
    }
    mainViewController_ = new KTCollectionViewController(this);
    mainViewController_->setAppController(this);
    mainViewController_->loadView();
    SystemLog::log(QStringLiteral("Corvane: main window loaded, timers started"));

    // 12, 13.
    initAttachedWindow();
    SystemLog::log(QStringLiteral("Corvane: main window prepared"));
    // Registered once the window has been prepared. The early returns above leave without
    // registering, so a start-up stopped by a signal gets none of these handlers.
    setupPostLaunchNotificationHandlers();
    SystemLog::log(QStringLiteral("Corvane: notification handlers registered"));

    // 14, 15.
    setupStatusItem();
    SystemLog::log(QStringLiteral("Corvane: tray item scheduled"));

    // 16.
    if (Configuration::getString(Keys::InstanceId).isEmpty()) {
        // Written when the stored value is empty, so later launches keep the same identifier. The
        // form is an upper-case UUID without braces, 36 characters long.
        Configuration::set(Keys::InstanceId, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        SystemLog::log(QStringLiteral("Corvane: new InstanceId stored"));
    }

    // 18.
    verifyLocalSnmpConfiguration();
    SystemLog::log(QStringLiteral("Corvane: local SNMP agent checked"));

    // 19.
    if (attachedWindow_ && attachedWindow_->isVisible())
        attachedWindow_->activateWindow();

    // 20.
    handleICloudStoreDidChange();

    // 21.
    webServer_ = AppServices::makeRemoteServer();
    // A publish asked for by the server goes through the same method as a finished poll, so it is
    // subject to the same test and sends nothing while the server is not started.
    if (webServer_)
        webServer_->setPublishRequest([this] { pollTickDidFinish(); });
    if (!webServer_)
        SystemLog::log(QStringLiteral("Corvane: remote access is not part of this build"));
    else if (Configuration::getBool(Keys::RemoteEnabled))
        webServer_->start();
    SystemLog::log(QStringLiteral("Corvane: remote access %1")
                       .arg(webServer_ && webServer_->started() ? QStringLiteral("started")
                                                                : QStringLiteral("not started")));

    // 22.
    networkPathMonitor_ = std::make_unique<NetworkPathMonitorController>();
    networkPathMonitor_->startMonitoring();
    SystemLog::log(QStringLiteral("Corvane: network path monitor started"));
    SystemLog::log(QStringLiteral("Corvane: monitoring started"));
    moveClearSecretsToTheKeychain();
}

void AppController::moveClearSecretsToTheKeychain()
{
    // The count is taken before the move so that the closing log line can compare the two, for
    // example "2 of 3 secret(s) moved".
    const int pending = SecretStore::pendingMigrationCount();
    if (pending == 0)
        return;
    SystemLog::log(QStringLiteral("Configuration: moving %1 secret(s) from the settings file to the keychain").arg(pending));
    SecretStore::migratePending([pending](const QHash<QString, QString> &moved) {
        // The settings are told which secrets were moved, not which were pending, so an entry that
        // did not reach the keychain is not among those dropped.
        Configuration::dropMovedClearSecrets(moved);
        SystemLog::log(QStringLiteral("Configuration: %1 of %2 secret(s) moved from the settings file to the keychain")
                           .arg(moved.size())
                           .arg(pending));
    });
}

MonitoredTarget::TargetList AppController::buildTargets(const ConfigurationTargetList &configurations)
{
    const MonitoredTarget::TargetList built =
        MonitoredTargetFactory::initialiseMonitoredTargets(configurations, this, &TerminationSignalWatcher::signalled);
    // The signal test handed to the factory lets it stop half-way. The list is then short for that
    // reason, and the comparison below would wrongly report the targets not yet built as
    // unsupported kinds.
    if (TerminationSignalWatcher::signalled())
        return built;
    if (built.size() != configurations.size()) {
        // Name the configurations whose kind this build cannot monitor.
        QSet<const ConfigurationTarget *> used;
        // Configurations are compared by address: one counts as used when a built target holds
        // that very object. With three configurations and two built targets, the one left over is
        // named in the log.
        for (const std::shared_ptr<MonitoredTarget> &target : built)
            used.insert(target->configuration().get());
        for (const ConfigurationTargetRef &configuration : configurations)
            if (configuration && !used.contains(configuration.get()))
                SystemLog::log(QStringLiteral("Corvane: target '%1' of type '%2' is not monitored: this build has no "
                                              "such kind")
                                   .arg(configuration->stringValue(Keys::TargetDescription),
                                        configuration->stringValue(Keys::TargetType)));
    }
    return built;
}

void AppController::applyInterfaceMode()
{
    // The desktop's own look, kept from before the first change, is what
    // "Follow the desktop" returns to when the desktop is light.
    if (!desktopLook_) {
        desktopLook_ = InterfaceLook::current();
        TrayAppearance::rememberDesktopPalette(desktopLook_->palette);
    }
    // Applying a look changes the application palette, which comes back through eventFilter. The
    // flag marks that event as our own, and the guard clears it on every way out of the function,
    // so that later changes made by the desktop are noticed again.
    applyingPalette_ = true;
    const auto done = qScopeGuard([this] { applyingPalette_ = false; });
    InterfaceLook::apply(*desktopLook_);
}

void AppController::applicationWillTerminate()
{
    // terminate() can be reached more than once, and the stop rows must be logged a single time.
    // buildStatusItem's queued call also tests this flag, so a build still waiting does not bring
    // the tray item back during shutdown.
    if (terminated_)
        return;
    terminated_ = true;
    // Removed before the closing notification is posted, so this object's own handlers stay silent
    // while the other observers do their last work.
    NotificationCenter::defaultCenter().removeObserver(this);
    sleepWakeMonitor_.reset();
    // Every history store writes its running buckets before the program ends.
    UsageServices::setApplicationIsClosing(true);
    // The closing flag is set before this post, so observers that ask for it while they handle the
    // notification already see that the program is ending.
    NotificationCenter::defaultCenter().post(UsageKeys::ApplicationWillTerminateNotification);
    if (statusItem_)
        statusItem_->remove();
    const MonitoredTarget::TargetList targets = monitoredTargets();
    // State 2 goes to each target through the log that fits its kind. The loop works on a copy, so
    // targetsMutex_ is not held while the targets write.
    for (const std::shared_ptr<MonitoredTarget> &target : targets) {
        if (target->isConnectionQualityTarget())
            target->logConnectionQualityStateChange(2);
        else
            target->logBandwidthStateChange(2);
    }
    // The state rows are written on the main queue: let them run now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Their files are written on the data logs' own queue: the program ends after that.
    KTDataLog::waitForFileWrites();
    SystemLog::log(QStringLiteral("Corvane: state 2 (stopped) logged to %1 targets").arg(targets.size()));
    if (metadataController_ && !metadataController_->write())
        SystemLog::log(QStringLiteral("Corvane: metadata not written"));
    else
        SystemLog::log(QStringLiteral("Corvane: metadata written"));
}

// ---------------------------------------------------------------- shared objects

MonitoredTarget::TargetList AppController::monitoredTargets() const
{
    // The result is a copy of the list. Its shared pointers keep the targets alive while a caller
    // walks through them, even if a reload replaces the list meanwhile, and the lock is held no
    // longer than the copy takes.
    QMutexLocker locker(&targetsMutex_);
    return monitoredTargets_;
}

void AppController::setMonitoredTargets(const MonitoredTarget::TargetList &targets)
{
    // Replaces the targets alone. A caller that also has new configurations must set
    // configurationTargets_ itself, as start-up does just before, or swap both under one lock as
    // reloadAllTargets does.
    QMutexLocker locker(&targetsMutex_);
    monitoredTargets_ = targets;
}

bool AppController::setMonitoredTargetsOrder(const MonitoredTarget::TargetList &ordered)
{
    QMutexLocker locker(&targetsMutex_);
    // This method reorders and does not add or remove. A different count, a null entry or a target
    // that is not in the current list is refused with false, and both lists stay as they were.
    if (ordered.size() != monitoredTargets_.size())
        return false;
    for (const std::shared_ptr<MonitoredTarget> &target : ordered)
        if (!target || !monitoredTargets_.contains(target))
            return false;
    monitoredTargets_ = ordered;
    // The configuration list follows (matched by "TargetUuid": the targets may
    // hold copies of the records), so a later write keeps the new order.
    ConfigurationTargetList configurations;
    // Each match is taken out of this working list, so one record cannot serve two targets. With
    // configurations A, B, C, where B has no target, the new target order C, A gives the
    // configuration order C, A, B.
    ConfigurationTargetList remaining = configurationTargets_;
    for (const std::shared_ptr<MonitoredTarget> &target : ordered) {
        const ConfigurationTargetRef config = target->configuration();
        const QString uuid = config ? config->stringValue(Keys::TargetUuid) : QString();
        for (qsizetype i = 0; i < remaining.size(); ++i) {
            const ConfigurationTargetRef candidate = remaining.at(i);
            // The same object matches at once, and otherwise the uuids must agree. An empty uuid
            // is left out of the comparison, since it would match the first record that also lacks
            // one.
            if (candidate && (candidate == config || (!uuid.isEmpty() && candidate->stringValue(Keys::TargetUuid) == uuid))) {
                configurations.append(candidate);
                remaining.removeAt(i);
                break;
            }
        }
    }
    // Records without a target go to the end instead of being lost, so the next write of the
    // configuration list still contains them.
    configurations.append(remaining);
    configurationTargets_ = configurations;
    return true;
}

ConfigurationTargetList AppController::configurationTargets() const
{
    QMutexLocker locker(&targetsMutex_);
    return configurationTargets_;
}

KTMetadataController *AppController::metadataController() const { return metadataController_.get(); }

QObject *AppController::upnpController() const { return upnpController_.load(); }

void AppController::setUpnpController(QObject *controller)
{
    // Null, or an object of another type, ends up as a stored null, which the users of
    // upnpController_ test for. The pointer is stored before the controller learns of this object,
    // so a call it makes back finds it in place.
    auto *upnp = dynamic_cast<UPnPController *>(controller);
    upnpController_.store(upnp);
    if (upnp)
        upnp->setAppController(this);
}

QList<std::shared_ptr<UpnpTargetAssociation>> AppController::upnpTargets() const
{
    QList<std::shared_ptr<UpnpTargetAssociation>> list;
    // The cast picks the targets that also implement the association, and the resulting pointer
    // shares ownership with the target. The list walked here is a copy that lives until the loop
    // ends, so the mutex is not held during the casts.
    for (const std::shared_ptr<MonitoredTarget> &target : monitoredTargets())
        if (std::shared_ptr<UpnpTargetAssociation> association = std::dynamic_pointer_cast<UpnpTargetAssociation>(target))
            list.append(std::move(association));
    return list;
}

// ---------------------------------------------------------------- lookups and saving

std::shared_ptr<MonitoredTarget> AppController::monitoredTargetForUuid(const QString &uuid) const
{
    // An empty uuid finds nothing by rule. Without this test it could match a target whose stored
    // uuid is empty, and an unset gateway setting would then return some arbitrary target.
    if (uuid.isEmpty())
        return nullptr;
    for (const std::shared_ptr<MonitoredTarget> &target : monitoredTargets()) {
        const ConfigurationTargetRef config = target->configuration();
        if (config && config->contains(Keys::TargetUuid) && config->stringValue(Keys::TargetUuid) == uuid)
            return target;
    }
    return nullptr;
}

std::shared_ptr<MonitoredTarget> AppController::getInternetGatewayMonitoredTarget() const
{
    // When the setting is empty or names a target that is gone, the result is null, so callers
    // have to test it.
    return monitoredTargetForUuid(Configuration::getString(Keys::InternetGatewayTargetUuid));
}

void AppController::saveAllMonitoredTargets() { writeOrderedMonitoredTargetsToSharedDefaults(monitoredTargets()); }

void AppController::writeOrderedMonitoredTargetsToSharedDefaults(const MonitoredTarget::TargetList &targets)
{
    ConfigurationTargetList configurations;
    for (const std::shared_ptr<MonitoredTarget> &target : targets)
        if (target && target->configuration())
            configurations.append(target->configuration());
    // saveLock_ lets one save at a time reach the settings. It is separate from targetsMutex_, so
    // the target list can still be read while a save is being written. The records are gathered
    // before the lock is taken.
    QMutexLocker locker(&saveLock_);
    Configuration::writeConfigurationTargetsToSharedUserDefaults(configurations);
}

void AppController::writeConfigurationTargetsToSharedDefaults()
{
    // The records come from the stored configuration list and not from the targets. A
    // configuration without a target is written too, and the order is the one
    // setMonitoredTargetsOrder left behind.
    QVariantList records;
    for (const ConfigurationTargetRef &configuration : configurationTargets())
        if (configuration)
            records.append(configuration->toMap());
    Configuration::set(Keys::ConfigurationTargets, records);
}

void AppController::logBandwidthStateChangeToAllMonitoredTargets(qint64 state)
{
    for (const std::shared_ptr<MonitoredTarget> &target : monitoredTargets())
        if (target->isBandwidthMonitorTarget())
            target->logBandwidthStateChange(state);
}

void AppController::logConnectionQualityStateChangeToAllMonitoredTargets(qint64 state)
{
    // This test is the exact opposite of the one in logBandwidthStateChangeToAllMonitoredTargets.
    // Calling both methods therefore reaches each target once, which start-up, sleep and wake rely
    // on; the two take different state numbers for the same event.
    for (const std::shared_ptr<MonitoredTarget> &target : monitoredTargets())
        if (!target->isBandwidthMonitorTarget())
            target->logConnectionQualityStateChange(state);
}

// ---------------------------------------------------------------- actions

void AppController::quit()
{
    if (applicationIsClosing_)
        return;
    analytics_.sendEvent(QStringLiteral("App Quit"));
    // With a main view the quit is handed to it. Without one, as after a start-up that was cut
    // short, there is nothing to close first and the program is ended directly.
    if (mainViewController_)
        mainViewController_->quit();
    else
        terminate();
}

void AppController::terminate()
{
    // The closing work runs before the event loop is told to end, because it still delivers queued
    // events. It does nothing the second time, so terminate() may be called again.
    applicationWillTerminate();
    if (eventLoopExit_)
        eventLoopExit_();
    else
        QCoreApplication::exit(0);
}

void AppController::firstTimeSetup()
{
    analytics_.sendEvent(FirstTimeSetupEvent);
    // The controller is made on first use and kept for later calls. A null result means there is
    // no such window to show, and the main window opens in its place.
    if (!firstTimeSetupWindowController_)
        firstTimeSetupWindowController_ = AppServices::makeFirstTimeSetup();
    if (!firstTimeSetupWindowController_) {
        SystemLog::log(QStringLiteral("Corvane: the first-time setup is not part of this build; showing the main window"));
        showMainWindow();
        return;
    }
    // A kept controller remembers the page it was left on, so each new opening starts again from
    // the first page.
    firstTimeSetupWindowController_->resetPageIndex();
    firstTimeSetupWindowController_->showWindow();
}

void AppController::showMainWindow()
{
    // Unlike toggleMainWindow, this does not hide a window that is already visible but brings it
    // forward. The null point passed below means "no place given", and toggleAttachedWindowAtPoint
    // then looks for one itself.
    if (attachedWindow_ && attachedWindow_->isVisible()) {
        bringAppToFront();
        return;
    }
    toggleAttachedWindowAtPoint(QPointF());
}

void AppController::toggleMainWindow() { toggleAttachedWindowAtPoint(QPointF()); }

void AppController::reloadAllTargets()
{
    if (!mainViewController_)
        return;
    QPointer<AppController> self(this);
    // The swap runs as a block inside the view controller's reload. The follow-up that lays out
    // and redraws is queued at its end, because it has to wait until that reload has finished.
    mainViewController_->performConfigurationReload([self] {
        if (!self)
            return;
        const ConfigurationTargetList configurations = Configuration::getConfigurationTargets(0);
        // Clear secrets met only now (a settings file edited while running)
        // move to the keychain in the background, as those met at start.
        self->moveClearSecretsToTheKeychain();
        // This copy keeps the old targets alive to the end of the block. They are needed for their
        // graphs, for their history stores and for the final destroy() after the lists were
        // swapped.
        const MonitoredTarget::TargetList old = self->monitoredTargets();
        const MonitoredTarget::TargetList rebuilt = self->buildTargets(configurations);
        // A target that still measures what it measured keeps its live graph.
        for (const std::shared_ptr<MonitoredTarget> &target : rebuilt) {
            const ConfigurationTargetRef now = target->configuration();
            if (!now)
                continue;
            for (const std::shared_ptr<MonitoredTarget> &earlier : old) {
                const ConfigurationTargetRef before = earlier->configuration();
                // The first earlier target with the same uuid decides, and the search stops there
                // whether or not the graph is taken over. A target that kept its uuid but now
                // measures something else starts with a new graph.
                if (before && before->stringValue(Keys::TargetUuid) == now->stringValue(Keys::TargetUuid)) {
                    if (MonitoredTarget::measuresTheSame(*before, *now))
                        target->adoptSeriesFrom(*earlier);
                    break;
                }
            }
        }
        {
            // Both lists change under one lock, so no reader can get the new configurations
            // together with the old targets from a moment in between.
            QMutexLocker locker(&self->targetsMutex_);
            self->configurationTargets_ = configurations;
            self->monitoredTargets_ = rebuilt;
        }
        // The old targets' running history buckets hold the traffic since the
        // last minute tick: written as at quit, off the main thread, before
        // the stores close.
        QList<std::shared_ptr<KTHistory>> stores;
        // The stores are collected before destroy() runs on their targets. The background job
        // holds its own shared pointers to them, so they last until their buckets are written,
        // even when the old targets are gone by then.
        for (const std::shared_ptr<MonitoredTarget> &target : old)
            if (std::shared_ptr<KTHistory> store = target->history())
                stores.append(std::move(store));
        if (!stores.isEmpty())
            DispatchQueue::globalAsync([stores] {
                for (const std::shared_ptr<KTHistory> &store : stores)
                    store->tipAllBuckets();
            });
        for (const std::shared_ptr<MonitoredTarget> &target : old)
            target->destroy();
        // Done after the swap, because an association refreshed earlier would still find the old
        // targets in upnpTargets().
        if (UPnPController *upnp = self->upnpController_.load())
            upnp->refreshMonitoredTargetAssociations();
        SystemLog::log(QStringLiteral("Corvane: configuration reloaded: %1 monitored targets").arg(rebuilt.size()));
        // After the reload has released its locks and restarted the timers.
        DispatchQueue::mainAsync([self] {
            if (!self || !self->mainViewController_)
                return;
            KTCollectionViewController *controller = self->mainViewController_;
            controller->layoutViews([controller] { controller->redrawAllTargets(); });
            // The collections, the usage view and the dashboard take up the new target objects
            // (the dashboard would otherwise keep pointing at the destroyed ones, or at none).
            controller->startRearrangeCollectionViewsTimer();
            // New target objects: the tray's views must follow them even when the list looks the same.
            self->statusItemRebuildForced_ = true;
            self->setupStatusItem();
        });
    });
}

void AppController::handlePreferencesChangedNotification(const Notification &notification)
{
    // A missing entry converts to 0, so a notification without this key leads to the full reload.
    // The value has to be exactly 1 for the soft path.
    const bool soft = notification.userInfo.value(AppKeys::SoftReload).toLongLong() == 1;
    // Once this is set, later launches skip the first-time setup, and
    // handleFirstTimeSetupDidFinish no longer treats the installation as fresh.
    Configuration::set(Keys::HasSetPreferences, true);
    if (soft) {
        const ConfigurationTargetList configurations = Configuration::getConfigurationTargets(0);
        moveClearSecretsToTheKeychain();
        const MonitoredTarget::TargetList targets = monitoredTargets();
        // A soft reload needs one configuration per target, in order; anything else rebuilds.
        if (softReloadKeepsTargets(targets, configurations)) {
            {
                QMutexLocker locker(&targetsMutex_);
                configurationTargets_ = configurations;
            }
            // The two lists are handed over as a pair, which is why the match of uuids position by
            // position was checked first. The target objects stay the same, so windows and tray
            // views that point at them remain valid.
            MonitoredTargetFactory::refreshMonitoredTargetsConfiguration(targets, configurations);
            if (mainViewController_)
                mainViewController_->redrawAllAndSaveConfiguration();
            setupStatusItem();
            return;
        }
    }
    reloadAllTargets();
}

void AppController::setupPostLaunchNotificationHandlers()
{
    // Each handler is registered with this object as its owner. The single removeObserver(this) in
    // applicationWillTerminate and in the destructor therefore takes them all away.
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(Keys::PreferencesChangedNotification, this,
                       [this](const Notification &n) { handlePreferencesChangedNotification(n); });
    center.addObserver(Keys::StatusItemChangedNotification, this, [this](const Notification &) { setupStatusItem(); });
    center.addObserver(AppKeys::WriteConfigurationTargetsToDefaultsNotification, this,
                       [this](const Notification &) { writeConfigurationTargetsToSharedDefaults(); });
    center.addObserver(AppKeys::RedrawAllAndWriteConfigurationToDefaultsNotification, this, [this](const Notification &) {
        if (mainViewController_)
            mainViewController_->redrawAllAndSaveConfiguration();
    });
    center.addObserver(AppKeys::HideAttachedWindowNotification, this, [this](const Notification &) {
        // This is the polite request to hide: a pinned window ignores it. The forced variant below
        // takes the window away whether it is pinned or not.
        if (!isMainWindowPinned())
            hideAttachedWindow();
    });
    center.addObserver(Keys::ForceHideAttachedWindowNotification, this, [this](const Notification &) {
        finalHideAttachedWindow();
        if (!hasTray_ && !applicationIsClosing_) {
            // Without a tray nothing could bring an unpinned window back.
            SystemLog::log(QStringLiteral("Corvane: the desktop has no system tray; the main window stays pinned"));
            // finalHideAttachedWindow has just cleared the window pointer, so this toggle takes
            // the branch that creates and shows a window, not the one that hides it.
            toggleAttachedWindowAtPoint(QPointF());
        }
    });
    center.addObserver(AppKeys::ShowAttachedWindowNotification, this,
                       [this](const Notification &) { toggleAttachedWindowAtPoint(QPointF()); });
    center.addObserver(Keys::ReopenAttachedWindowIfPinned, this, [this](const Notification &) {
        if (!isMainWindowPinned())
            return;
        // The pressed look belongs to the bubble only.
        if (StatusItemSuperview *row = statusItemSuperView())
            row->unclick();
        finalHideAttachedWindow();
        QPointer<AppController> self(this);
        // The old window is already detached, so this call builds a new one, and
        // createAttachedWindow then decides afresh whether it opens pinned. The second timer fires
        // 100 ms later, when the new window is up, and brings it to the front.
        DispatchQueue::mainAsyncAfter(100, [self] {
            if (self)
                self->toggleAttachedWindowAtPoint(QPointF());
        });
        DispatchQueue::mainAsyncAfter(200, [self] {
            if (self && self->attachedWindow_) {
                self->attachedWindow_->raise();
                self->attachedWindow_->activateWindow();
            }
        });
    });
    center.addObserver(AppKeys::ConfigurationAssistantDidFinishNotification, this,
                       [this](const Notification &n) { handleFirstTimeSetupDidFinish(n); });
    center.addObserver(AppKeys::FirstTimeSetupDidFinishNotification, this,
                       [this](const Notification &n) { handleFirstTimeSetupDidFinish(n); });
    QPointer<AppController> self(this);
    center.addObserver(TargetKeys::ReachabilityChangedNotification, this, [self](const Notification &n) {
        // The notification can arrive on any thread, while its handler works with the main view.
        // On the main thread it is handled at once; elsewhere a copy of the notification is
        // queued, and the guarded pointer is tested there.
        if (QThread::currentThread() == qApp->thread()) {
            if (self)
                self->handleReachabilityChanged(n);
            return;
        }
        DispatchQueue::mainAsync([self, n] {
            if (self)
                self->handleReachabilityChanged(n);
        });
    });
    // Posted on the path monitor's own queue.
    center.addObserver(QualityKeys::NetworkPathChangedNotification, this, [self](const Notification &) {
        DispatchQueue::mainAsync([self] {
            if (self)
                self->handleNetworkPathChanged();
        });
    });
    center.addObserver(UsageAccountingKeys::RaiseUsageMonitorInaccuracyWarning, this, [self](const Notification &) {
        DispatchQueue::mainAsync([self] {
            if (self)
                self->handleUsageMonitorInaccuracyWarning();
        });
    });
    center.addObserver(AppKeys::RunNetworkQualityTestNotification, this,
                       [this](const Notification &) { handleRunNetworkQualityTest(); });
    center.addObserver(Keys::InterfaceModeChangedNotification, this,
                       [this](const Notification &) { handleDarkModeChanged(); });
    startSystemEventMonitors();
}

void AppController::startSystemEventMonitors()
{
    // The key-value store's changes made by other programs of this user.
    // A member function: a unique connection cannot be made to a lambda (Qt
    // refuses it, and the change would never be heard).
    connect(keyValueStore(), &KeyValueStore::externalChange, this, &AppController::handleICloudStoreDidChange,
            Qt::UniqueConnection);
    // The signal is connected before watching begins, so a change noticed straight away already
    // has a receiver.
    keyValueStore()->watch();

    // The monitors are created once. Calling this method again leaves the existing ones and their
    // connections alone, just as the unique connection above does for the store.
    if (!sleepWakeMonitor_) {
        sleepWakeMonitor_ = std::make_unique<SleepWakeMonitor>();
        connect(sleepWakeMonitor_.get(), &SleepWakeMonitor::willSleep, this, [this] { receiveSleepNote(); });
        connect(sleepWakeMonitor_.get(), &SleepWakeMonitor::didWake, this, [this] { receiveWakeNote(); });
        sleepWakeMonitor_->start();
    }
    if (!appearanceMonitor_) {
        appearanceMonitor_ = std::make_unique<AppearanceMonitor>();
        // Without a portal preference, the style's palette decides.
        // Without the portal's answer the desktop's palette says it (the one from
        // before Corvane changed its own).
        appearanceMonitor_->setFallback([this] {
            const QPalette &palette = desktopLook_ ? desktopLook_->palette : QApplication::palette();
            // QColor lightness runs from 0 to 255, so 128 splits it in the middle: a window colour
            // of lightness 50 counts as dark, one of 240 as light.
            return palette.color(QPalette::Window).lightness() < 128;
        });
        connect(appearanceMonitor_.get(), &AppearanceMonitor::appearanceChanged, this, [this] { handleDarkModeChanged(); });
        appearanceMonitor_->start();
        // The tray item and the monitor can come into being in either order. An item that already
        // exists gets the monitor here, and one made later gets it in buildStatusItem.
        if (statusItem_)
            statusItem_->appearance()->setMonitor(appearanceMonitor_.get());
        qApp->installEventFilter(this);
    }
}

bool AppController::eventFilter(QObject *watched, QEvent *event)
{
    // Three tests keep out palette changes that say nothing new about the desktop: there must be a
    // monitor to tell, the change must not come from applyInterfaceMode, and "InterfaceMode" must
    // be 0. The event itself is passed on in each case.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && appearanceMonitor_ &&
        !applyingPalette_ && Configuration::getInteger(Keys::InterfaceMode) == 0)
        appearanceMonitor_->noteExternalChange();
    return QObject::eventFilter(watched, event);
}

bool AppController::softReloadKeepsTargets(const MonitoredTarget::TargetList &targets,
                                           const ConfigurationTargetList &configurations)
{
    // True when both lists hold the same uuids at the same positions. Uuids A, B against A, B keep
    // the targets; B, A against A, B, a different count or a null entry do not, since the refresh
    // that follows pairs the lists by index.
    if (targets.size() != configurations.size())
        return false;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const ConfigurationTargetRef current = targets.at(i) ? targets.at(i)->configuration() : ConfigurationTargetRef();
        const ConfigurationTargetRef next = configurations.at(i);
        if (!current || !next || current->stringValue(Keys::TargetUuid) != next->stringValue(Keys::TargetUuid))
            return false;
    }
    return true;
}

void AppController::fullReload(bool animate)
{
    Q_UNUSED(animate);
    reloadAllTargets();
}

// ---------------------------------------------------------------- event routing

void AppController::handleReachabilityChanged(const Notification &notification)
{
    if (!mainViewController_)
        return;
    QMutex &lock = mainViewController_->monitoredTargetsUpdateLock();
    // The handler does not wait for the lock. A notification that arrives while it is held is
    // logged and dropped, and the target's last status stays as it was, so the next one is
    // compared with that older value.
    if (!lock.tryLock()) {
        SystemLog::log(QStringLiteral("handleReachabilityChanged: couldn't grab monitoredTargetsUpdateLock"));
        return;
    }
    const auto release = qScopeGuard([&lock] { lock.unlock(); });
    auto *watcher = dynamic_cast<KTReachability *>(notification.object.data());
    if (!watcher || !watcher->monitoredTarget())
        return;
    // Only a target this controller runs (never one a reload dropped).
    std::shared_ptr<MonitoredTarget> target;
    for (const std::shared_ptr<MonitoredTarget> &candidate : monitoredTargets())
        if (candidate.get() == watcher->monitoredTarget()) {
            // The watcher's raw pointer was used for nothing but the comparison of addresses. From
            // here on the shared pointer is used, which keeps the target alive for the rest of the
            // method.
            target = candidate;
            break;
        }
    if (!target)
        return;
    const qint64 current = watcher->currentReachabilityStatus();
    // -1 stands for "no status yet". The first report becomes the starting value, so the
    // comparison below finds no change and logs nothing.
    if (target->lastReachabilityStatus() == -1)
        target->setLastReachabilityStatus(current);
    // A change seen by one target is logged to all bandwidth targets. Going from 0 to 2 logs state
    // 3, going from 2 to 0 logs state 8. A step between two values other than 0 also counts as a
    // change and logs state 3.
    if (current != target->lastReachabilityStatus())
        logBandwidthStateChangeToAllMonitoredTargets(current != 0 ? 3 : 8);
    if (target->isUpnp()) {
        // A UPnP target that became reachable starts a new search after 100 ms, and one that
        // became unreachable needs none. Targets of other kinds have their SNMP side reset in both
        // cases.
        if (current != 0) {
            QPointer<AppController> self(this);
            DispatchQueue::mainAsyncAfter(100, [self] {
                if (self)
                    if (UPnPController *upnp = self->upnpController_.load())
                        upnp->ssdpSearch();
            });
        }
    } else {
        target->resetSnmp();
    }
    mainViewController_->startRearrangeCollectionViewsTimer();
    // Stored last, because the comparison above needs the previous value.
    target->setLastReachabilityStatus(current);
}

void AppController::handleNetworkPathChanged()
{
    SystemLog::log(QStringLiteral("handleNetworkHasChanged"));
    QList<std::shared_ptr<ConnectionQuality>> monitors;
    for (const std::shared_ptr<MonitoredTarget> &target : monitoredTargets()) {
        auto quality = std::dynamic_pointer_cast<ConnectionQualityMonitoredTarget>(target);
        if (!quality)
            continue;
        // A target can have two monitors, and several targets can share one. Null entries and
        // repeats are left out, so each monitor is handed over once.
        for (const std::shared_ptr<ConnectionQuality> &monitor : {quality->connectionQuality(), quality->connectionQuality2()})
            if (monitor && !monitors.contains(monitor))
                monitors.append(monitor);
    }
    // The shared pointers in the list keep the monitors alive for the five seconds of delay, even
    // if a reload replaces their targets meanwhile. The block does not use this controller.
    DispatchQueue::mainAsyncAfter(5000, [monitors] { ConnectionQualityMonitoredTarget::processNetworkPathChanges(monitors); });
}

void AppController::handleFirstTimeSetupDidFinish(const Notification &notification)
{
    analytics_.sendEvent(QStringLiteral("Completed First Time Setup"));
    const bool success = notification.userInfo.value(AppKeys::Success).toBool();
    const bool launchSnmpEnabler = notification.userInfo.value(AppKeys::LaunchSnmpEnabler).toBool();
    const bool launchAssistant = notification.userInfo.value(AppKeys::LaunchConfigurationAssistant).toBool();
    // Read before the branch below sets the same preference. The popup and the reload belong to a
    // first setup; on an installation with saved preferences neither branch is taken.
    const bool fresh = Configuration::getInteger(Keys::HasSetPreferences) == 0;
    if (success && fresh) {
        Configuration::set(Keys::HasSetPreferences, true);
        Configuration::set(Keys::ConfigurationVersion, QStringLiteral("5.0.0"));
        showConfigStatePopup(true);
        reloadAllTargets();
    } else if (!success && fresh) {
        showConfigStatePopup(false);
    }
    // Both follow-up requests are looked at separately from success and from whether the
    // installation is fresh, so a cancelled setup can still lead to one of them.
    if (launchSnmpEnabler)
        monitorThisMac();
    if (launchAssistant)
        showConfigurationAssistant();
}

void AppController::showConfigStatePopup(bool success)
{
    // The popup points at the middle of the tray item when the desktop reports where that is.
    // Otherwise it goes near the upper right corner of the primary screen: an available area of
    // 1920 by 1080 at the origin has its right edge at 1919, which gives the point (1879, 12).
    QPoint anchor;
    if (statusItem_ && statusItem_->geometry().isValid())
        anchor = statusItem_->geometry().center();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        anchor = QPoint(screen->availableGeometry().right() - 40, screen->availableGeometry().top() + 12);
    // At most one popup is current, so an earlier one is closed before its pointer is replaced.
    if (configStatePopup_)
        configStatePopup_->close();
    configStatePopup_ = new ConfigStatePopup(success);
    QPointer<AppController> self(this);
    connect(configStatePopup_.data(), &ConfigStatePopup::clicked, this, [self] {
        if (self)
            self->hideConfigStatePopup();
    });
    configStatePopup_->showAt(anchor);
    QPointer<ConfigStatePopup> popup = configStatePopup_;
    QTimer::singleShot(10000, this, [self, popup] {
        // The timer compares the popup it was started for with the current one. A popup opened
        // eight seconds after the first would otherwise be closed by the first one's timer after
        // two seconds.
        if (self && popup && self->configStatePopup_ == popup)
            self->hideConfigStatePopup();
    });
}

ConfigStatePopup *AppController::configStatePopup() const { return configStatePopup_.data(); }

AboutController *AppController::aboutController() const { return aboutController_.data(); }

void AppController::hideConfigStatePopup()
{
    if (!configStatePopup_)
        return;
    // The member is cleared before the fade begins. From then on configStatePopup() reports none,
    // and a click during the fade finds nothing more to hide.
    QPointer<ConfigStatePopup> popup = configStatePopup_;
    configStatePopup_ = nullptr;
    popup->fadeOutAndClose();
}

void AppController::showConfigurationAssistant()
{
    // This is the polite request, so a pinned main window stays where it is.
    NotificationCenter::defaultCenter().post(AppKeys::HideAttachedWindowNotification, this);
    if (!AppServices::openConfigurationAssistant(this))
        SystemLog::log(QStringLiteral("Corvane: the configuration assistant is not part of this build"));
}

bool AppController::getSharedSnmpCommunityIsAvailable() const
{
    return snmpConfigurator_ && !snmpConfigurator_->readCommunityFromSharedDefaults().isEmpty();
}

void AppController::monitorThisMac() { openMonitorThisMac(false); }

void AppController::corvaneEnablerDidComplete() { openMonitorThisMac(true); }

void AppController::openMonitorThisMac(bool reuseOpenSheet)
{
    const QString community = snmpConfigurator_ ? snmpConfigurator_->readCommunityFromSharedDefaults() : QString();
    SnmpEnablerRequest request;
    // The two callers differ in this value alone: monitorThisMac asks for a new sheet, and
    // corvaneEnablerDidComplete goes on with one that may already be open.
    request.reuseOpenSheet = reuseOpenSheet;
    // Offers of other machines wait while this window is open.
    QPointer<AppController> self(this);
    request.ended = [self] {
        DispatchQueue::mainAsync([self] {
            if (self)
                self->showNextDeviceOffer();
        });
    };
    if (!community.isEmpty())
        request.configuration = Configuration::newConfigurationTargetFromSharedSnmpCommunity(community);
    analytics_.sendEvent(QStringLiteral("Starting Monitor This Mac"));
    // Without a community there is nothing to fill a new target with, so the enabler is started
    // and the request is not sent. corvaneEnablerDidComplete comes back to this method, which then
    // reads the community anew.
    if (community.isEmpty()) {
        installCorvaneEnabler();
        return;
    }
    if (!AppServices::openSnmpEnabler(request))
        SystemLog::log(QStringLiteral("Corvane: the \"Monitor this computer\" sheet is not part of this build"));
}

void AppController::installCorvaneEnabler()
{
    analytics_.sendEvent(QStringLiteral("Install Corvane Enabler"));
    // The web page is the second choice, opened when the enabler could not be started from here.
    // If the setting holds no usable address either, a log line is what remains.
    if (AppServices::startCorvaneEnabler())
        return;
    const QUrl page(Configuration::getString(AppKeys::EnablerInstallURL));
    if (page.isValid() && !page.isEmpty())
        QDesktopServices::openUrl(page);
    else
        SystemLog::log(QStringLiteral("Corvane: no enabler installation page is set (\"EnablerInstallURL\")"));
}

void AppController::menuClicked(MenuItem item)
{
    switch (item) {
    case MenuItem::Preferences:
        if (mainViewController_)
            mainViewController_->showPreferencesPanel(nullptr, -1);
        break;
    case MenuItem::About:
        showAboutPanel();
        break;
    case MenuItem::Help: {
        const QUrl support(Configuration::getString(AppKeys::SupportWebsiteURL));
        if (support.isValid() && !support.isEmpty())
            QDesktopServices::openUrl(support);
        else
            SystemLog::log(QStringLiteral("Corvane: no support web page is set (\"SupportWebsiteURL\")"));
        break;
    }
    }
}

void AppController::showAboutPanel()
{
    // The About dialog deletes itself when it is closed, so a later call creates a new one that
    // starts on the version text again. While it is open, calls raise the same dialog.
    if (!aboutController_)
        aboutController_ = new AboutController;
    aboutController_->show();
    aboutController_->raise();
    aboutController_->activateWindow();
}

void AppController::handleUsageMonitorInaccuracyWarning()
{
    // The warning can be raised repeatedly while the user is away. As long as one alert is open,
    // further ones are swallowed instead of piling up.
    if (usageWarningAlert_)
        return;
    auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Corvane"),
                                  QStringLiteral("Usage may be inaccurate."), QMessageBox::Ok, attachedWindow_.data());
    alert->setInformativeText(QStringLiteral(
        "It appears while Corvane was stopped, too much data was transferred to accurately calculate usage during that "
        "period.\n\nFor the most accurate results, your computer should be left switched on and awake."));
    auto *suppress = new QCheckBox(QStringLiteral("Do not show this message again"), alert);
    alert->setCheckBox(suppress);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // A window-modal alert needs a window to block. When the main window is not there the alert
    // has no parent and stands alone, without blocking anything.
    alert->setWindowModality(attachedWindow_ ? Qt::WindowModal : Qt::NonModal);
    connect(alert, &QMessageBox::finished, this, [suppress] {
        if (suppress->isChecked())
            Configuration::set(Keys::UsageMonitorRestartInaccuracyWarn, false);
    });
    usageWarningAlert_ = alert;
    alert->show();
}

void AppController::handleRunNetworkQualityTest()
{
    // Refusals and real results leave through the same notification, so whoever asked for the test
    // gets an answer in words in either case.
    const auto report = [](const QString &result) {
        NotificationCenter::defaultCenter().post(Keys::NetworkQualityTestDidFinishNotification, nullptr,
                                                 {{QStringLiteral("result"), result}});
    };
    if (!DashboardNetworkQualityTester::isConfigured())
        return report(DashboardNetworkQualityTester::notConfiguredHint());
    auto *dashboard = mainViewController_ ? dynamic_cast<DashboardViewController *>(mainViewController_->dashboardViewController())
                                          : nullptr;
    if (!dashboard)
        return report(QStringLiteral("The Internet dashboard is off: turn it on to run the test."));
    if (!Configuration::getBool(Keys::DashboardPeriodicNetworkQualityEnabled))
        return report(QStringLiteral("Turn on \u201cRun the network quality test periodically\u201d to run the test."));
    // The stored result and run time are cleared before the new run, so an earlier outcome is not
    // left standing as the current one.
    Configuration::set(Keys::DashboardPeriodicNetworkQualityResult, QVariant());
    Configuration::set(Keys::DashboardPeriodicNetworkQualityLastRunTime, QVariant());
    const QPointer<DashboardViewController> watched(dashboard);
    // The connection has to answer one single test. Its handle lives in a shared pointer because
    // the lambda needs it in order to disconnect itself, and it is assigned only when connect()
    // has returned.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(dashboard, &DashboardViewController::networkQualityTestFinished, this, [watched, connection, report] {
        QObject::disconnect(*connection);
        if (watched)
            report(watched->networkQualityResultText());
    });
    // The connection is already made at this point, so the end of a test that was running before
    // the request is reported as well, without starting a second one.
    if (dashboard->isNetworkQualityTestRunning())
        return; // the running test reports when it ends
    dashboard->runNetworkQualityTests();
}

void AppController::receiveSleepNote()
{
    SystemLog::log(QStringLiteral("Corvane: going to sleep"));
    // Bandwidth and quality targets use different numbers for the same event: going to sleep is 9
    // for the former and 4 for the latter, and waking is 10 and 3. The rows are logged before the
    // timers are stopped.
    logBandwidthStateChangeToAllMonitoredTargets(9);
    logConnectionQualityStateChangeToAllMonitoredTargets(4);
    if (mainViewController_)
        mainViewController_->stopAllTimers();
}

void AppController::receiveWakeNote()
{
    SystemLog::log(QStringLiteral("Corvane: woke up"));
    QPointer<AppController> self(this);
    UPnPController *upnp = upnpController_.load();
    // The delayed block compares the controller it was given with the current one, so nothing is
    // searched through a controller that has been replaced or removed in those 100 ms. The search
    // itself runs on the pool and does not hold up the main thread.
    DispatchQueue::mainAsyncAfter(100, [self, upnp] {
        if (!self || !upnp || self->upnpController_.load() != upnp)
            return;
        DispatchQueue::globalAsync([upnp] {
            SystemLog::log(QStringLiteral("Searching SSDP"));
            upnp->ssdpSearch();
        });
    });
    logBandwidthStateChangeToAllMonitoredTargets(10);
    logConnectionQualityStateChangeToAllMonitoredTargets(3);
    if (mainViewController_) {
        // The request to look for missed usage is made before the reset and before the timers run
        // again, so it is in place when the first refresh after waking comes.
        mainViewController_->checkForMissingUsageOnNextRefresh();
        mainViewController_->reset();
    }
    // The timers stopped in receiveSleepNote start again a little later than the reset. The
    // closing flag is tested when the block runs, so that a quit in the meantime does not set
    // polling going again.
    DispatchQueue::mainAsyncAfter(100, [self] {
        if (self && self->mainViewController_ && !self->applicationIsClosing_)
            self->mainViewController_->startAllTimers();
    });
}

void AppController::handleDarkModeChanged()
{
    QPointer<AppController> self(this);
    // The mode is read when the block runs and not when the change was announced. Several
    // announcements in quick succession therefore all end with the state that holds by then.
    DispatchQueue::mainAsyncAfter(100, [self] {
        if (!self)
            return;
        self->uiIsDarkMode_ = Configuration::queryDarkMode();
        AppControllerLink::setUiIsDarkMode(self->uiIsDarkMode_);
        // The palette after the flag: widgets that tint themselves on the palette's change read the new look.
        self->applyInterfaceMode();
        if (self->attachedWindow_) {
            self->attachedWindow_->setBackgroundColor(ViewPalette::toQColor(Configuration::windowBackgroundColor()));
            self->attachedWindow_->setBorderColor(ViewPalette::toQColor(Configuration::windowBorderColor()));
        }
        if (self->statusItem_)
            self->statusItem_->redraw();
        if (KTCollectionViewController *controller = self->mainViewController_) {
            controller->redrawAllTargets();
            if (UsageMonitorPanel *usage = controller->usageMonitorViewController())
                usage->refresh();
            controller->refreshAllHistoryWindows();
        }
    });
}

// This method is const and does not create the store. Until keyValueStore() has been called for
// the first time, the result is an empty map.
QVariantMap AppController::enabledDevices() const
{
    // The store is kept current: it re-reads on every change another program makes.
    return keyValueStore_ ? keyValueStore_->dictionary(Keys::EnabledDevices) : QVariantMap();
}

KeyValueStore *AppController::keyValueStore()
{
    // Created on first use. Callers may keep the returned pointer but do not own it, since the
    // store belongs to this controller.
    if (!keyValueStore_)
        keyValueStore_ = std::make_unique<KeyValueStore>();
    return keyValueStore_.get();
}

QString AppController::redactedDeviceRecord(const QVariant &record)
{
    // Communities never reach the log: only names, addresses and dates.
    auto one = [](const QVariantMap &map) {
        // The three fields are copied by name and everything else is left out, so a field added to
        // the records later stays out of the log until it is listed here.
        QStringList parts;
        for (const QString &key : {Keys::DeviceOfferDeviceName, Keys::DeviceOfferIpAddress, Keys::DeviceOfferLastUpdated})
            if (map.contains(key))
                parts << QStringLiteral("%1 = %2").arg(key, map.value(key).toString());
        return QStringLiteral("{") + parts.join(QStringLiteral("; ")) + QStringLiteral("}");
    };
    const QVariantMap map = record.toMap();
    // The argument may be one record or a map of records by name, and a key known from records
    // tells the two apart. The community key is part of the test so that a record holding nothing
    // else is still taken for a record; it then prints as {}.
    if (map.contains(Keys::DeviceOfferDeviceName) || map.contains(Keys::DeviceOfferIpAddress) ||
        map.contains(Keys::DeviceOfferSnmpCommunity))
        return one(map);
    QStringList entries;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        entries << QStringLiteral("%1 = %2").arg(it.key(), one(it.value().toMap()));
    return QStringLiteral("{") + entries.join(QStringLiteral(", ")) + QStringLiteral("}");
}

// ---------------------------------------------------------------- tray item

StatusItemSuperview *AppController::statusItemSuperView() const
{
    return statusItem_ ? statusItem_->statusItemSuperView() : nullptr;
}

void AppController::setStatusItemUsage(const QString &usageText, bool initialised, bool warning)
{
    StatusItemUsageView *usage = statusItemUsageView_;
    // There is no usage view when the settings switch it off or when no arranged target is the
    // usage monitor's. The figures are then dropped, and the next call after a rebuild fills the
    // new view.
    if (!usage)
        return;
    usage->setUsageText(usageText);
    usage->setIsInitialised(initialised);
    usage->setUsageWarning(warning);
    usage->setNeedsDisplay();
}

void AppController::setupStatusItem()
{
    QPointer<AppController> self(this);
    // The delay gathers requests that come close together. Each still runs its own build, but once
    // the first has rebuilt the row the others find nothing changed and return early.
    DispatchQueue::mainAsyncAfter(500, [self] {
        if (self && !self->terminated_)
            self->buildStatusItem();
    });
}

void AppController::buildStatusItem()
{
    const MonitoredTarget::TargetList arranged = TargetArrangement::menuBar(monitoredTargets());
    const bool usageSettings = Configuration::getBool(Keys::UsageMonitorShowInMenuBar)
                               && Configuration::getBool(Keys::UsageMonitorEnabled);
    bool withUsageView = false;
    for (const std::shared_ptr<MonitoredTarget> &target : arranged) {
        const std::shared_ptr<KTTotals> totals = target->totals();
        // Two things are needed for the usage view: both settings switched on, and at least one
        // arranged target that is the usage monitor's. The result is also remembered as one of the
        // signs that a rebuild is due.
        if (usageSettings && totals && totals->isUsageMonitorTarget())
            withUsageView = true;
    }

    // How the views look: their widths and graphs, the placeholder's colours.
    QStringList looks{Configuration::getBool(Keys::BlackAndWhiteMenuBarColors) ? QStringLiteral("bw")
                                                                                : QStringLiteral("colour")};
    for (const std::shared_ptr<MonitoredTarget> &target : arranged) {
        const ConfigurationTargetRef config = target->configuration();
        // Each target adds one string made of its width, graph switch and totals switch, for
        // example "60 1 0". Comparing the list of strings with the previous one shows a change in
        // a view's look even when the targets are the same objects.
        looks.append(QStringLiteral("%1 %2 %3")
                         .arg(StatusItemView::widthForTarget(*target))
                         .arg(StatusItemView::miniGraphEnabled(config.get()))
                         .arg(StatusItemView::totalsEnabled(config.get())));
    }

    // Rebuilt when the ordered targets, their views' look or the usage view
    // changed (or after a full reload), so the views always show the targets
    // being polled as they are set up.
    bool same = statusItem_ && !statusItemRebuildForced_ && withUsageView == previousStatusItemHadUsageView_
                && looks == previousStatusItemLooks_ && arranged.size() == previousStatusItemTargets_.size();
    // The earlier targets are held weakly, so this memory does not keep dropped targets alive, and
    // one that is gone locks to null and counts as different. The sizes were compared before,
    // which keeps the index within both lists.
    for (qsizetype i = 0; same && i < arranged.size(); ++i)
        same = previousStatusItemTargets_.at(i).lock() == arranged.at(i);
    if (same)
        return;
    // The new state is recorded before the views are made, so the next call is compared with what
    // this build shows. The force flag is used up here and holds for one rebuild.
    statusItemRebuildForced_ = false;
    previousStatusItemHadUsageView_ = withUsageView;
    previousStatusItemLooks_ = looks;
    previousStatusItemTargets_.clear();
    for (const std::shared_ptr<MonitoredTarget> &target : arranged)
        previousStatusItemTargets_.append(target);

    // The tray item itself is made once; later builds only refill its row. That way the icon does
    // not leave the tray and come back each time a target changes.
    if (!statusItem_) {
        QPointer<AppController> self(this);
        TrayStatusItem::Actions actions;
        actions.showMainWindow = [self] {
            if (self)
                self->showMainWindow();
        };
        actions.preferences = [self] {
            if (self)
                self->menuClicked(MenuItem::Preferences);
        };
        actions.about = [self] {
            if (self)
                self->menuClicked(MenuItem::About);
        };
        actions.quit = [self] {
            if (self)
                self->quit();
        };
        statusItem_ = new TrayStatusItem(std::move(actions), this);
        statusItem_->appearance()->setMonitor(appearanceMonitor_.get());
    }
    StatusItemSuperview *row = statusItem_->statusItemSuperView();
    // The old views are taken out before the new ones go in, because they may point at targets
    // that a reload has destroyed. The usage pointer is cleared along with them, so
    // setStatusItemUsage does not write to a removed view.
    row->removeAllStatusItemViews();
    statusItemUsageView_ = nullptr;

    for (const std::shared_ptr<MonitoredTarget> &target : arranged) {
        const std::shared_ptr<KTTotals> totals = target->totals();
        // The usage monitor's target gets the usage view first and then, like the others, an
        // ordinary view of its own. It can therefore appear twice in the row.
        if (totals && totals->isUsageMonitorTarget()) {
            if (usageSettings) {
                StatusItemUsageView *usage = row->addUsageMonitor();
                usage->setMonitoredTarget(target);
                statusItemUsageView_ = usage;
            }
        }
        row->addStatusItemForMonitoredTarget(target);
    }
    // An empty row would leave nothing to see or to click on, so a placeholder icon stands in
    // until there is a target to show.
    if (arranged.isEmpty()) {
        StatusItemPlaceholderView *placeholder = statusItem_->placeholderView();
        if (Configuration::getBool(Keys::BlackAndWhiteMenuBarColors))
            placeholder->setBwIcon();
        else
            placeholder->setColorIcon();
        row->addStatusItemView(placeholder);
    }
    row->layoutStatusItemViews();
    row->setAppController(this);
    statusItem_->show();
    SystemLog::log(QStringLiteral("Corvane: tray item built with %1 views").arg(row->statusItemViews().size()));
    // The new views show their targets' figures at once, not only after the next poll.
    if (mainViewController_)
        mainViewController_->redrawAllTargets();
}

// ---------------------------------------------------------------- main window

bool AppController::isMainWindowPinned() const
{
    // Without a tray the window counts as pinned whatever the user chose, because nothing could
    // bring it back once it was hidden.
    if (!hasTray_)
        return true;
    return mainViewController_ && mainViewController_->stayOpen();
}

void AppController::bringAppToFront()
{
    QPointer<AppController> self(this);
    // The window is looked at when the queued block runs, not when the call is made, as it may be
    // replaced or closed in between.
    DispatchQueue::mainAsync([self] {
        if (!self)
            return;
        // A pinned window closed from its title bar would otherwise stay out of reach.
        if (self->isMainWindowPinned() && (!self->attachedWindow_ || !self->attachedWindow_->isVisible())) {
            self->toggleAttachedWindowAtPoint(QPointF());
            return;
        }
        if (self->attachedWindow_) {
            self->attachedWindow_->raise();
            self->attachedWindow_->activateWindow();
        }
    });
}

void AppController::initAttachedWindow()
{
    if (!mainViewController_)
        return;
    // The override, when set, wins over asking the desktop. The answer is kept for the rest of the
    // run and decides about pinning, the taskbar entry and the forced hide.
    hasTray_ = hasTrayOverride_.value_or(TrayStatusItem::isAvailable());
    const bool pinned = !hasTray_ || Configuration::getBool(Keys::MainWindowIsPinned);
    if (!hasTray_)
        SystemLog::log(QStringLiteral("Corvane: the desktop has no system tray; the main window opens as a pinned "
                                      "window instead"));
    // Pinned for want of a tray is not the user's choice: not remembered.
    mainViewController_->setStayOpen(pinned, hasTray_);
    // A null point goes with a pinned window, which hangs from nothing. The bubble gets a
    // provisional place below the bar; when it is really opened, toggleAttachedWindowAtPoint
    // supplies the proper one.
    createAttachedWindow(pinned ? QPointF() : QPointF(0, StatusItemMemberView::StatusBarThickness));
    QPointer<KTCollectionViewController> controller(mainViewController_);
    mainViewController_->layoutViews([controller] {
        if (controller)
            controller->redrawAllTargets();
    });
    if (pinned) {
        attachedWindow_->show();
        attachedWindow_->raise();
        attachedWindow_->activateWindow();
    } else {
        // With a tray the window is made once so that its contents are laid out, and then dropped.
        // The first click on the tray finds no window and builds one at the place of that click.
        finalHideAttachedWindow();
    }
}

bool AppController::opensPinned() const
{
    // Any of three reasons is enough: there is no tray, no place is known for the bubble, or the
    // user's setting says so. The middle one is temporary and ends when finalHideAttachedWindow
    // takes the window down.
    return !hasTray_ || pinnedWithoutPlace_ || Configuration::getBool(Keys::MainWindowIsPinned);
}

void AppController::createAttachedWindow(const QPointF &point)
{
    // Without a view there is nothing to put into a window, and attachedWindow_ is left as it was.
    // Callers that go on to use it must test it.
    if (!mainViewController_ || !mainViewController_->view())
        return;
    const bool pinned = opensPinned();
    if (attachedWindow_) {
        // The pointer is cleared before the old window is hidden. Should hiding it report a lost
        // focus, hideAttachedWindow finds no window to close. deleteLater leaves the object in
        // place until the event loop runs again, in case one of its own handlers led here.
        AttachedWindow *old = attachedWindow_;
        attachedWindow_ = nullptr;
        old->hide();
        old->deleteLater();
    }
    auto *window = new AttachedWindow(mainViewController_->view(), point,
                                      pinned ? AttachedWindow::Side::Pinned : AttachedWindow::Side::Automatic, 3.0);
    // Stored before the set-up continues, because quantizeMainWindowWidth below works on
    // attachedWindow_ and not on the local pointer.
    attachedWindow_ = window;
    // Tray-only, the pinned window keeps out of the taskbar; without a tray
    // the taskbar is the only way back to it.
    window->setShowsInTaskbar(!trayOnly_ || !hasTray_);
    window->setBackgroundColor(ViewPalette::toQColor(Configuration::windowBackgroundColor()));
    window->setBorderColor(ViewPalette::toQColor(Configuration::windowBorderColor()));
    AttachedWindow::Delegate delegate;
    QPointer<AppController> self(this);
    // The callbacks go through a guarded pointer, as the window can still report an event while
    // this controller is being taken apart.
    delegate.windowDidResignKey = [self](AttachedWindow *w) {
        if (self)
            self->windowDidResignKey(w);
    };
    delegate.windowDidResize = [self](AttachedWindow *w) {
        if (self)
            self->windowDidResize(w);
    };
    delegate.windowWillClose = [self](AttachedWindow *w) {
        if (self)
            self->windowWillClose(w);
    };
    window->setDelegate(std::move(delegate));
    window->setFrameAutosaveName(QStringLiteral("MainWindow"));
    giveKeptSheetsTo(window);
    quantizeMainWindowWidth();
    // A new window, however it is shown, resizes by the grid's columns.
    mainViewController_->applyWindowResizeIncrements();
}

void AppController::toggleAttachedWindowAtPoint(const QPointF &givenPoint)
{
    if (!mainViewController_)
        return;
    // A request without a place (notifications, a second launch) hangs the
    // window where the last click on the tray did, else under the tray item
    // where the desktop says it is. With neither there is nothing for the
    // bubble's arrow to point at: the window opens pinned, for this time only.
    QPointF point = givenPoint;
    // The place is chosen in this order: the point given, the last point given, the tray item's
    // geometry. A QPointF is null when both coordinates are 0, so (0, 0) cannot be used as a real
    // place.
    if (!point.isNull()) {
        lastAnchorPoint_ = point;
    } else if (!lastAnchorPoint_.isNull()) {
        point = lastAnchorPoint_;
    } else if (const QRect tray = statusItem_ ? statusItem_->geometry() : QRect(); tray.isValid() && !tray.isEmpty()) {
        point = TrayStatusItem::anchorPoint(tray, QPointF());
    } else if (!attachedWindow_) {
        // Set only when a window is about to be created. A window that exists already keeps its
        // kind and is shown again as it is.
        pinnedWithoutPlace_ = true;
    }

    if (!attachedWindow_) {
        // Sheets of the window this one replaces come back on it and keep it open.
        const bool sheetsWaiting = !keptSheets_.isEmpty();
        // The heights of the collections are worked out before the window is made, so it starts
        // from figures that fit the present targets.
        mainViewController_->calculateCollectionViewHeights();
        createAttachedWindow(point);
        if (!attachedWindow_)
            return;
        mainViewController_->viewWillAppear();
        // The second argument is false because the user did not choose this pinning, so it is not
        // remembered as a setting.
        if (pinnedWithoutPlace_ || sheetsWaiting)
            mainViewController_->setStayOpen(true, false);
        QPointer<KTCollectionViewController> controller(mainViewController_);
        mainViewController_->layoutViews([controller] {
            if (controller)
                controller->redrawAllTargets();
        });
        attachedWindow_->show();
        attachedWindow_->raise();
        attachedWindow_->activateWindow();
        return;
    }
    // This is the closing half of the toggle. The window is closed but stays in attachedWindow_ as
    // far as this method is concerned, so a later call can show the same one again.
    if (attachedWindow_->isVisible()) {
        hideAttachedWindow();
        return;
    }
    // A window that is hidden but still exists is shown again where it was; the point worked out
    // above is not applied to it. Its graphs may be out of date, so they are redrawn 100 ms after
    // it appears.
    mainViewController_->viewWillAppear();
    if (pinnedWithoutPlace_)
        mainViewController_->setStayOpen(true, false);
    attachedWindow_->show();
    attachedWindow_->raise();
    attachedWindow_->activateWindow();
    QPointer<KTCollectionViewController> controller(mainViewController_);
    DispatchQueue::mainAsyncAfter(100, [controller] {
        if (controller)
            controller->redrawAllTargets();
    });
}

void AppController::hideAttachedWindow()
{
    if (attachedWindow_)
        attachedWindow_->close();
}

void AppController::finalHideAttachedWindow()
{
    if (!attachedWindow_)
        return;
    // The member is cleared before close(), so code that runs during the closing already sees that
    // there is no main window. The temporary pinning ends here too, and the next window is judged
    // afresh.
    AttachedWindow *window = attachedWindow_;
    attachedWindow_ = nullptr;
    pinnedWithoutPlace_ = false;
    // Must come before the window is closed and deleted, since its child dialogs would go with it.
    keepSheetsOf(window);
    window->close();
    window->deleteLater();
}

void AppController::keepSheetsOf(AttachedWindow *window)
{
    // A dialog's parent takes it along when it goes: out of the window first.
    for (QDialog *sheet : window->findChildren<QDialog *>(Qt::FindDirectChildrenOnly)) {
        // The visibility is noted first, because changing a widget's parent hides it.
        // giveKeptSheetsTo uses the note to decide what to show again.
        keptSheets_.append({sheet, sheet->isVisible()});
        // The flags are passed along because setParent without them would clear the window flags
        // and turn the dialog into a plain child widget.
        sheet->setParent(nullptr, sheet->windowFlags());
    }
}

void AppController::giveKeptSheetsTo(AttachedWindow *window)
{
    // The list is emptied in the same step as it is read, so a sheet is given to one window only,
    // and sheets kept later start a new list.
    const QList<KeptSheet> sheets = std::exchange(keptSheets_, {});
    for (const KeptSheet &kept : sheets) {
        // A sheet that was closed and deleted while no window was there reads as null and is
        // passed over.
        if (!kept.sheet)
            continue;
        // Shown before, or opened meanwhile without a window.
        const bool show = kept.shown || kept.sheet->isVisible();
        kept.sheet->setParent(window, kept.sheet->windowFlags());
        if (!show)
            continue;
        // Once the window it belongs to is up (it is shown right after it is made).
        QPointer<QWidget> sheet(kept.sheet);
        DispatchQueue::mainAsync([sheet] {
            if (sheet && !sheet->isVisible()) {
                sheet->show();
                sheet->raise();
                sheet->activateWindow();
            }
        });
    }
}

void AppController::quantizeMainWindowWidth()
{
    // The same rule as the tiles' grid: only "GraphLayout" 1 has columns.
    const bool grid = Configuration::getInteger(Keys::GraphLayout) == 1;
    const bool pinned = opensPinned();
    // Without a window the current width is taken as 0. The calculation still runs, but its result
    // is not applied.
    const double current = attachedWindow_ ? attachedWindow_->width() : 0.0;
    const double columnWidth = mainViewController_ ? double(mainViewController_->graphLayoutWidth()) : 0.0;
    const double width = AttachedWindowGeometry::quantizedMainWindowWidth(
        grid, current, columnWidth, double(KTCollectionViewController::defaultGraphLayoutWidth()),
        forceDoubleGridWidthResize_, pinned);
    // This way out leaves the request for double width standing, so it takes effect on the next
    // window that is created. It is used up once a window has been resized.
    if (!attachedWindow_) {
        SystemLog::log(QStringLiteral("attachedWindow is NIL"));
        return;
    }
    // Only the width is adjusted, rounded to whole pixels; the height stays what it is.
    attachedWindow_->setContentSize(QSize(qRound(width), attachedWindow_->height()));
    attachedWindow_->update();
    forceDoubleGridWidthResize_ = false;
}

void AppController::windowDidResignKey(AttachedWindow *)
{
    // A bubble goes away when the user turns to something else, while a pinned window stays open
    // until it is closed on purpose.
    if (isMainWindowPinned())
        return;
    SystemLog::log(QStringLiteral("Corvane: the main window lost the focus; hidden"));
    hideAttachedWindow();
    // The tray row was drawn pressed while its bubble was open, so it is released together with
    // the bubble.
    if (StatusItemSuperview *row = statusItemSuperView())
        row->unclick();
}

void AppController::windowDidResize(AttachedWindow *window)
{
    // Resizes of a hidden window, which happen while it is being set up, and resizes during
    // closing are ignored. The layout is then done by the code that shows the window.
    if (!mainViewController_ || !window || !window->isVisible() || applicationIsClosing_)
        return;
    mainViewController_->calculateCollectionViewHeights();
    mainViewController_->redrawAllTargets();
    // When the new heights call for a different window height, the redraw is repeated after the
    // layout is done, because the graphs drawn just above were drawn for the old size.
    if (mainViewController_->windowVerticalResizeNeeded()) {
        QPointer<KTCollectionViewController> controller(mainViewController_);
        mainViewController_->layoutViews([controller] {
            if (controller)
                controller->redrawAllTargets();
        });
    } else {
        mainViewController_->layoutViews();
    }
}

void AppController::verifyLocalSnmpConfiguration()
{
    // As long as the enabler has not run, no local SNMP set-up is to be expected, and there is
    // nothing to compare.
    if (!snmpConfigurator_ || !snmpConfigurator_->hasCorvaneEnablerRun())
        return;
    // Both findings are written to the log and nothing more. Start-up goes on, and the user is not
    // asked anything.
    if (!snmpConfigurator_->readConfiguredSnmpdProperties(false))
        SystemLog::log(QStringLiteral("Failed to read configured SNMP properties."));
    if (!snmpConfigurator_->snmpdConfigured())
        SystemLog::log(QStringLiteral("Corvane thinks snmpd is configured but it isn't"));
}

void AppController::handleICloudStoreDidChange()
{
    SystemLog::log(QStringLiteral("Key-Value Store Did Change"));
    QPointer<AppController> self(this);
    // Start-up and the store's change signal both lead here. Queuing the work lets start-up finish
    // its remaining steps before a device offer can appear.
    DispatchQueue::mainAsync([self] {
        if (!self)
            return;
        KeyValueStore *store = self->keyValueStore();
        // A failed synchronisation is logged and does not stop the check, which goes on with the
        // values the store has at hand.
        if (!store->synchronize())
            SystemLog::log(QStringLiteral("Error synchronising the key-value store."));
        const QVariantMap enabled = store->dictionary(Keys::EnabledDevices);
        const QVariantMap fresh = store->dictionary(Keys::NewDevices);
        SystemLog::log(QStringLiteral("new devices: %1").arg(redactedDeviceRecord(fresh)));
        SystemLog::log(QStringLiteral("enabled devices: %1").arg(redactedDeviceRecord(enabled)));
        // Entries are removed from this copy while the loops walk through the unchanged map, so
        // the iterators stay valid.
        QVariantMap working = fresh;
        const QString thisHost = QHostInfo::localHostName();
        const ConfigurationTargetList configurations = self->configurationTargets();
        QList<QVariantMap> offers;
        for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
            const QVariantMap record = it.value().toMap();
            SystemLog::log(QStringLiteral("checking new device: %1").arg(redactedDeviceRecord(record)));
            bool configured = false;
            for (const ConfigurationTargetRef &configuration : configurations)
                if (configuration && Configuration::isICloudEqualToConfigurationTarget(record, configuration)) {
                    SystemLog::log(QStringLiteral("Shared device is equal to one already configured: %1")
                                       .arg(configuration->stringValue(Keys::TargetDescription)));
                    configured = true;
                    break;
                }
            const bool thisMac = record.value(Keys::DeviceOfferDeviceName).toString() == thisHost;
            if (thisMac)
                SystemLog::log(QStringLiteral("Found a device that looks like this computer."));
            // Offers leave out two sorts of records: those that match a configured target and the
            // one whose name is this computer's own host name, which would otherwise be offered to
            // itself.
            if (!configured && !thisMac)
                offers.append(record);
        }
        const QDateTime cutOff = QDateTime::currentDateTime().addDays(-5);
        for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
            const QDateTime updated = it.value().toMap().value(Keys::DeviceOfferLastUpdated).toDateTime();
            // An entry without a readable time counts as stale. The limit itself is included, so
            // an entry exactly five days old is removed and one a minute younger stays.
            if (!updated.isValid() || updated <= cutOff) {
                SystemLog::log(QStringLiteral("Shared new device entry ('%1') is stale (%2), removing.")
                                   .arg(it.key(), cutOff.toString(Qt::ISODate)));
                working.remove(it.key());
            }
        }
        // Kept as a member because it is not written back at once: showNextDeviceOffer stores it
        // when an alert has been answered, with that answer worked in.
        self->newDevicesWorkingCopy_ = working;
        // An offer on screen or already waiting is not queued a second time.
        for (const QVariantMap &offer : std::as_const(offers)) {
            const QString name = offer.value(Keys::DeviceOfferDeviceName).toString();
            // Offers are told apart by device name. The one on screen has already left
            // pendingOffers_, so it needs a comparison of its own.
            bool queued = self->offerAlertShowing_ && name == self->offerShowing_;
            for (const QVariantMap &pending : std::as_const(self->pendingOffers_))
                queued = queued || pending.value(Keys::DeviceOfferDeviceName).toString() == name;
            if (!queued)
                self->pendingOffers_.append(offer);
        }
        self->showNextDeviceOffer();
        Configuration::set(AppKeys::ICloudLastRefreshTime, QDateTime::currentDateTime());
    });
}

void AppController::showNextDeviceOffer()
{
    // One offer at a time, each on the main queue after the one before.
    // While a "Monitor this Mac" window is open the offers wait for it to end.
    if (offerAlertShowing_ || offerEnablerOpen_ || pendingOffers_.isEmpty() || applicationIsClosing_ ||
        AppServices::snmpEnablerIsOpen())
        return;
    const QVariantMap record = pendingOffers_.takeFirst();
    const QString name = record.value(Keys::DeviceOfferDeviceName).toString();
    // Both members are set before the alert is shown. They hold back further offers and let the
    // store check recognise this device while the question is open.
    offerAlertShowing_ = true;
    offerShowing_ = name;
    auto *alert = new QMessageBox(QMessageBox::Information, QStringLiteral("Corvane"), QStringLiteral("Computer discovered"),
                                  QMessageBox::NoButton);
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(
        QStringLiteral("'%1' was detected and is ready to be monitored by Corvane.\n\nWould you like to configure it?")
            .arg(name));
    QPushButton *yes = alert->addButton(QStringLiteral("Yes"), QMessageBox::AcceptRole);
    alert->addButton(QStringLiteral("Not now"), QMessageBox::RejectRole);
    QPushButton *never = alert->addButton(QStringLiteral("Don't ask again"), QMessageBox::DestructiveRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, [this, alert, yes, never, record, name] {
        QAbstractButton *clicked = alert->clickedButton();
        if (clicked == yes && AppServices::snmpEnablerIsOpen()) {
            // Another "Monitor this Mac" window came up meanwhile: this offer
            // comes again when that one has ended.
            pendingOffers_.prepend(record);
        } else if (clicked == yes) {
            SnmpEnablerRequest request;
            // The record captured when the alert was made is used, so a change to the store while
            // the question was open does not alter what is configured.
            request.configuration = Configuration::newConfigurationTargetFromICloud(record);
            QPointer<AppController> owner(this);
            request.ended = [owner] {
                if (!owner)
                    return;
                // Cleared before the next offer is queued, since showNextDeviceOffer returns at
                // once while the flag is set.
                owner->offerEnablerOpen_ = false;
                DispatchQueue::mainAsync([owner] {
                    if (owner)
                        owner->showNextDeviceOffer();
                });
            };
            // Raised before the window is opened. If the request ends while openSnmpEnabler is
            // still running, the callback then clears a flag that is already set, and it is not
            // set again afterwards.
            offerEnablerOpen_ = true;
            if (!AppServices::openSnmpEnabler(request)) {
                // No window came up, so the flag is taken back by hand; otherwise the waiting
                // offers would be held up for the rest of the run.
                offerEnablerOpen_ = false;
                SystemLog::log(QStringLiteral("Corvane: the \"Monitor this computer\" sheet is not part of this build"));
            }
            // "Yes" and "Don't ask again" both take the device off the list. "Not now" leaves it
            // there, so the next check of the store can offer it once more.
            newDevicesWorkingCopy_.remove(name);
        } else if (clicked == never) {
            newDevicesWorkingCopy_.remove(name);
        }
        keyValueStore()->setValue(Keys::NewDevices, newDevicesWorkingCopy_);
        // The flags are reset before the next call is queued. Closing the alert in some other way
        // also ends here, so the queue moves on whatever the answer was.
        offerAlertShowing_ = false;
        offerShowing_.clear();
        QPointer<AppController> self(this);
        DispatchQueue::mainAsync([self] {
            if (self)
                self->showNextDeviceOffer();
        });
    });
    alert->show();
}

void AppController::showUpnpInitFailureAlert()
{
    // One alert at a time. Its pointer is set further down, just before the alert is shown.
    if (upnpFailureAlert_)
        return;
    auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Corvane"),
                                  QStringLiteral("UPnP auto-discovery (SSDP) could not be started."), QMessageBox::Ok,
                                  attachedWindow_.data());
    alert->setInformativeText(QStringLiteral(
        "Unfortunately we were unable to start the UPnP auto-discovery subsystem. The most likely reason is another "
        "UPnP-enabled application is running.\n\nApps such as the Sonos Controller, EyeTV and others can interfere "
        "with UPnP in Corvane.\n\nIf you use UPnP, try quitting these apps and then launch Corvane again. Otherwise "
        "you can safely ignore this message."));
    auto *suppress = new QCheckBox(QStringLiteral("Do not show this message again"), alert);
    alert->setCheckBox(suppress);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::NonModal);
    connect(alert, &QMessageBox::finished, this, [suppress] {
        if (suppress->isChecked())
            Configuration::set(Keys::SuppressUpnpInitFailureAlert, true);
    });
    upnpFailureAlert_ = alert;
    SystemLog::log(QStringLiteral("Corvane: UPnP auto-discovery (SSDP) could not be started"));
    alert->show();
}

void AppController::pollTickDidFinish()
{
    // Nothing is gathered for remote access while it is off; the first tick
    // after it starts publishes again.
    if (!webServer_ || !webServer_->started())
        return;
    // The figures are gathered at the moment of publishing, from a copy of the target list, so a
    // reload during the call does not change what is being sent.
    webServer_->publish(monitoredTargets(), usageMonitorFigures());
}

std::optional<UsageMonitorFigures> AppController::usageMonitorFigures() const
{
    // What the main window's usage monitor shows: nothing while it is off,
    // not shown, without a target, or its target is unreachable or hidden
    // (the strip is then left out of the window).
    if (!Configuration::getBool(Keys::UsageMonitorEnabled) || !mainViewController_
        || !mainViewController_->usageMonitorEnabled())
        return std::nullopt;
    // The panel fills in the figures and says whether there are any. An empty optional means
    // "nothing to show" and must not be read as usage of zero.
    const UsageMonitorPanel *panel = mainViewController_->usageMonitorViewController();
    UsageMonitorFigures figures;
    if (!panel || !panel->usageFigures(figures))
        return std::nullopt;
    return figures;
}

