/*
 * Passes what the preferences window asks for on to the application controller and the objects
 * reached through it. The controller is held in a QPointer, which turns null when the controller
 * is destroyed, so each call tests it first: queries then answer with an empty value and commands
 * do nothing. Reading the agent's state runs on a worker and reports back on the main thread, and
 * the closing of the window is put off to a later turn of the main queue.
 */
#include "PreferencesBridge.h"

#include "AppController.h"
#include "DispatchQueue.h"
#include "HttpServer.h"
#include "PreferenceController.h"
#include "RemoteAccessBridge.h"
#include "SnmpConfigurator.h"
#include "UsageMonitorPanel.h"
#include "VQWebServer.h"

PreferencesBridge::PreferencesBridge(AppController *app)
    : app_(app)
{
}

std::unique_ptr<PreferencesPanel> PreferencesBridge::makePreferences()
{
    // The cast gives null when there is no current controller or it is of another type; the panel
    // is still made, and its bridge answers with empty values.
    auto *app = dynamic_cast<AppController *>(AppControllerInterface::current());
    return std::make_unique<PreferenceController>(std::make_shared<PreferencesBridge>(app));
}

MonitoredTarget::TargetList PreferencesBridge::monitoredTargets() const
{
    return app_ ? app_->monitoredTargets() : MonitoredTarget::TargetList();
}

std::shared_ptr<MonitoredTarget> PreferencesBridge::monitoredTargetForUuid(const QString &uuid) const
{
    return app_ ? app_->monitoredTargetForUuid(uuid) : nullptr;
}

std::shared_ptr<MonitoredTarget> PreferencesBridge::getInternetGatewayMonitoredTarget() const
{
    return app_ ? app_->getInternetGatewayMonitoredTarget() : nullptr;
}

std::shared_ptr<MonitoredTarget> PreferencesBridge::usageMonitorTarget() const
{
    // The target shown in the main window's usage monitor comes first. The internet gateway's
    // target stands in when the controller, the main window, the panel or the panel's target is
    // absent.
    KTCollectionViewController *main = app_ ? app_->mainViewController() : nullptr;
    if (UsageMonitorPanel *panel = main ? main->usageMonitorViewController() : nullptr)
        if (std::shared_ptr<MonitoredTarget> target = panel->monitoredTarget())
            return target;
    return getInternetGatewayMonitoredTarget();
}

KTMetadataController *PreferencesBridge::metadataController() const
{
    return app_ ? app_->metadataController() : nullptr;
}

void PreferencesBridge::startWebServer()
{
    if (RemoteAccessServer *server = app_ ? app_->webServer() : nullptr)
        server->start();
}

void PreferencesBridge::stopWebServer()
{
    if (RemoteAccessServer *server = app_ ? app_->webServer() : nullptr)
        server->stop();
}

bool PreferencesBridge::webServerStarted() const
{
    RemoteAccessServer *server = app_ ? app_->webServer() : nullptr;
    return server && server->started();
}

QString PreferencesBridge::webServerErrorString() const
{
    RemoteAccessServer *server = app_ ? app_->webServer() : nullptr;
    return server ? server->errorString() : QString();
}

std::optional<QUrl> PreferencesBridge::webServerUrl() const
{
    // Just a RemoteAccessBridge gives access to the web server behind it, so another kind of
    // server yields no URL, as does a null one.
    auto *bridge = dynamic_cast<RemoteAccessBridge *>(app_ ? app_->webServer() : nullptr);
    if (!bridge)
        return std::nullopt;
    return bridge->server().webServer().serverURL();
}

void PreferencesBridge::quantizeMainWindowWidth()
{
    if (KTCollectionViewController *main = app_ ? app_->mainViewController() : nullptr)
        main->layoutViews();
}

void PreferencesBridge::closeHistoryWindow(const std::shared_ptr<MonitoredTarget> &target)
{
    if (KTCollectionViewController *main = app_ ? app_->mainViewController() : nullptr)
        main->closeHistoryWindow(target.get());
}

void PreferencesBridge::monitorThisMac()
{
    if (app_)
        app_->monitorThisMac();
}

void PreferencesBridge::readLocalAgentState(LocalAgentStateHandler done)
{
    // The settings are read here; the drop-in, the process list and (for a
    // drop-in the user may not read) the keychain on a worker.
    SnmpConfigurator::Environment environment = SnmpConfigurator::systemEnvironment();
    // The lambda is mutable so that the captured environment can be moved on into the
    // configurator. It captures no this, so the bridge may go away while the worker runs.
    DispatchQueue::globalAsync([environment = std::move(environment), done = std::move(done)]() mutable {
        const SnmpConfigurator configurator(std::move(environment));
        const QString text = configurator.agentStateText();
        const QString image = configurator.agentStateImage();
        // The handler is called on the main thread, with both results as finished copies.
        DispatchQueue::mainAsync([done, text, image] { done(text, image); });
    });
}

void PreferencesBridge::installCorvaneEnabler()
{
    if (app_)
        app_->installCorvaneEnabler();
}

void PreferencesBridge::quit()
{
    if (app_)
        app_->quit();
}

void PreferencesBridge::preferencesWindowClosed()
{
    // The queued call works on its own QPointer, not on app_, because the bridge may be gone by
    // the time it runs.
    QPointer<AppController> app = app_;
    // Not while the window is still handling its close.
    DispatchQueue::mainAsync([app] {
        // Tested when the call runs, as the controller or its main window may have gone since it
        // was queued.
        if (app && app->mainViewController())
            app->mainViewController()->closePreferences();
    });
}
