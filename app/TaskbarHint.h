#pragma once

class QWidget;

// Keeps a top-level window out of the desktop's taskbar on X11 through the
// window manager's _NET_WM_STATE_SKIP_TASKBAR state: set on the window
// before it is mapped, and asked of the window manager once it is. Does
// nothing on other platforms or without a native window.
class TaskbarHint
{
public:
    TaskbarHint() = delete;

    // Before the window is mapped (its show event): the initial state.
    static void setInitialSkipTaskbar(QWidget *window);
    // A mapped window: asks the window manager to add or remove the state.
    static void requestSkipTaskbar(QWidget *window, bool skip);
};
