/*
 * Moves and fades widgets with QPropertyAnimation, keeping the state in dynamic properties on the
 * widget itself: the target value and a pointer to the running animation. moveTo() and fadeTo()
 * first delete the running animation of their own kind, then record the new target, then either
 * apply it at once or start an animation that clears its pointer when it finishes. The two kinds
 * use separate properties, so a move and a fade can run side by side. Opacity is drawn by a
 * QGraphicsOpacityEffect.
 */
#include "ViewAnimator.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>
#include <algorithm>
#include <atomic>

namespace {
std::atomic<int> duration{250};
const char *const TargetAlpha = "corvaneTargetAlpha";
const char *const TargetGeometry = "corvaneTargetGeometry";
const char *const GeometryAnimation = "corvaneGeometryAnimation";
const char *const AlphaAnimation = "corvaneAlphaAnimation";

// Returns the widget's opacity effect, installing an opaque one if there is none. The widget owns
// the effect, and installing it deletes a graphics effect of another type.
QGraphicsOpacityEffect *effectOf(QWidget *widget)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        effect->setOpacity(1.0);
        widget->setGraphicsEffect(effect);
    }
    return effect;
}

// Deleting the animation stops it without emitting finished(), so its handler does not run and the
// widget stays at the value reached, from which the next animation starts. Setting an invalid
// QVariant removes the property.
void stopRunning(QWidget *widget, const char *name)
{
    auto *running = widget->property(name).value<QObject *>();
    if (running)
        delete running;
    widget->setProperty(name, QVariant());
}
} // namespace

int ViewAnimator::defaultDuration() { return duration; }
// Negative values are stored as 0, which makes changes immediate. This differs from a negative
// durationMs argument, which selects the default.
void ViewAnimator::setDefaultDuration(int milliseconds) { duration = std::max(0, milliseconds); }

void ViewAnimator::moveTo(QWidget *widget, const QRect &geometry, int durationMs)
{
    if (!widget)
        return;
    const int ms = durationMs < 0 ? defaultDuration() : durationMs;
    stopRunning(widget, GeometryAnimation);
    widget->setProperty(TargetGeometry, geometry);
    // A hidden widget gets its final geometry directly, as nobody would see the movement.
    if (ms == 0 || !widget->isVisible()) {
        widget->setGeometry(geometry);
        return;
    }
    auto *animation = new QPropertyAnimation(widget, "geometry", widget);
    animation->setDuration(ms);
    animation->setStartValue(widget->geometry());
    animation->setEndValue(geometry);
    widget->setProperty(GeometryAnimation, QVariant::fromValue<QObject *>(animation));
    QPointer<QWidget> guard(widget);
    // The pointer is cleared before deleteLater(), so a later stopRunning() cannot delete the same
    // animation again. The comparison leaves the property alone if it already names another
    // animation.
    QObject::connect(animation, &QPropertyAnimation::finished, widget, [guard, animation] {
        if (guard && guard->property(GeometryAnimation).value<QObject *>() == animation)
            guard->setProperty(GeometryAnimation, QVariant());
        animation->deleteLater();
    });
    animation->start();
}

void ViewAnimator::fadeTo(QWidget *widget, double alpha, int durationMs)
{
    if (!widget)
        return;
    const int ms = durationMs < 0 ? defaultDuration() : durationMs;
    stopRunning(widget, AlphaAnimation);
    widget->setProperty(TargetAlpha, alpha);
    // Read after the running fade is stopped, so it is the opacity at which that fade was
    // interrupted.
    const double shown = ViewAnimator::alpha(widget);
    if (ms == 0 || qFuzzyCompare(shown, alpha)) {
        // A fully opaque widget carries no effect: it draws (and renders
        // into images) as any other widget.
        if (alpha >= 1.0)
            widget->setGraphicsEffect(nullptr);
        else
            effectOf(widget)->setOpacity(alpha);
        return;
    }
    QGraphicsOpacityEffect *effect = effectOf(widget);
    auto *animation = new QPropertyAnimation(effect, "opacity", widget);
    animation->setDuration(ms);
    animation->setStartValue(effect->opacity());
    animation->setEndValue(alpha);
    widget->setProperty(AlphaAnimation, QVariant::fromValue<QObject *>(animation));
    QPointer<QWidget> guard(widget);
    QObject::connect(animation, &QPropertyAnimation::finished, widget, [guard, animation, alpha] {
        // The effect is dropped only when a fade to full opacity ends; until then the animation
        // needs it as its target.
        if (guard && guard->property(AlphaAnimation).value<QObject *>() == animation) {
            guard->setProperty(AlphaAnimation, QVariant());
            if (alpha >= 1.0)
                guard->setGraphicsEffect(nullptr);
        }
        animation->deleteLater();
    });
    animation->start();
}

double ViewAnimator::alpha(const QWidget *widget)
{
    if (!widget)
        return 0;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

double ViewAnimator::targetAlpha(const QWidget *widget)
{
    if (!widget)
        return 0;
    const QVariant v = widget->property(TargetAlpha);
    // A widget that was never faded has no stored target, so its current opacity is returned.
    return v.isValid() ? v.toDouble() : alpha(widget);
}

QRect ViewAnimator::targetGeometry(const QWidget *widget)
{
    if (!widget)
        return {};
    const QVariant v = widget->property(TargetGeometry);
    // The stored rectangle stays after the animation ends; the real geometry is used only when
    // moveTo() has never recorded one.
    return v.isValid() ? v.toRect() : widget->geometry();
}

void ViewAnimator::setAlpha(QWidget *widget, double alpha) { fadeTo(widget, alpha, 0); }
