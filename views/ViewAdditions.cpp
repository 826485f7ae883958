/*
 * Captures, walks and slides widgets through static functions that keep no state of their own. The
 * slides work out a new top edge and hand the rectangle to ViewAnimator, which does the moving.
 */
#include "ViewAdditions.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "ViewAnimator.h"

#include <QWidget>

QImage ViewAdditions::imageWithSubviews(QWidget *view)
{
    if (!view)
        return QImage();
    QImage image = view->grab().toImage();
    return image;
}

bool ViewAdditions::supportsVibrancy() { return false; }

QWidget *ViewAdditions::insertVibrancyView(QWidget *view, int, const QString &)
{
    if (!view || !Configuration::getBool(Keys::EnableVibrancy) || !supportsVibrancy())
        return nullptr;
    return nullptr;
}

QList<QWidget *> ViewAdditions::allSubviews(QWidget *view)
{
    QList<QWidget *> list;
    if (!view)
        return list;
    list.append(view);
    // Child windows, such as dialogs, are left out together with everything below them.
    for (QObject *child : view->children())
        if (auto *widget = qobject_cast<QWidget *>(child); widget && !widget->isWindow())
            list.append(allSubviews(widget));
    return list;
}

float ViewAdditions::slideUpY(double viewHeight, const QRectF &superFrame, bool flipped)
{
    // A view 30 high goes to −30 when flipped; otherwise, with a superview frame at y 100 and 200
    // high, it goes to 330.
    return flipped ? float(-viewHeight) : float(superFrame.y() + superFrame.height() + viewHeight);
}

float ViewAdditions::slideDownY(double viewHeight, const QRectF &superFrame, bool flipped)
{
    // With the same numbers the unflipped result is 100 + 200 − 30 = 270.
    return flipped ? 0.0f : float(superFrame.y() + superFrame.height() - viewHeight);
}

void ViewAdditions::slideUp(QWidget *view, QWidget *superView)
{
    if (!view || !superView)
        return;
    // Starts from the target, not the current geometry, so a slide begun during another move keeps
    // that move's final x and size.
    QRect target = ViewAnimator::targetGeometry(view);
    target.moveTop(int(slideUpY(target.height(), superView->geometry(), true)));
    ViewAnimator::moveTo(view, target);
}

void ViewAdditions::slideDown(QWidget *view, QWidget *superView)
{
    if (!view || !superView)
        return;
    QRect target = ViewAnimator::targetGeometry(view);
    target.moveTop(int(slideDownY(target.height(), superView->geometry(), true)));
    ViewAnimator::moveTo(view, target);
}
