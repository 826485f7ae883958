/*
 * Turns pointer movement over groups of child views into highlight calls on the targets behind
 * them. Moves come from the panel itself and, through an event filter, from the watched views;
 * both end in pointerMovedTo, which compares the area rectangles with the areas the pointer was
 * in. Layout of the panel, or a move or resize of a watched view, recomputes the rectangles.
 * Targets are called only when an area is entered or left, so inside_ has to change together with
 * those calls.
 */
#include "DashboardBackgroundView.h"

#include "MonitoredTarget.h"

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>

// Without mouse tracking Qt delivers moves only while a button is held.
DashboardBackgroundView::DashboardBackgroundView(QWidget *parent) : QWidget(parent) { setMouseTracking(true); }

void DashboardBackgroundView::addTrackingArea(const QList<QWidget *> &views, const QString &identifier,
                                              const TargetList &targets)
{
    if (views.isEmpty())
        return;
    if (inside_.contains(identifier)) {
        // The replaced area's targets must not keep a highlight.
        handleMouseExit(identifier);
        inside_.remove(identifier);
    }
    Area area;
    for (QWidget *view : views) {
        area.views.append(view);
        watch(view);
    }
    for (const std::shared_ptr<MonitoredTarget> &target : targets)
        area.targets.append(target);
    area.rect = rectFor(area.views);
    dashboardTrackingAreas_.insert(identifier, area);
}

void DashboardBackgroundView::removeTrackingArea(const QString &identifier)
{
    // The exit call has to come before the area is removed, because it finds the targets through
    // the area. A pointer outside the area causes no call.
    if (inside_.remove(identifier))
        handleMouseExit(identifier);
    dashboardTrackingAreas_.remove(identifier);
}

void DashboardBackgroundView::removeAllTrackingAreas()
{
    // The loop runs over a copied list of identifiers, since each removal changes the hash.
    for (const QString &identifier : trackingAreaIds())
        removeTrackingArea(identifier);
}

void DashboardBackgroundView::handleMouseEnter(const QString &identifier)
{
    for (const std::shared_ptr<MonitoredTarget> &target : getTargets(identifier))
        target->internetDashboardMouseIn();
}

void DashboardBackgroundView::handleMouseExit(const QString &identifier)
{
    for (const std::shared_ptr<MonitoredTarget> &target : getTargets(identifier))
        target->internetDashboardMouseOut();
}

DashboardBackgroundView::TargetList DashboardBackgroundView::getTargets(const QString &identifier) const
{
    TargetList result;
    const auto it = dashboardTrackingAreas_.constFind(identifier);
    if (it == dashboardTrackingAreas_.constEnd())
        return result;
    // Locking gives the caller shared ownership, so a target cannot disappear while the caller's
    // loop is using it.
    for (const std::weak_ptr<MonitoredTarget> &weak : it->targets)
        if (std::shared_ptr<MonitoredTarget> target = weak.lock())
            result.append(target);
    return result;
}

void DashboardBackgroundView::updateTrackingAreas()
{
    // Only the rectangles change here; which areas the pointer is in is settled at the next
    // pointer move.
    for (Area &area : dashboardTrackingAreas_)
        area.rect = rectFor(area.views);
}

QStringList DashboardBackgroundView::trackingAreaIds() const
{
    QStringList ids = dashboardTrackingAreas_.keys();
    ids.sort();
    return ids;
}

QRect DashboardBackgroundView::trackingAreaRect(const QString &identifier) const
{
    // An unknown identifier gives a null rectangle.
    return dashboardTrackingAreas_.value(identifier).rect;
}

void DashboardBackgroundView::pointerMovedTo(const QPoint &pos)
{
    // Changes are collected first, so no target is called while the hash is being iterated.
    QStringList entered;
    QStringList left;
    for (auto it = dashboardTrackingAreas_.constBegin(); it != dashboardTrackingAreas_.constEnd(); ++it) {
        const bool in = it->rect.contains(pos);
        if (in && !inside_.contains(it.key()))
            entered.append(it.key());
        else if (!in && inside_.contains(it.key()))
            left.append(it.key());
    }
    // Sorting makes the order independent of the hash. Leaves go before enters, so a target shared
    // by two areas ends up highlighted when the pointer crosses from one to the other.
    left.sort();
    entered.sort();
    for (const QString &identifier : left) {
        inside_.remove(identifier);
        handleMouseExit(identifier);
    }
    for (const QString &identifier : entered) {
        inside_.insert(identifier);
        handleMouseEnter(identifier);
    }
}

void DashboardBackgroundView::pointerLeft()
{
    QStringList left = QStringList(inside_.begin(), inside_.end());
    left.sort();
    // Cleared before the calls, so a target that reacts already finds no area under the pointer.
    inside_.clear();
    for (const QString &identifier : left)
        handleMouseExit(identifier);
}

void DashboardBackgroundView::mouseMoveEvent(QMouseEvent *event)
{
    pointerMovedTo(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void DashboardBackgroundView::leaveEvent(QEvent *event)
{
    // Leaving for a child view is not leaving the panel.
    if (!rect().contains(mapFromGlobal(QCursor::pos())))
        pointerLeft();
    QWidget::leaveEvent(event);
}

void DashboardBackgroundView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateTrackingAreas();
}

void DashboardBackgroundView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTrackingAreas();
}

bool DashboardBackgroundView::eventFilter(QObject *watched, QEvent *event)
{
    auto *view = qobject_cast<QWidget *>(watched);
    if (view && event->type() == QEvent::MouseMove) {
        // A watched view need not be on this panel's parent chain any more
        // (reparented, or in a window of its own): global coordinates relate
        // any two widgets.
        const auto *move = static_cast<QMouseEvent *>(event);
        pointerMovedTo(mapFromGlobal(view->mapToGlobal(move->position())).toPoint());
    } else if (view && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        updateTrackingAreas();
    }
    // The base class does not consume the event, so the watched view still handles it itself.
    return QWidget::eventFilter(watched, event);
}

QRect DashboardBackgroundView::rectFor(const QList<QPointer<QWidget>> &views) const
{
    QRect result;
    bool first = true;
    for (const QPointer<QWidget> &view : views) {
        // A view moved off the panel no longer counts towards its area.
        if (!view || !isAncestorOf(view))
            continue;
        const QRect r(mapFromGlobal(view->mapToGlobal(QPoint(0, 0))), view->size());
        // Two 20 x 20 views at (10,10) and (40,10) give one area at (10,10) of 50 x 20, the gap
        // between them included.
        result = first ? r : result.united(r);
        first = false;
    }
    return result;
}

void DashboardBackgroundView::watch(QWidget *view)
{
    if (!view || !isAncestorOf(view))
        return;
    view->setMouseTracking(true);
    // A view that belongs to several areas, or is registered again, ends up with one filter, so
    // each move is handled once.
    view->removeEventFilter(this);
    view->installEventFilter(this);
}
