/*
 * Fills the application's service tables with functions that build or open the concrete classes,
 * so their users need not know those classes. Target kinds come first, then the usage stores and
 * accounting, then the makers for windows, sheets and tiles; the kinds found are logged last. Most
 * entries are functions that run later, on demand, and look up the application controller at that
 * moment, so a controller need not exist while registering. They capture no local variables of
 * registerAll, which has long returned when they run.
 */
#include "TargetKinds.h"

#include "AppController.h"
#include "AppServices.h"
#include "ConfigurationAssistant.h"
#include "ConfigurationAssistantOpener.h"
#include "ConnectionQualityMonitoredTarget.h"
#include "CorvaneEnablerProgram.h"
#include "DashboardViewController.h"
#include "DefaultInternetEndpoints.h"
#include "FirstTimeSetupBridge.h"
#include "HistoryWindowServices.h"
#include "DispatchQueue.h"
#include "KTCollectionViewItem.h"
#include "KTMetadataStore.h"
#include "KTPlanUsageTriggers.h"
#include "KTUsageMonitorViewController.h"
#include "KTUsageTotals.h"
#include "LLManager.h"
#include "UsageAdjustWindowController.h"
#include "LocalAgentConfigurator.h"
#include "LocalInterface.h"
#include "LocalMonitoredTarget.h"
#include "MainWindowServices.h"
#include "MonitoredTargetFactory.h"
#include "PreferencesBridge.h"
#include "PreferencesServices.h"
#include "RemoteAccessBridge.h"
#include "SnmpEnablerWindowController.h"
#include "SnmpMonitoredTarget.h"
#include "SnmpSysInfo.h"
#include "UpnpDeviceDescription.h"
#include "SystemLog.h"
#include "TargetKeys.h"
#include "UPnPController.h"
#include "UpnpMonitoredTarget.h"
#include "UsageAccountingServices.h"
#include "UsageServices.h"
#include "VQUPnPDevice.h"

#include <QMessageBox>

// Each library registers its own kinds and makers; this is the one place
// the application calls them, before any target is built.
void TargetKinds::registerAll()
{
    LocalMonitoredTarget::registerKind();
    UpnpMonitoredTarget::registerKind();
    SnmpMonitoredTarget::registerKind();
    registerConnectionQualityTargetKind();
    // The history stores first: the accounting services hook the data log into them.
    registerUsageServices();
    registerUsageAccountingServices();
    // A history store that cannot open its file tells the user (once per kind of error).
    UsageServices::setErrorReporter([](const QString &domain, qint64 code, const QString &description,
                                       const QString &failureReason) {
        // Description and reason are filled in by one call, so a "%1" inside the description is
        // not taken for a placeholder.
        SystemLog::log(QStringLiteral("History store error (%1 %2): %3 %4").arg(domain).arg(code).arg(description,
                                                                                                   failureReason));
        // The box has no parent and nobody keeps its pointer, so it deletes itself on closing.
        // open() returns at once, so the reporter does not wait for the user. Widgets belong to
        // the main thread, so the reporter has to be called there.
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Corvane"), description, QMessageBox::Ok);
        box->setInformativeText(failureReason);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    // Makers like this one build a new object at each call and hand its ownership to the caller.
    AppServices::setMetadataMaker([] { return std::make_unique<KTMetadataStore>(); });
    AppServices::setRemoteServerMaker([] { return std::make_unique<RemoteAccessBridge>(); });
    registerTileServices();
    AppServices::setSnmpConfiguratorMaker([] { return std::make_unique<LocalAgentConfigurator>(); });
    // "Monitor this Mac": the sheet over a window, or a window of its own.
    AppServices::setSnmpEnablerOpener([](const SnmpEnablerRequest &request) {
        SnmpEnablerWindowController::present(request.configuration, request.sheetParent, request.ended,
                                          request.reuseOpenSheet);
    });
    // True only while a sheet exists and is visible; one that exists but is hidden counts as not
    // open.
    AppServices::setSnmpEnablerOpenCheck([] {
        const SnmpEnablerWindowController *sheet = SnmpEnablerWindowController::openSheet();
        return sheet && sheet->isVisible();
    });
    AppServices::setCorvaneEnablerStarter([] { return CorvaneEnablerProgram::start(); });
    ConfigurationAssistant::install();
    // The preferences' add, edit and duplicate run the assistant as a sheet;
    // their record is edited in place, so the dictionary read back is copied into it.
    PreferencesServices::setAssistantRunner([](QWidget *parent, const PreferencesServices::AssistantRequest &r,
                                               PreferencesServices::AssistantDone done) {
        ConfigurationAssistantRequest request;
        request.target = r.configuration;
        request.isNew = r.isNew;
        request.editSnmpInterfaceMode = r.editSnmpInterfaceMode;
        request.editLocalInterfaceMode = r.editLocalInterfaceMode;
        request.sheetParent = parent;
        // The completion keeps its own reference to the record, because it runs after this
        // function may have returned.
        const ConfigurationTargetRef record = r.configuration;
        request.completion = [record, done](bool finished, const ConfigurationTargetRef &result) {
            // The record is overwritten only by a finished run that returns a different object. If
            // the assistant returns the record itself, the changes are already in it and nothing
            // is copied. A run that did not finish leaves the record untouched.
            if (finished && record && result && result != record)
                record->replace(result->toMap());
            // The copy comes first, so the caller already finds the new values in its record when
            // it is told -1002; a run that did not finish reports -1001.
            if (done)
                done(finished ? -1002 : -1001);
        };
        // An assistant that could not be opened reports the same -1001 as an unfinished run, so
        // the caller has one case to handle. open stands first in the condition because it must
        // run even when no done function was given.
        if (!ConfigurationAssistantOpener::open(request) && done)
            done(-1001);
    });
    // History windows save the target list and skip it while the application quits.
    registerHistoryWindowMaker([] {
        KTHistoryWindowController::Host host;
        host.saveAllMonitoredTargets = [] {
            // The cast gives null when there is no controller or it is of another class; then
            // nothing is saved.
            if (auto *app = dynamic_cast<AppController *>(AppControllerInterface::current()))
                app->saveAllMonitoredTargets();
        };
        host.applicationIsClosing = [] {
            auto *app = dynamic_cast<AppController *>(AppControllerInterface::current());
            // No controller counts as closing, so during late shutdown a history window does not
            // take the application for running.
            return !app || app->applicationIsClosing();
        };
        return host;
    });
    AppServices::setFirstTimeSetupMaker([] { return std::make_unique<FirstTimeSetupBridge>(); });
    MainWindowServices::setPreferencesMaker([] { return PreferencesBridge::makePreferences(); });
    // The quota type comes from the caller at each call and goes straight to the new controller.
    MainWindowServices::setUsageMonitorMaker(
        [](int quotaType) { return std::make_unique<KTUsageMonitorViewController>(quotaType); });
    // The preferences' usage correction works on the Internet gateway target.
    PreferencesServices::setUsageAdjustRunner([](QWidget *parent) {
        auto *app = dynamic_cast<AppController *>(AppControllerInterface::current());
        const std::shared_ptr<MonitoredTarget> target = app ? app->getInternetGatewayMonitoredTarget() : nullptr;
        // The target is checked before the sheet is made: without a controller or a gateway target
        // the request ends with no window.
        if (!target)
            return;
        auto *sheet = new UsageAdjustWindowController(parent);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // The target is set before the sheet opens, so the sheet never appears without one.
        sheet->setMonitoredTarget(target);
        sheet->open();
    });
    // The reader stands first and the writer second; both ask LLManager at each call, so no copy
    // of the setting is kept here.
    PreferencesServices::setLaunchAtLogin({[] { return LLManager::isLaunchAtLoginEnabled(); },
                                           [](bool enabled) { LLManager::setLaunchAtLoginEnabled(enabled); }});
    // A usage trigger's script that failed tells the user (the alert runs on the main queue).
    KTPlanUsageTriggers::setAlertPresenter([](const QString &message, const QString &informativeText) {
        // The strings are captured by value because the block runs later, when the caller's
        // references may no longer be valid. Log entry and box are both made on the main queue,
        // where widgets may be created.
        DispatchQueue::mainAsync([message, informativeText] {
            SystemLog::log(QStringLiteral("Usage trigger alert: %1 %2").arg(message, informativeText));
            auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Corvane"), message, QMessageBox::Ok);
            box->setObjectName(QStringLiteral("UsageTriggerAlert"));
            // The message is shown as it is; without this, Qt could take text that looks like
            // markup for rich text.
            box->setTextFormat(Qt::PlainText);
            box->setInformativeText(informativeText);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        });
    });
    // The Internet dashboard at the top of the main window, and its target makers for the preferences.
    DashboardViewController::install();
    // The makers are collected in a local structure and moved in as one set. It must be complete
    // before the move and is not used after it.
    PreferencesServices::DashboardTargetMakers dashboardMakers;
    dashboardMakers.createLocalInterfaceMonitor = &DashboardViewController::createLocalInterfaceMonitor;
    dashboardMakers.createLocalNetworkLatencyMonitor = &DashboardViewController::createLocalNetworkLatencyMonitor;
    dashboardMakers.createIspLatencyMonitor = &DashboardViewController::createIspLatencyMonitor;
    dashboardMakers.createInternetLatencyMonitor = &DashboardViewController::createInternetLatencyMonitor;
    dashboardMakers.updateInternetLatencyMonitor = &DashboardViewController::updateInternetLatencyMonitor;
    // The names are asked for at each call, not stored while registering.
    dashboardMakers.endpointNames = [] { return DefaultInternetEndpoints::names(); };
    PreferencesServices::setDashboardTargetMakers(std::move(dashboardMakers));

    // Asked of the factory after all registrations, so the log shows what can really be built, or
    // "none".
    const QStringList kinds = registeredKinds();
    SystemLog::log(QStringLiteral("Corvane: target kinds available: %1")
                       .arg(kinds.isEmpty() ? QStringLiteral("none") : kinds.join(QStringLiteral(", "))));
}

// The main window's tiles, and what they show that only the kinds know.
void TargetKinds::registerTileServices()
{
    MainWindowServices::setTileMaker([](const std::shared_ptr<MonitoredTarget> &target, bool detailed) {
        return std::make_unique<KTCollectionViewItem>(target, detailed);
    });
    // Only the branch that matches the target's class fills in its names; the other fields keep
    // their defaults, as does any name whose source object does not exist yet. The totals are read
    // for every kind.
    MainWindowServices::setTileFactsSource([](const MonitoredTarget &target) {
        MainWindowServices::TileFacts facts;
        if (const auto *upnp = dynamic_cast<const UpnpMonitoredTarget *>(&target)) {
            if (const std::shared_ptr<VQUPnPDevice> device = upnp->upnpDevice())
                if (const std::shared_ptr<UpnpDeviceDescription> description = device->controlPointDevice())
                    facts.upnpFriendlyName = description->friendlyName();
        } else if (const auto *snmp = dynamic_cast<const SnmpMonitoredTarget *>(&target)) {
            if (const std::shared_ptr<SnmpSysInfo> sysInfo = snmp->snmpSysInfo())
                facts.snmpInterfaceName = sysInfo->interfaceName();
        } else if (const auto *local = dynamic_cast<const LocalMonitoredTarget *>(&target)) {
            if (const std::shared_ptr<LocalInterface> interface = local->localInterface()) {
                facts.localInterfaceName = interface->interfaceName();
                // The name is optional: it must be present before it is dereferenced, and an empty
                // one is not looked up, so the friendly name stays unset.
                if (facts.localInterfaceName && !facts.localInterfaceName->isEmpty())
                    facts.localFriendlyName = LocalInterface::getFriendlyNameForInterface(*facts.localInterfaceName);
            }
        }
        if (const std::shared_ptr<KTUsageTotals> totals = KTUsageTotals::from(target.totals())) {
            // The counts become doubles, which hold whole numbers exactly up to 2^53 bytes.
            facts.totalInBytes = double(totals->totalInBytes());
            facts.totalOutBytes = double(totals->totalOutBytes());
        }
        return facts;
    });
    // The device-information tick leaves an SNMP target alone until its
    // device-information poller has been set up from its configuration.
    MainWindowServices::setSnmpSysInfoCheck([](const MonitoredTarget &target, QString &sysDesc) {
        const auto *snmp = dynamic_cast<const SnmpMonitoredTarget *>(&target);
        const std::shared_ptr<SnmpSysInfo> sysInfo = snmp ? snmp->snmpSysInfo() : nullptr;
        // On true the caller's sysDesc is left alone. On false it is always written: with the
        // description if there is one, otherwise with an empty string, which is also the answer
        // for a target that is not SNMP.
        if (sysInfo && sysInfo->hasBeenInitted())
            return true;
        sysDesc = sysInfo ? sysInfo->sysDesc().value_or(QString()) : QString();
        return false;
    });
    MainWindowServices::setTotalsReset([](MonitoredTarget &target) {
        // A target without usage totals is left as it is.
        if (const std::shared_ptr<KTUsageTotals> totals = KTUsageTotals::from(target.totals()))
            totals->resetTotals();
    });
}

QStringList TargetKinds::registeredKinds()
{
    QStringList kinds;
    // The result follows this fixed order, not the order of registration: with only local and UPnP
    // registered it is UPnP, local. A kind that is not listed here is not reported, even if the
    // factory knows it.
    for (const QString &type :
         {TargetKeys::TypeSnmp, TargetKeys::TypeUpnp, TargetKeys::TypeLocal, TargetKeys::TypeConnectionQuality})
        if (MonitoredTargetFactory::isRegistered(type))
            kinds << type;
    return kinds;
}
