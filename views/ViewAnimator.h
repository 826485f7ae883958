#pragma once

#include <QRect>

class QWidget;

// Animated changes of a widget's frame and opacity, each replacing a running
// change of the same kind. The target value is known at once (targetAlpha,
// targetGeometry) even while the animation runs. A duration of 0 applies
// changes immediately (tests use that).
class ViewAnimator
{
public:
    ViewAnimator() = delete;

    static int defaultDuration();             // milliseconds, 250 unless changed
    static void setDefaultDuration(int milliseconds);

    static void moveTo(QWidget *widget, const QRect &geometry, int durationMs = -1);
    static void fadeTo(QWidget *widget, double alpha, int durationMs = -1);

    static double alpha(const QWidget *widget);       // the opacity shown now
    static double targetAlpha(const QWidget *widget); // where the last fade ends
    static QRect targetGeometry(const QWidget *widget);
    static void setAlpha(QWidget *widget, double alpha); // at once
};
