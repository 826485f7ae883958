#pragma once

#include "StatusItemMemberView.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <memory>

class MonitoredTarget;
class StatusItemMemberView;
class StatusItemUsageView;

// The row of views inside the tray item: one live view per target chosen for
// the tray, the usage view, or the placeholder icon, laid out left to right.
// The row is never shown as a window of its own; the tray item renders it
// into its icon whenever a member asks to be drawn again (needsDisplay).
// Main thread only.
class StatusItemSuperview : public QWidget
{
    Q_OBJECT
public:
    // What a click on the row reaches (the application controller).
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual bool isMainWindowPinned() const = 0;
        virtual void bringAppToFront() = 0;
        virtual void toggleAttachedWindowAtPoint(const QPointF &point) = 0;
    };

    explicit StatusItemSuperview(QWidget *parent = nullptr);
    ~StatusItemSuperview() override;

    // Makes the view of a bandwidth or connection-quality target, appends it
    // and hands it to the target; other kinds get no view (nullptr).
    StatusItemMemberView *addStatusItemForMonitoredTarget(const std::shared_ptr<MonitoredTarget> &target);
    // Appends a new usage view (50 points wide) and returns it.
    StatusItemUsageView *addUsageMonitor();
    // Appends a view; the row owns it unless it is the placeholder.
    void addStatusItemView(StatusItemMemberView *view);
    // The placeholder lives as long as its owner: removing the members keeps it.
    void setPlaceholderView(StatusItemMemberView *placeholder) { placeholder_ = placeholder; }
    // Places the members left to right and takes their total width.
    void layoutStatusItemViews();
    // Drops every member (the placeholder is only taken out).
    void removeAllStatusItemViews();
    QList<StatusItemMemberView *> statusItemViews() const;

    Host *appController() const { return host_; }
    void setAppController(Host *host) { host_ = host; }
    bool isClicked() const { return clicked_; }
    void click();
    void unclick();
    // A click on the tray item, with the point the main window hangs from.
    void mouseDownAtPoint(const QPointF &point);

    // The row as the tray shows it: members drawn at their places, the
    // pressed look behind them while clicked. Size in points times the ratio.
    QImage renderImage(qreal devicePixelRatio = 1.0) const;
    // The members' figures, one line each, below the program's name.
    QString toolTipText() const;
    // The members' figures as groups of bars for the tray's square picture,
    // in row order; members without figures (the placeholder) give none.
    QList<TrayActivityIcon::Group> activityBarGroups() const;

signals:
    // A member changed (texts, state) or the row was rebuilt or clicked.
    void needsDisplay();

private:
    void setHighlighted(bool on);

    QList<QPointer<StatusItemMemberView>> views_;
    QPointer<StatusItemMemberView> placeholder_;
    Host *host_ = nullptr;
    bool clicked_ = false;
};
