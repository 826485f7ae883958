#pragma once

#include "MonitoredTarget.h"

#include <memory>

// What the main-window controller needs of the application controller that
// owns it. All calls on the main thread, except monitoredTargets(), which the
// history queue also calls (implementations hand out a copy taken under a lock).
class MainWindowHost
{
public:
    virtual ~MainWindowHost();

    // Every monitored target in display (and save) order.
    virtual MonitoredTarget::TargetList monitoredTargets() const = 0;
    // The target named by "InternetGatewayTargetUuid", or null.
    virtual std::shared_ptr<MonitoredTarget> getInternetGatewayMonitoredTarget() const = 0;
    virtual void setApplicationIsClosing(bool closing) = 0;
    // Stores every target's configuration, in display order, as "ConfigurationTargets".
    virtual void saveAllMonitoredTargets() = 0;
    // Whether the menu bar currently shows the usage view.
    virtual bool hasStatusItemUsageView() const;
    // Fills in the menu bar's usage view: the usage text ("12.3 GB"), whether
    // real figures exist yet and whether usage is excessive; it redraws.
    // Nothing happens without the view.
    virtual void setStatusItemUsage(const QString &usageText, bool initialised, bool warning);
    // Ends the program (the termination steps run, then the event loop ends).
    virtual void terminate() = 0;
    // The first-time setup, from the no-targets view.
    virtual void firstTimeSetup();
    // After every poll tick, on the main thread (the remote-access snapshot).
    virtual void pollTickDidFinish();
};
