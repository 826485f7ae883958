/*
 * Builds and completes painter paths. quartzPath works on a copy and closes only its last subpath,
 * while roundedRect traces the outline clockwise from the top edge, joining each side to the next
 * corner's arc.
 */
#include "PathAdditions.h"

#include <algorithm>

std::optional<QPainterPath> PathAdditions::quartzPath(const QPainterPath &path)
{
    if (path.elementCount() == 0)
        return std::nullopt;
    QPainterPath copy = path;
    // The last subpath is open unless its end meets its start.
    int start = 0;
    for (int i = 0; i < copy.elementCount(); ++i)
        if (copy.elementAt(i).isMoveTo())
            start = i;
    const QPainterPath::Element first = copy.elementAt(start);
    const QPainterPath::Element last = copy.elementAt(copy.elementCount() - 1);
    // A lone move has nothing to close, and an end that exactly meets its start needs no further
    // segment.
    if (copy.elementCount() - start > 1 && (first.x != last.x || first.y != last.y))
        copy.closeSubpath();
    return copy;
}

QPainterPath PathAdditions::roundedRect(const QRectF &rect, double topLeft, double topRight, double bottomLeft,
                                        double bottomRight)
{
    const double limit = std::min(rect.width(), rect.height()) / 2;
    // Half the shorter side is the limit, so neighbouring arcs cannot overlap: in a 40 by 20
    // rectangle a radius of 15 becomes 10. The inner max keeps the bounds in order for a negative
    // size.
    auto clampRadius = [limit](double r) { return std::clamp(r, 0.0, std::max(0.0, limit)); };
    const double tl = clampRadius(topLeft), tr = clampRadius(topRight), bl = clampRadius(bottomLeft),
                 br = clampRadius(bottomRight);
    QPainterPath path;
    path.moveTo(rect.left() + tl, rect.top());
    path.lineTo(rect.right() - tr, rect.top());
    if (tr > 0)
        path.arcTo(QRectF(rect.right() - 2 * tr, rect.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - br);
    if (br > 0)
        path.arcTo(QRectF(rect.right() - 2 * br, rect.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(rect.left() + bl, rect.bottom());
    if (bl > 0)
        path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(rect.left(), rect.top() + tl);
    if (tl > 0)
        path.arcTo(QRectF(rect.left(), rect.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}
