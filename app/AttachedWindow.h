#pragma once

#include <QWidget>

// The top-level window that holds the main-window controller's view. In a
// tray-only program it is a tool window (no taskbar entry); otherwise an
// ordinary window. Closing it only hides it.
class AttachedWindow : public QWidget
{
public:
    AttachedWindow(QWidget *content, bool trayOnly);

    void toggle();
    void present();

protected:
    void closeEvent(QCloseEvent *event) override;
};
