#include "AppController.h"

#include "AppControllerLink.h"
#include "AppKeys.h"
#include "AppServices.h"
#include "AttachedWindow.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DispatchQueue.h"
#include "FirstTimeSetupWindow.h"
#include "KTCollectionViewController.h"
#include "KTMetadataController.h"
#include "LocalSnmpConfigurator.h"
#include "MonitoredTargetFactory.h"
#include "NetworkPathMonitorController.h"
#include "NotificationCenter.h"
#include "RemoteAccessServer.h"
#include "SystemLog.h"
#include "TargetArrangement.h"
#include "TrayStatusItem.h"
#include "UPnPController.h"
#include "UpnpTargetAssociation.h"
#include "UsageKeys.h"
#include "UsageServices.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QUuid>

namespace {
const QString FirstTimeSetupEvent = QStringLiteral("Starting First Time Setup");

QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2e), base(0x1e, 0x1e, 0x20), text(0xe8, 0xe8, 0xea);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x3b, 0x82, 0xf6));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x84));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x84));
    return p;
}
} // namespace

AppController::AppController() : QObject(nullptr)
{
    AppControllerInterface::setCurrent(this);
    snmpConfigurator_ = AppServices::makeSnmpConfigurator();
}

AppController::~AppController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    if (UPnPController *upnp = upnpController_.load())
        upnp->setAppController(nullptr);
    networkPathMonitor_.reset();
    delete statusItem_.data();
    delete attachedWindow_.data();
    delete mainViewController_.data();
    {
        QMutexLocker locker(&targetsMutex_);
        for (const std::shared_ptr<MonitoredTarget> &target : std::as_const(monitoredTargets_))
            target->setAppController(nullptr);
        monitoredTargets_.clear();
    }
    AppControllerInterface::setCurrent(nullptr);
}

// ---------------------------------------------------------------- launch

void AppController::applicationWillFinishLaunching()
{
    trayOnly_ = Configuration::getInteger(Keys::ShowIconInDock) != 1;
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
    if (monitoringStarted_)
        return;
    monitoringStarted_ = true;
    DispatchQueue::setWorkerCount(int(Configuration::getInteger(Keys::PollWorkerThreads)));
    SystemLog::setDebugEnabled(Configuration::getBool(Keys::DebugLogging));

    // 1.
    SystemLog::log(QStringLiteral("Starting Corvane (Mac AppStore)"));
    analytics_.sendEvent(QStringLiteral("App starting"));

    // 2 and 17: the UPnP controller, then the first-time-setup and discovery
    // check, one after the other on a background queue.
    QPointer<AppController> self(this);
    DispatchQueue::globalAsync([self] {
        UPnPController *upnp = AppServices::fetchUpnpController();
        DispatchQueue::mainSync([self, upnp] {
            if (!self)
                return;
            self->setUpnpController(upnp);
            SystemLog::log(upnp ? QStringLiteral("Corvane: UPnP controller ready (SSDP status %1)").arg(upnp->ssdpStatus())
                                : QStringLiteral("Corvane: no UPnP controller"));
        });
        bool noTargets = false;
        DispatchQueue::mainSync([self, &noTargets] { noTargets = self && self->monitoredTargets().isEmpty(); });
        if (Configuration::getInteger(Keys::HasSetPreferences) != 1 && noTargets) {
            DispatchQueue::mainAsync([self] {
                if (self)
                    self->firstTimeSetup();
            });
        }
        if (upnp && upnp->ssdpStatus() == 0 && !Configuration::getBool(Keys::SuppressUpnpInitFailureAlert)) {
            DispatchQueue::mainAsync([self] {
                if (self)
                    self->showUpnpInitFailureAlert();
            });
        }
    });

    // 3 was settled before launching completed (applicationWillFinishLaunching).
    // 4, 5.
    uiIsDarkMode_ = Configuration::queryDarkMode();
    AppControllerLink::setUiIsDarkMode(uiIsDarkMode_);
    applyInterfaceMode();

    // 6.
    metadataController_ = AppServices::makeMetadataController();
    SystemLog::log(QStringLiteral("Corvane: metadata store created"));

    // 7, 8.
    const ConfigurationTargetList configurations = Configuration::getConfigurationTargets(1);
    {
        QMutexLocker locker(&targetsMutex_);
        configurationTargets_ = configurations;
    }
    SystemLog::log(QStringLiteral("Corvane: read %1 target configurations").arg(configurations.size()));
    setMonitoredTargets(buildTargets(configurations));
    SystemLog::log(QStringLiteral("Corvane: built %1 monitored targets").arg(monitoredTargets().size()));

    // 9, 10.
    logBandwidthStateChangeToAllMonitoredTargets(1);
    logConnectionQualityStateChangeToAllMonitoredTargets(1);
    SystemLog::log(QStringLiteral("Corvane: state 1 (started) logged to every target"));
    metadataController_->cleanupWithConfigurationTargets(configurations);
    SystemLog::log(QStringLiteral("Corvane: metadata of removed targets dropped"));

    // 11.
    mainViewController_ = new KTCollectionViewController(this);
    mainViewController_->setAppController(this);
    mainViewController_->loadView();
    SystemLog::log(QStringLiteral("Corvane: main window loaded, timers started"));

    // 12, 13.
    initAttachedWindow();
    SystemLog::log(QStringLiteral("Corvane: main window prepared"));
    setupPostLaunchNotificationHandlers();
    SystemLog::log(QStringLiteral("Corvane: notification handlers registered"));

    // 14, 15.
    setupStatusItem();
    SystemLog::log(QStringLiteral("Corvane: tray item scheduled"));

    // 16.
    if (Configuration::getString(Keys::InstanceId).isEmpty()) {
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
}

MonitoredTarget::TargetList AppController::buildTargets(const ConfigurationTargetList &configurations)
{
    const MonitoredTarget::TargetList built = MonitoredTargetFactory::initialiseMonitoredTargets(configurations, this);
    if (built.size() != configurations.size()) {
        // Name the configurations whose kind this build cannot monitor.
        QSet<const ConfigurationTarget *> used;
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
    const qint64 mode = Configuration::getInteger(Keys::InterfaceMode);
    if (mode != 1 && mode != 2)
        return; // follow the desktop
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(mode == 2 ? darkPalette() : QApplication::style()->standardPalette());
}

void AppController::applicationWillTerminate()
{
    if (terminated_)
        return;
    terminated_ = true;
    NotificationCenter::defaultCenter().removeObserver(this);
    // Every history store writes its running buckets before the program ends.
    UsageServices::setApplicationIsClosing(true);
    NotificationCenter::defaultCenter().post(UsageKeys::ApplicationWillTerminateNotification);
    if (statusItem_)
        statusItem_->remove();
    const MonitoredTarget::TargetList targets = monitoredTargets();
    for (const std::shared_ptr<MonitoredTarget> &target : targets) {
        if (target->isConnectionQualityTarget())
            target->logConnectionQualityStateChange(2);
        else
            target->logBandwidthStateChange(2);
    }
    // The state rows are written on the main queue: let them run now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    SystemLog::log(QStringLiteral("Corvane: state 2 (stopped) logged to %1 targets").arg(targets.size()));
    if (metadataController_)
        metadataController_->write();
    SystemLog::log(QStringLiteral("Corvane: metadata written"));
}

// ---------------------------------------------------------------- shared objects

MonitoredTarget::TargetList AppController::monitoredTargets() const
{
    QMutexLocker locker(&targetsMutex_);
    return monitoredTargets_;
}

void AppController::setMonitoredTargets(const MonitoredTarget::TargetList &targets)
{
    QMutexLocker locker(&targetsMutex_);
    monitoredTargets_ = targets;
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
    auto *upnp = dynamic_cast<UPnPController *>(controller);
    upnpController_.store(upnp);
    if (upnp)
        upnp->setAppController(this);
}

QList<std::shared_ptr<UpnpTargetAssociation>> AppController::upnpTargets() const
{
    QList<std::shared_ptr<UpnpTargetAssociation>> list;
    for (const std::shared_ptr<MonitoredTarget> &target : monitoredTargets())
        if (std::shared_ptr<UpnpTargetAssociation> association = std::dynamic_pointer_cast<UpnpTargetAssociation>(target))
            list.append(std::move(association));
    return list;
}

// ---------------------------------------------------------------- lookups and saving

std::shared_ptr<MonitoredTarget> AppController::monitoredTargetForUuid(const QString &uuid) const
{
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
    return monitoredTargetForUuid(Configuration::getString(Keys::InternetGatewayTargetUuid));
}

void AppController::saveAllMonitoredTargets() { writeOrderedMonitoredTargetsToSharedDefaults(monitoredTargets()); }

void AppController::writeOrderedMonitoredTargetsToSharedDefaults(const MonitoredTarget::TargetList &targets)
{
    ConfigurationTargetList configurations;
    for (const std::shared_ptr<MonitoredTarget> &target : targets)
        if (target && target->configuration())
            configurations.append(target->configuration());
    QMutexLocker locker(&saveLock_);
    Configuration::writeConfigurationTargetsToSharedUserDefaults(configurations);
}

void AppController::writeConfigurationTargetsToSharedDefaults()
{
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
    if (mainViewController_)
        mainViewController_->quit();
    else
        terminate();
}

void AppController::terminate()
{
    applicationWillTerminate();
    if (eventLoopExit_)
        eventLoopExit_();
    else
        QCoreApplication::exit(0);
}

void AppController::firstTimeSetup()
{
    analytics_.sendEvent(FirstTimeSetupEvent);
    if (!firstTimeSetupWindowController_)
        firstTimeSetupWindowController_ = AppServices::makeFirstTimeSetup();
    if (!firstTimeSetupWindowController_) {
        SystemLog::log(QStringLiteral("Corvane: the first-time setup is not part of this build; showing the main window"));
        showMainWindow();
        return;
    }
    firstTimeSetupWindowController_->resetPageIndex();
    firstTimeSetupWindowController_->showWindow();
}

void AppController::showMainWindow()
{
    if (!attachedWindow_)
        return;
    if (mainViewController_)
        mainViewController_->viewWillAppear();
    attachedWindow_->present();
}

void AppController::toggleMainWindow()
{
    if (!attachedWindow_)
        return;
    if (attachedWindow_->isVisible())
        attachedWindow_->hide();
    else
        showMainWindow();
}

void AppController::reloadAllTargets()
{
    if (!mainViewController_)
        return;
    QPointer<AppController> self(this);
    mainViewController_->performConfigurationReload([self] {
        if (!self)
            return;
        const ConfigurationTargetList configurations = Configuration::getConfigurationTargets(0);
        const MonitoredTarget::TargetList old = self->monitoredTargets();
        const MonitoredTarget::TargetList rebuilt = self->buildTargets(configurations);
        {
            QMutexLocker locker(&self->targetsMutex_);
            self->configurationTargets_ = configurations;
            self->monitoredTargets_ = rebuilt;
        }
        for (const std::shared_ptr<MonitoredTarget> &target : old)
            target->destroy();
        if (UPnPController *upnp = self->upnpController_.load())
            upnp->refreshMonitoredTargetAssociations();
        SystemLog::log(QStringLiteral("Corvane: configuration reloaded: %1 monitored targets").arg(rebuilt.size()));
        // After the reload has released its locks and restarted the timers.
        DispatchQueue::mainAsync([self] {
            if (!self || !self->mainViewController_)
                return;
            KTCollectionViewController *controller = self->mainViewController_;
            controller->layoutViews([controller] { controller->redrawAllTargets(); });
            self->setupStatusItem();
        });
    });
}

void AppController::handlePreferencesChangedNotification(const Notification &notification)
{
    const bool soft = notification.userInfo.value(AppKeys::SoftReload).toLongLong() == 1;
    Configuration::set(Keys::HasSetPreferences, true);
    if (soft) {
        const ConfigurationTargetList configurations = Configuration::getConfigurationTargets(0);
        const MonitoredTarget::TargetList targets = monitoredTargets();
        // A soft reload needs one configuration per target, in order; anything else rebuilds.
        if (configurations.size() == targets.size()) {
            {
                QMutexLocker locker(&targetsMutex_);
                configurationTargets_ = configurations;
            }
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
        if (attachedWindow_ && !(mainViewController_ && mainViewController_->stayOpen() && !applicationIsClosing_))
            attachedWindow_->hide();
    });
    center.addObserver(AppKeys::ShowAttachedWindowNotification, this, [this](const Notification &) { showMainWindow(); });
}

void AppController::initAttachedWindow()
{
    if (attachedWindow_ || !mainViewController_)
        return;
    attachedWindow_ = new AttachedWindow(mainViewController_->view(), trayOnly_);
    mainViewController_->layoutViews();
    // Without a tray (or as an ordinary application, or pinned) the window
    // is the way in: show it at once.
    if (!TrayStatusItem::isAvailable() || !trayOnly_ || Configuration::getBool(Keys::MainWindowIsPinned)) {
        if (!TrayStatusItem::isAvailable())
            SystemLog::log(QStringLiteral("Corvane: the desktop has no system tray; showing the main window"));
        showMainWindow();
    }
}

void AppController::setupStatusItem()
{
    QPointer<AppController> self(this);
    DispatchQueue::mainAsyncAfter(500, [self] {
        if (!self || self->terminated_)
            return;
        if (!self->statusItem_) {
            TrayStatusItem::Actions actions;
            actions.toggleMainWindow = [self] {
                if (self)
                    self->toggleMainWindow();
            };
            actions.showMainWindow = [self] {
                if (self)
                    self->showMainWindow();
            };
            actions.quit = [self] {
                if (self)
                    self->quit();
            };
            self->statusItem_ = new TrayStatusItem(std::move(actions), self.data());
        }
        self->statusItem_->rebuild(TargetArrangement::menuBar(self->monitoredTargets()));
    });
}

void AppController::verifyLocalSnmpConfiguration()
{
    if (!snmpConfigurator_ || !snmpConfigurator_->hasCorvaneEnablerRun())
        return;
    if (!snmpConfigurator_->readConfiguredSnmpdProperties(false))
        SystemLog::log(QStringLiteral("Failed to read configured SNMP properties."));
    if (!snmpConfigurator_->snmpdConfigured())
        SystemLog::log(QStringLiteral("Corvane thinks snmpd is configured but it isn't"));
}

void AppController::handleICloudStoreDidChange()
{
    // There is no shared key-value store between machines on this platform:
    // no device offers to examine.
}

void AppController::showUpnpInitFailureAlert()
{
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
    webServer_->publish(monitoredTargets(), Configuration::getBool(Keys::UsageMonitorEnabled)
                                                ? getInternetGatewayMonitoredTarget()
                                                : std::shared_ptr<MonitoredTarget>());
}
