#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

// The line of one spark graph as separate segments: a lost sample starts a
// new segment, every long enough segment ends in a small circle, and the
// segments are joined into one path for drawing. Main thread only.
class KTSparkGraphPaths
{
public:
    static constexpr double TailCircleRadius = 2.0;      // used as the circle's diameter
    static constexpr int TailCircleMinimumElements = 6;  // a tail needs more elements than this

    KTSparkGraphPaths();

    const QList<QPainterPath> &paths() const { return paths_; }
    void setPaths(const QList<QPainterPath> &paths);
    qsizetype pathCount() const { return pathCount_; }
    void setPathCount(qsizetype count) { pathCount_ = count; }
    // The segment being extended; nullptr when there is none.
    QPainterPath *latestPath();

    void clear();
    // Starts a new segment unless the latest one is still empty.
    void addNewPath();
    // Starts the latest segment at the point, or draws a line to it.
    void addPointToCurrentPath(const QPointF &p);
    // A circle centred on the last point of every segment of more than
    // TailCircleMinimumElements elements. The rectangle is not used.
    void addTails(const QRectF &rect);
    // All segments in order, each its own subpath.
    QPainterPath combine() const;

private:
    QList<QPainterPath> paths_;
    qsizetype pathCount_ = 0;
};
