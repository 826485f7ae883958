#pragma once

#include "FirstTimeSetupWindow.h"

#include <memory>

class FirstTimeSetupWindowController;

// The setup window behind the application controller's seam: its UPnP
// controller, its running targets, launch at login and the "Monitor This
// Mac" sheet come from the running application. The search's waits come
// from the settings store.
class FirstTimeSetupBridge final : public FirstTimeSetupWindow
{
public:
    FirstTimeSetupBridge();
    ~FirstTimeSetupBridge() override;

    void resetPageIndex() override;
    void showWindow() override;
    FirstTimeSetupWindowController *windowController() const { return window_.get(); }

private:
    std::unique_ptr<FirstTimeSetupWindowController> window_;
};
