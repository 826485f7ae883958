#pragma once

#include "MonitoredTarget.h"

// The main window's filtered views of the target list, in display order:
// every target; detailed tiles ("ViewMode" 1 and visible); summary tiles
// ("ViewMode" 0 and visible); visible; not visible; disabled
// ("TargetEnabled" NO).
class TargetArrangement
{
public:
    TargetArrangement() = delete;

    static MonitoredTarget::TargetList detailed(const MonitoredTarget::TargetList &targets);
    static MonitoredTarget::TargetList summary(const MonitoredTarget::TargetList &targets);
    static MonitoredTarget::TargetList visible(const MonitoredTarget::TargetList &targets);
    static MonitoredTarget::TargetList notVisible(const MonitoredTarget::TargetList &targets);
    static MonitoredTarget::TargetList disabled(const MonitoredTarget::TargetList &targets);
    // The menu bar's targets: "ShowInMenubar" 1 and visible.
    static MonitoredTarget::TargetList menuBar(const MonitoredTarget::TargetList &targets);
};
