#pragma once

// The preferences window as the main window drives it. The preferences
// library provides it through MainWindowServices.
class PreferencesPanel
{
public:
    virtual ~PreferencesPanel();

    virtual bool isWindowVisible() const = 0;
    // Target row selected when the window first opens (-1: the first row).
    virtual void setInitialSelectionIndex(int index);
    virtual void setSelectedConfigurationTargetIndex(int index);
    virtual void showWindow() = 0;
    // Live figures of the visible tabs, on every poll tick.
    virtual void updateBandwidthTabUi();
    virtual void updateConfigurationTargetsTableView();
    virtual void updateTotalsTabUi();
    virtual void refreshConfigurationTargetStatus();
    // The actions the main window can start: 0 add, 2 delete the selected
    // target, 3 usage settings, 4 reset usage.
    virtual void startAction(int action);
};
