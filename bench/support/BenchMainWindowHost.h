#pragma once

#include "MainWindowHost.h"

// The application controller as the main window's benchmarks need it: a
// fixed target list and nothing else.
class BenchMainWindowHost : public MainWindowHost
{
public:
    MonitoredTarget::TargetList monitoredTargets() const override { return targets; }
    std::shared_ptr<MonitoredTarget> getInternetGatewayMonitoredTarget() const override { return nullptr; }
    void setApplicationIsClosing(bool) override {}
    void saveAllMonitoredTargets() override {}
    void terminate() override {}
    MonitoredTarget::TargetList targets;
};
