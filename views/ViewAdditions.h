#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

class QWidget;

// Operations on any view: capture for sharing, the optional translucent
// backing, the flattened subview tree and the slide-in and slide-out of panels.
class ViewAdditions
{
public:
    ViewAdditions() = delete;

    // An image of the widget as it shows, children included, of the widget's size.
    static QImage imageWithSubviews(QWidget *view);
    // This platform offers no behind-window blending: always false.
    static bool supportsVibrancy();
    // A backing view placed below every other child when "EnableVibrancy" is
    // on and the platform supports it; otherwise nothing, and nothing changes.
    static QWidget *insertVibrancyView(QWidget *view, int blendingMode, const QString &appearanceName = QString());
    // The view, then each child's own list, depth first.
    static QList<QWidget *> allSubviews(QWidget *view);

    // Moves the view (animated) out above its superview's top edge, or into
    // its top touching that edge. Only the vertical position changes.
    static void slideUp(QWidget *view, QWidget *superView);
    static void slideDown(QWidget *view, QWidget *superView);
    // The y those moves give, for a superview frame in its own parent's
    // coordinates, flipped (y grows downward) or not.
    static float slideUpY(double viewHeight, const QRectF &superFrame, bool flipped);
    static float slideDownY(double viewHeight, const QRectF &superFrame, bool flipped);
};
