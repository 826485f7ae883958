#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QWidget>
#include <memory>

class MonitoredTarget;

// The dashboard panel's background. It keeps named hover areas, each a
// rectangle around a group of the panel's views tied to the targets behind
// them: when the pointer enters an area its targets highlight their tiles
// in the main window, when it leaves they remove the highlight.
//
// Targets are held weakly (a target dropped by a reload is skipped). An
// area's rectangle is the union of its views' geometry, taken again
// whenever the panel is laid out (updateTrackingAreas), so it follows the
// layout. Registering an identifier again replaces its area. Main thread.
class DashboardBackgroundView : public QWidget
{
    Q_OBJECT
public:
    using TargetList = QList<std::shared_ptr<MonitoredTarget>>;

    explicit DashboardBackgroundView(QWidget *parent = nullptr);

    // Does nothing for an empty list of views (an earlier area stays).
    void addTrackingArea(const QList<QWidget *> &views, const QString &identifier, const TargetList &targets);
    void removeTrackingArea(const QString &identifier);
    void removeAllTrackingAreas();
    void handleMouseEnter(const QString &identifier);
    void handleMouseExit(const QString &identifier);
    // The live targets of an area; empty for an unknown identifier.
    TargetList getTargets(const QString &identifier) const;
    // Recomputes every area's rectangle from its views.
    void updateTrackingAreas();

    QStringList trackingAreaIds() const;
    QRect trackingAreaRect(const QString &identifier) const;
    QSet<QString> areasUnderPointer() const { return inside_; }
    // Enters and leaves the areas as if the pointer were at pos (own coordinates).
    void pointerMovedTo(const QPoint &pos);
    void pointerLeft();

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Area {
        QList<QPointer<QWidget>> views;
        QRect rect;
        QList<std::weak_ptr<MonitoredTarget>> targets;
    };
    QRect rectFor(const QList<QPointer<QWidget>> &views) const;
    void watch(QWidget *view);

    QHash<QString, Area> dashboardTrackingAreas_;
    QSet<QString> inside_;
};
