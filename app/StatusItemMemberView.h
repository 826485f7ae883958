#pragma once

#include "TrayActivityIcon.h"

#include <QWidget>

// One member of the tray item's row of views. Members are never shown on
// screen: the row is rendered into the tray icon, so a member that changed
// asks the row (its parent) to be rendered again instead of updating itself.
// Sizes are points; the height is the tray's row height.
class StatusItemMemberView : public QWidget
{
    Q_OBJECT
public:
    // The height of the row of views (the status bar thickness).
    static constexpr double StatusBarThickness = 22.0;

    explicit StatusItemMemberView(const QRectF &frame, QWidget *parent = nullptr);

    // Sent by the row after it has placed the view.
    virtual void resizeMember() {}
    // The figures the view shows, as one line of plain text for the tray's tool tip.
    virtual QString toolTipText() const = 0;
    // The view's figures as bars of the tray's square picture (none by default).
    virtual TrayActivityIcon::Group activityBars() const { return {}; }
    // Asks the row to draw again (the view's texts or state changed).
    void setNeedsDisplay();

    bool clicked() const { return clicked_; }
    void setClicked(bool clicked) { clicked_ = clicked; }

    // The colours the views draw their texts in.
    static QColor standardTextColor();
    static QColor disabledControlTextColor();
    static QColor secondaryLabelColor();
    static QColor selectedMenuItemTextColor();
    // A font of the given size in points (one point is one pixel at scale 1).
    static QFont systemFont(double points);

signals:
    void needsDisplay();

private:
    bool clicked_ = false;
};
