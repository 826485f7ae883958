#pragma once

// One target's history window as the main window drives it. The history
// window library provides it through MainWindowServices.
class HistoryWindowPanel
{
public:
    virtual ~HistoryWindowPanel();

    virtual bool hasWindow() const = 0;
    virtual void showWindow() = 0;
    // Fetch and redraw; an automatic refresh may be refused by the window
    // when its last render was slow.
    virtual void updateGraph(bool automatic) = 0;
    // Takes the history graph's drawing lock, waiting, and keeps it (quitting).
    virtual void grabDrawingLock();
    // Closes the window for good (its target is being removed).
    virtual void closeWindow();
};
