/*
 * Runs a stored function at once and again on palette changes, caught by an event filter on the
 * widget that owns the follower as its child.
 */
#include "LookFollower.h"

#include <QEvent>
#include <QWidget>

LookFollower::LookFollower(QWidget *widget) : QObject(widget) { widget->installEventFilter(this); }

void LookFollower::follow(QWidget *widget, std::function<void()> apply)
{
    if (!widget)
        return;
    auto *follower = widget->findChild<LookFollower *>(QString(), Qt::FindDirectChildrenOnly);
    if (!follower)
        follower = new LookFollower(widget);
    follower->apply_ = std::move(apply);
    follower->run();
}

void LookFollower::run()
{
    if (running_ || !apply_)
        return;
    // A palette set inside apply_() sends PaletteChange straight back through eventFilter(); the
    // flag stops that recursion.
    running_ = true;
    apply_();
    running_ = false;
}

bool LookFollower::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange))
        run();
    return QObject::eventFilter(watched, event);
}
