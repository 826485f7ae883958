#pragma once

#include <QColor>
#include <QImage>
#include <QList>

// The tray item's square picture. Panels such as xfce4-panel draw a status
// item's picture into a square of the panel's icon size (a wide picture is
// shrunk to a sliver) and show no text beside it, so the figures go to the
// tool tip and the picture shows activity: one bar per figure, grouped by
// view (upload and download of a bandwidth target, the latency of a
// connection-quality target, the plan usage), each as tall as its level.
// Main thread only (it paints with QPainter).
class TrayActivityIcon
{
public:
    struct Bar {
        double level = 0;    // 0 (nothing) to 1 (the top of the scale)
        QColor color;        // invalid: the panel's foreground colour
        bool dimmed = false; // the figure's target is in error
        bool operator==(const Bar &other) const = default;
    };
    using Group = QList<Bar>;

    // The colours the picture is drawn with: the panel's foreground (the
    // frame, empty tracks, bars without a colour of their own) and whether
    // every bar is drawn in it (the monochrome look).
    struct Look {
        QColor foreground = Qt::black;
        bool monochrome = false;
        bool operator==(const Look &other) const = default;
    };

    // A picture side pixels square; groups left to right.
    static QImage paint(const QList<Group> &groups, int side, const Look &look);

    // A rate's level on the bar, logarithmic from 1 KB/s so that a trickle
    // still shows: 0 for no traffic, 1 at `top` bytes per second (at least 10 KB/s).
    static double rateLevel(double bytesPerSecond, double top);
};
