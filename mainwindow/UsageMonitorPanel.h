#pragma once

#include "UsageMonitorFigures.h"

#include <memory>

class KTCollectionViewController;
class MonitoredTarget;
class QWidget;

// The usage monitor strip (quota gauges) at the top of the main window. The
// main window makes a new one at every layout through MainWindowServices;
// without a maker there is no strip.
class UsageMonitorPanel
{
public:
    virtual ~UsageMonitorPanel();

    virtual QWidget *view() const = 0;
    // 0 single anytime quota, 1 peak and off-peak.
    virtual void setQuotaType(int quotaType);
    virtual void setCollectionViewController(KTCollectionViewController *controller);
    virtual std::shared_ptr<MonitoredTarget> monitoredTarget() const;
    virtual void setMonitoredTarget(const std::shared_ptr<MonitoredTarget> &target);
    virtual void refresh();
    virtual void refreshUsage();
    virtual void refreshStatusItem();
    virtual void refreshTime();
    virtual void setMouseCanMoveWindow(bool canMove);
    virtual void setTopCornerRadius(double radius);
    // Marks every gauge for redrawing (the window was resized).
    virtual void redrawAfterResize();
    // The figures of the last refresh; false while there is no target.
    virtual bool usageFigures(UsageMonitorFigures &figures) const;
};
