#pragma once

#include "MonitoredTarget.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class KTMetadataController;

// What the preferences window needs of the running application: its
// targets, metadata store and remote-access server, and the few operations
// of the application controller and the main window that its actions
// start. The application installs an implementation with the preferences'
// maker; tests use their own. Main thread.
class PreferencesHost
{
public:
    virtual ~PreferencesHost();

    virtual MonitoredTarget::TargetList monitoredTargets() const = 0;
    virtual std::shared_ptr<MonitoredTarget> monitoredTargetForUuid(const QString &uuid) const;
    virtual std::shared_ptr<MonitoredTarget> getInternetGatewayMonitoredTarget() const;
    // The target the main window's usage monitor shows, or null.
    virtual std::shared_ptr<MonitoredTarget> usageMonitorTarget() const;
    virtual KTMetadataController *metadataController() const = 0;

    // The remote-access server.
    virtual void startWebServer() = 0;
    virtual void stopWebServer() = 0;
    virtual bool webServerStarted() const = 0;
    virtual QString webServerErrorString() const = 0;
    // Where the running server is reached, or nothing when it cannot be told.
    virtual std::optional<QUrl> webServerUrl() const = 0;

    // The main window: fit its width to the layout, at least two columns at
    // the next fit when asked.
    virtual void quantizeMainWindowWidth();
    virtual void setForceDoubleGridWidthResize(bool force);
    // Closes the history window of a target that is being removed.
    virtual void closeHistoryWindow(const std::shared_ptr<MonitoredTarget> &target);
    virtual void quit();
    // "Monitor this Mac": the sheet for the machine's own SNMP agent when the
    // enabler shared a community, else the enabler's installation page.
    virtual void monitorThisMac();
    virtual void installCorvaneEnabler();
    // The machine's own SNMP agent as the "Monitor this Mac" menu shows it
    // (not installed, stopped, running, running with Corvane's community):
    // a text and the name of its status bullet, handed to done later on the
    // main thread (telling it may wait for the keychain). By default never.
    using LocalAgentStateHandler = std::function<void(const QString &text, const QString &imageName)>;
    virtual void readLocalAgentState(LocalAgentStateHandler done);
    // The window closed: the main window drops the controller (later, on the main queue).
    virtual void preferencesWindowClosed();
};
