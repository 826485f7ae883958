#pragma once

#include "PreferencesHost.h"
#include "PreferencesPanel.h"

#include <QPointer>
#include <memory>

class AppController;
class PreferencesPanel;

// The preferences window's view of the running application: the
// application controller's targets, metadata store and remote-access
// server, and the main window that owns the window.
class PreferencesBridge : public PreferencesHost
{
public:
    explicit PreferencesBridge(AppController *app);

    // The preferences window for the running application (the main window's maker).
    static std::unique_ptr<PreferencesPanel> makePreferences();

    MonitoredTarget::TargetList monitoredTargets() const override;
    std::shared_ptr<MonitoredTarget> monitoredTargetForUuid(const QString &uuid) const override;
    std::shared_ptr<MonitoredTarget> getInternetGatewayMonitoredTarget() const override;
    std::shared_ptr<MonitoredTarget> usageMonitorTarget() const override;
    KTMetadataController *metadataController() const override;
    void startWebServer() override;
    void stopWebServer() override;
    bool webServerStarted() const override;
    QString webServerErrorString() const override;
    std::optional<QUrl> webServerUrl() const override;
    void readLocalAgentState(LocalAgentStateHandler done) override;
    void quantizeMainWindowWidth() override;
    void closeHistoryWindow(const std::shared_ptr<MonitoredTarget> &target) override;
    void quit() override;
    void monitorThisMac() override;
    void installCorvaneEnabler() override;
    void preferencesWindowClosed() override;

private:
    QPointer<AppController> app_;
};
