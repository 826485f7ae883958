/*
 * Keeps the tray's members in order, places them side by side and paints them into one image. A
 * member is first added, then given its parent and position by layoutStatusItemViews, and only
 * then drawn by renderImage. Redraw requests from members, layout and clicks all leave through the
 * one needsDisplay signal.
 */
#include "StatusItemSuperview.h"

#include "MonitoredTarget.h"
#include "StatusItemBandwidthView.h"
#include "StatusItemConnectionQualityView.h"
#include "StatusItemLink.h"
#include "StatusItemUsageView.h"

#include <QPainter>
#include <QPalette>

StatusItemSuperview::StatusItemSuperview(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    resize(0, int(StatusItemMemberView::StatusBarThickness));
}

// QWidget deletes its children, so a placeholder still parented here has to be detached before the
// base destructor runs.
StatusItemSuperview::~StatusItemSuperview()
{
    // The placeholder belongs to someone else.
    if (placeholder_ && placeholder_->parent() == this)
        placeholder_->setParent(nullptr);
}

StatusItemMemberView *StatusItemSuperview::addStatusItemForMonitoredTarget(const std::shared_ptr<MonitoredTarget> &target)
{
    if (!target)
        return nullptr;
    const double height = StatusItemMemberView::StatusBarThickness;
    const QRectF frame(0, 0, StatusItemView::widthForTarget(*target), height);
    StatusItemView *view = nullptr;
    if (target->isBandwidthMonitorTarget())
        view = new StatusItemBandwidthView(frame, target);
    else if (target->isConnectionQualityTarget())
        view = new StatusItemConnectionQualityView(frame, target);
    if (!view)
        return nullptr;
    addStatusItemView(view);
    // The target is given the view's link, not the view, and fills in the texts through it.
    target->setStatusItemView(view->link());
    return view;
}

StatusItemUsageView *StatusItemSuperview::addUsageMonitor()
{
    // The view has no parent yet, so until the next layout it is not drawn.
    auto *view = new StatusItemUsageView(QRectF(0, 0, 50.0, StatusItemMemberView::StatusBarThickness));
    addStatusItemView(view);
    return view;
}

void StatusItemSuperview::addStatusItemView(StatusItemMemberView *view)
{
    if (!view)
        return;
    // The list holds QPointers: a member deleted elsewhere turns null and is skipped by the
    // readers.
    views_.append(view);
    // The unique connection keeps a view that is added twice from sending each request twice.
    connect(view, &StatusItemMemberView::needsDisplay, this, &StatusItemSuperview::needsDisplay, Qt::UniqueConnection);
}

QList<StatusItemMemberView *> StatusItemSuperview::statusItemViews() const
{
    QList<StatusItemMemberView *> list;
    for (const QPointer<StatusItemMemberView> &view : views_)
        if (view)
            list.append(view.data());
    return list;
}

void StatusItemSuperview::layoutStatusItemViews()
{
    int x = 0;
    for (StatusItemMemberView *view : statusItemViews()) {
        // Members of 70 and 50 points start at 0 and 70 and make the row 120 wide. The width is
        // read again after resizeMember, so a member that resizes itself there still moves the
        // next one correctly.
        view->setGeometry(x, 0, view->width(), view->height());
        view->resizeMember();
        view->setParent(this);
        x = view->x() + view->width();
    }
    resize(x, height());
    emit needsDisplay();
}

void StatusItemSuperview::removeAllStatusItemViews()
{
    // The members are copied out and the list emptied before anything is deleted, so the row never
    // lists a view that is being destroyed.
    const QList<StatusItemMemberView *> members = statusItemViews();
    views_.clear();
    for (StatusItemMemberView *view : members) {
        if (view == placeholder_) {
            view->setParent(nullptr);
            disconnect(view, nullptr, this, nullptr);
        } else {
            // The view holds its target; the target forgets it with it.
            delete view;
        }
    }
}

void StatusItemSuperview::click()
{
    clicked_ = true;
    setHighlighted(true);
}

void StatusItemSuperview::unclick()
{
    clicked_ = false;
    setHighlighted(false);
}

void StatusItemSuperview::setHighlighted(bool) { emit needsDisplay(); }

void StatusItemSuperview::mouseDownAtPoint(const QPointF &point)
{
    // With a pinned main window the click only raises it; the pressed state stays as it was.
    if (host_ && host_->isMainWindowPinned()) {
        host_->bringAppToFront();
        return;
    }
    clicked_ = !clicked_;
    setHighlighted(clicked_);
    if (host_)
        host_->toggleAttachedWindowAtPoint(point);
}

QImage StatusItemSuperview::renderImage(qreal devicePixelRatio) const
{
    // A row without members has width 0, which would give a null image, so each side is at least
    // 1. A row of 120 by 22 at ratio 2 becomes 240 by 44 pixels, still painted in points.
    const QSize size(qMax(1, width()), qMax(1, height()));
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (clicked_) {
        // The pressed look of the item while the main window hangs from it.
        painter.setRenderHint(QPainter::Antialiasing);
        QColor highlight = QPalette().color(QPalette::Highlight);
        highlight.setAlphaF(0.35f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(highlight);
        painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 4, 4);
    }
    for (StatusItemMemberView *view : statusItemViews()) {
        if (view->parentWidget() != this)
            continue;
        // Without the window background flag, a member's own background does not cover the
        // highlight painted before it.
        view->render(&painter, view->pos(), QRegion(), QWidget::DrawChildren);
    }
    return image;
}

QString StatusItemSuperview::toolTipText() const
{
    QStringList lines{QStringLiteral("Corvane")};
    for (StatusItemMemberView *view : statusItemViews()) {
        const QString line = view->toolTipText();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

QList<TrayActivityIcon::Group> StatusItemSuperview::activityBarGroups() const
{
    QList<TrayActivityIcon::Group> groups;
    for (const QPointer<StatusItemMemberView> &view : views_)
        if (view) {
            TrayActivityIcon::Group group = view->activityBars();
            if (!group.isEmpty())
                groups.append(std::move(group));
        }
    return groups;
}
