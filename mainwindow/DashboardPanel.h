#pragma once

class KTCollectionViewController;
class QWidget;

// The Internet dashboard as the main window hosts it. The dashboard library
// provides it through MainWindowServices; without one the main window simply
// has no dashboard.
class DashboardPanel
{
public:
    virtual ~DashboardPanel();

    virtual QWidget *view() const = 0;
    virtual void setCollectionViewController(KTCollectionViewController *controller);
    // Per poll while the main window is visible / hidden.
    virtual void refresh();
    virtual void backgroundRefresh();
    // Every 30 s (runs the periodic network-quality test when due).
    virtual void occasionalRefresh();
    // Re-reads which targets it shows (after every re-layout of the tiles).
    virtual void populateMonitoredTargets();
    virtual void setShowTopDivider(bool show);
    virtual void setMouseCanMoveWindow(bool canMove);
    // Runs the network-quality test now (the user asked for it).
    virtual void runNetworkQualityTests();
};
