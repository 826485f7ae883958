/*
 * Connects the setup window's controller to the running application through a set of callbacks,
 * then forwards the page reset and the show call to it. The callbacks look up the application
 * controller when they are called, not when the bridge is made, and answer null or false if there
 * is none.
 */
#include "FirstTimeSetupBridge.h"

#include "AppController.h"
#include "AppServices.h"
#include "FirstTimeSetupWindowController.h"
#include "LLManager.h"
#include "UPnPController.h"

FirstTimeSetupBridge::FirstTimeSetupBridge()
{
    FirstTimeSetupWindowController::Host host;
    host.upnpController = [] {
        AppControllerInterface *app = AppControllerInterface::current();
        return app ? dynamic_cast<UPnPController *>(app->upnpController()) : nullptr;
    };
    host.monitoredTargetExists = [](const QString &uuid) {
        auto *app = dynamic_cast<AppController *>(AppControllerInterface::current());
        return app && app->monitoredTargetForUuid(uuid) != nullptr;
    };
    host.enableLaunchAtLogin = [] { LLManager::setLaunchAtLoginEnabled(true, true); };
    // The enabler's own sheet; it finds its configuration by itself.
    host.openMonitorThisMac = [](QWidget *parent, std::function<void()> ended) {
        SnmpEnablerRequest request;
        request.sheetParent = parent;
        request.ended = ended;
        // If the enabler does not open, ended is called here, so the caller is not left waiting
        // for a sheet that never appeared.
        if (!AppServices::openSnmpEnabler(request) && ended)
            ended();
    };
    window_ = std::make_unique<FirstTimeSetupWindowController>(std::move(host), nullptr,
                                                               FirstTimeSetupSearchTiming::fromSettings());
}

// Defined here because the unique_ptr needs the complete window controller type, which the header
// only declares.
FirstTimeSetupBridge::~FirstTimeSetupBridge() = default;

void FirstTimeSetupBridge::resetPageIndex() { window_->resetPageIndex(); }

void FirstTimeSetupBridge::showWindow() { window_->showWindow(); }
