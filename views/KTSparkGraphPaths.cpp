/*
 * Collects the points of a line in segments and joins them into one path. A line is built in
 * order: clear(), points with addNewPath() at the breaks, addTails() once, then combine(). The
 * segment being extended is the one at pathCount_ - 1.
 */
#include "KTSparkGraphPaths.h"

KTSparkGraphPaths::KTSparkGraphPaths() { clear(); }

void KTSparkGraphPaths::setPaths(const QList<QPainterPath> &paths)
{
    paths_ = paths;
    pathCount_ = paths_.size();
}

QPainterPath *KTSparkGraphPaths::latestPath()
{
    // setPathCount() accepts any number, so the count is checked against the list. The returned
    // pointer leads into paths_ and may dangle after an append.
    if (paths_.isEmpty() || pathCount_ <= 0 || pathCount_ > paths_.size())
        return nullptr;
    return &paths_[pathCount_ - 1];
}

void KTSparkGraphPaths::clear()
{
    paths_.clear();
    // One empty segment must exist, or the first point would have nowhere to go.
    paths_.append(QPainterPath());
    pathCount_ = 1;
}

void KTSparkGraphPaths::addNewPath()
{
    QPainterPath *latest = latestPath();
    if (!latest || latest->elementCount() == 0)
        return;
    paths_.append(QPainterPath());
    ++pathCount_;
}

void KTSparkGraphPaths::addPointToCurrentPath(const QPointF &p)
{
    QPainterPath *latest = latestPath();
    if (!latest)
        return;
    if (latest->elementCount() == 0)
        latest->moveTo(p);
    else
        latest->lineTo(p);
}

void KTSparkGraphPaths::addTails(const QRectF &)
{
    for (QPainterPath &segment : paths_) {
        // The initial move counts as an element: seven distinct points make seven elements and get
        // a circle, six do not. The circle adds elements too, so a second call would add another
        // one to the same segment.
        if (segment.elementCount() <= TailCircleMinimumElements)
            continue;
        const QPainterPath::Element last = segment.elementAt(segment.elementCount() - 1);
        const QPointF p(last.x, last.y);
        // Halving the constant centres the circle: for a last point of (10, 5) the rectangle
        // starts at (9, 4) and measures 2 by 2.
        segment.addEllipse(QRectF(p.x() - TailCircleRadius / 2, p.y() - TailCircleRadius / 2, TailCircleRadius,
                                  TailCircleRadius));
    }
}

QPainterPath KTSparkGraphPaths::combine() const
{
    QPainterPath result;
    for (const QPainterPath &segment : paths_) {
        for (int i = 0; i < segment.elementCount(); ++i) {
            const QPainterPath::Element e = segment.elementAt(i);
            switch (e.type) {
            case QPainterPath::MoveToElement:
                result.moveTo(e.x, e.y);
                break;
            case QPainterPath::LineToElement:
                result.lineTo(e.x, e.y);
                break;
            case QPainterPath::CurveToElement:
                // QPainterPath stores a cubic, such as a tail's arc, as three elements: the first
                // control point here, then the second and the end point. The index therefore skips
                // two more.
                if (i + 2 < segment.elementCount()) {
                    const QPainterPath::Element c2 = segment.elementAt(i + 1);
                    const QPainterPath::Element end = segment.elementAt(i + 2);
                    result.cubicTo(e.x, e.y, c2.x, c2.y, end.x, end.y);
                }
                i += 2;
                break;
            case QPainterPath::CurveToDataElement:
                break;
            }
        }
    }
    return result;
}
