/*
 * Supplies do-nothing defaults for the panel interface, so a derived class must implement only
 * view() and overrides whatever else it supports.
 */
#include "UsageMonitorPanel.h"

#include "MonitoredTarget.h"

UsageMonitorPanel::~UsageMonitorPanel() = default;

void UsageMonitorPanel::setQuotaType(int) {}
void UsageMonitorPanel::setCollectionViewController(KTCollectionViewController *) {}
std::shared_ptr<MonitoredTarget> UsageMonitorPanel::monitoredTarget() const { return nullptr; }
void UsageMonitorPanel::setMonitoredTarget(const std::shared_ptr<MonitoredTarget> &) {}
void UsageMonitorPanel::refresh() {}
void UsageMonitorPanel::refreshUsage() {}
void UsageMonitorPanel::refreshStatusItem() {}
void UsageMonitorPanel::refreshTime() {}
void UsageMonitorPanel::setMouseCanMoveWindow(bool) {}
void UsageMonitorPanel::setTopCornerRadius(double) {}
void UsageMonitorPanel::redrawAfterResize() {}
// Leaves the caller's struct untouched, in line with the null target that the default
// monitoredTarget() reports.
bool UsageMonitorPanel::usageFigures(UsageMonitorFigures &) const { return false; }
