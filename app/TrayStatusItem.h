#pragma once

#include "MonitoredTarget.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;

// The program's item in the desktop's system tray: an icon with a small
// menu (open the main window, preferences, quit). A click on the icon
// toggles the main window. The live views of the menu-bar targets come later;
// for now the tooltip names them.
class TrayStatusItem : public QObject
{
public:
    struct Actions {
        std::function<void()> toggleMainWindow;
        std::function<void()> showMainWindow;
        std::function<void()> quit;
        std::function<void()> preferences;
        std::function<void()> about;
    };

    explicit TrayStatusItem(Actions actions, QObject *parent = nullptr);
    ~TrayStatusItem() override;

    // False when the desktop has no system tray.
    static bool isAvailable();
    bool isVisible() const;
    // Rebuilds the item for the given menu-bar targets.
    void rebuild(const MonitoredTarget::TargetList &menuBarTargets);
    void remove();
    QMenu *menu() const { return menu_; }
    QString toolTip() const;
    // Where the desktop shows the item (screen coordinates; invalid when unknown).
    QRect geometry() const;

private:
    Actions actions_;
    QSystemTrayIcon *icon_ = nullptr;
    QMenu *menu_ = nullptr;
};
