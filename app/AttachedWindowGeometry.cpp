/*
 * Works out where an attached bubble window goes, how large it is and what outline it has, from
 * plain numbers and a style passed in with each call. Coordinates have y upwards, so a rectangle's
 * y() is its bottom edge and the top edge is the largest y. A side names where the window lies
 * relative to the point, so the arrow sits on the opposite edge. bestSide picks a side, frame
 * places window and view for it, and backgroundPath draws the matching outline; the sizes, arrow
 * inset and edge order they use must agree, or the arrow's tip misses the point.
 */
#include "AttachedWindowGeometry.h"

#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {
using G = AttachedWindowGeometry;

// The window lies left of the point, so its arrow is on the right edge; the three helpers below
// follow the same reversal, and Pinned matches none of them.
bool arrowOnRightEdge(int side) { return side == G::Left || side == G::LeftUpwards || side == G::LeftDownwards; }
bool arrowOnTopEdge(int side) { return side == G::Below || side == G::BelowLeftwards || side == G::BelowRightwards; }
bool arrowOnLeftEdge(int side) { return side == G::Right || side == G::RightUpwards || side == G::RightDownwards; }
bool arrowOnBottomEdge(int side)
{
    return side == G::Above || side == G::AboveLeftwards || side == G::AboveRightwards;
}

// Appends a quarter arc of radius r from the path's current point, turning
// at the corner, to the point `to` (both at distance r from the corner).
void cornerArc(QPainterPath &path, const QPointF &corner, const QPointF &to, double r)
{
    const QPointF from = path.currentPosition();
    // The arc's centre is the fourth corner of the square formed by from, corner and to. For
    // corner (10,10), from (8,10) and to (10,8) it is (8,8), with a radius of 2.
    const QPointF centre = from + to - corner;
    // Angles as QPainterPath measures them (counter-clockwise in a y-down
    // frame), so mirror y.
    const auto angle = [&](const QPointF &p) { return qRadiansToDegrees(std::atan2(-(p.y() - centre.y()), p.x() - centre.x())); };
    const double start = angle(from);
    double sweep = angle(to) - start;
    // atan2 jumps between 180 and -180 on the left side, so the raw difference can go the long way
    // round. From 90 to -180 gives -270, which becomes the quarter turn 90.
    while (sweep > 180)
        sweep -= 360;
    while (sweep < -180)
        sweep += 360;
    path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), start, sweep);
}

// Draws first base corner, tip, second base corner, in the direction backgroundPath travels along
// that edge. The path must already stand on the first base corner: on a top edge at (100,50) with
// base 20 and height 10 it goes to (110,60), then (120,50). Without an arrow the path stays put
// and the caller's next line closes the gap.
void appendArrow(QPainterPath &path, int side, const G::Style &style)
{
    if (!style.hasArrow)
        return;
    const double w = style.arrowBaseWidth * style.scale;
    const double h = style.arrowHeight * style.scale;
    const QPointF p = path.currentPosition();
    const double x = p.x(), y = p.y();
    if (arrowOnTopEdge(side)) {
        path.lineTo(x + w / 2, y + h);
        path.lineTo(x + w, y);
    } else if (arrowOnRightEdge(side)) {
        path.lineTo(x + h, y - w / 2);
        path.lineTo(x, y - w);
    } else if (arrowOnBottomEdge(side)) {
        path.lineTo(x - w / 2, y - h);
        path.lineTo(x - w, y);
    } else if (arrowOnLeftEdge(side)) {
        path.lineTo(x - h, y + w / 2);
        path.lineTo(x, y + w);
    }
}
} // namespace

double AttachedWindowGeometry::arrowInset(const Style &style)
{
    // Distance from the window's near edge to the arrow's tip when the arrow sits at an end of its
    // edge. With radius 8 and base 20 at scale 1 it is 18, or 10 if the corner beside the arrow is
    // square.
    return ((style.drawsRoundCornerBesideArrow ? style.cornerRadius : 0.0) + style.arrowBaseWidth / 2) * style.scale;
}

QSizeF AttachedWindowGeometry::windowSizeForView(int side, const QSizeF &viewSize, const Style &style)
{
    if (side == Pinned)
        return viewSize;
    const double m = style.viewMargin * style.scale;
    const double a = style.arrowHeight * style.scale;
    // The margin counts on both sides, the arrow's height only across the edge it stands on. A
    // 200x100 view with margin 5 and arrow height 10 needs 210x120 on side Below. hasArrow is not
    // consulted, so the room stays when the arrow is hidden.
    QSizeF size(viewSize.width() + 2 * m, viewSize.height() + 2 * m);
    if (arrowOnRightEdge(side) || arrowOnLeftEdge(side))
        size.rwidth() += a;
    else if (arrowOnTopEdge(side) || arrowOnBottomEdge(side))
        size.rheight() += a;
    return size;
}

QSizeF AttachedWindowGeometry::viewSizeForWindow(int side, const QSizeF &windowSize, const Style &style)
{
    // The window size for an empty view is exactly the margins and arrow room, so subtracting it
    // inverts windowSizeForView: 210x120 gives back 200x100. A window smaller than that yields
    // zero rather than a negative size.
    const QSizeF extra = windowSizeForView(side, QSizeF(0, 0), style);
    return QSizeF(std::max(0.0, windowSize.width() - extra.width()), std::max(0.0, windowSize.height() - extra.height()));
}

AttachedWindowGeometry::Frame AttachedWindowGeometry::frame(int side, const QSizeF &viewSize, const QPointF &point,
                                                            double distance, const Style &style,
                                                            const QPointF &pinnedOrigin)
{
    Frame f;
    if (side == Pinned) {
        f.viewFrame = QRectF(QPointF(0, 0), viewSize);
        f.window = QRectF(pinnedOrigin, viewSize);
        return f;
    }
    const double m = style.viewMargin * style.scale;
    const double a = style.arrowHeight * style.scale;
    // Relative to the window's bottom left corner, unlike f.window, which is in the point's
    // coordinates. Only an arrow on the left or bottom edge shifts the view; on the other edges
    // its room lies beyond the view.
    f.viewFrame = QRectF(m, m, viewSize.width(), viewSize.height());
    if (arrowOnLeftEdge(side))
        f.viewFrame.moveLeft(f.viewFrame.x() + a);
    else if (arrowOnBottomEdge(side))
        f.viewFrame.moveTop(f.viewFrame.y() + a); // y() is the bottom edge here
    const QSizeF size = windowSizeForView(side, viewSize, style);
    const double W = size.width(), H = size.height();
    const double I = arrowInset(style);
    double x = point.x(), y = point.y();
    // Moves the origin from the point to the window's bottom left corner so that the arrow's tip
    // lands on the point. A 210x120 window Below (500,800) starts at (395,680), its top edge at
    // 800. The sides at an edge's end use the inset instead of half the length.
    switch (side) {
    case Left: x -= W; y -= H / 2; break;
    case Below: x -= W / 2; y -= H; break;
    case Right: y -= H / 2; break;
    case Above: x -= W / 2; break;
    case LeftUpwards: x -= W; y -= I; break;
    case LeftDownwards: x -= W; y -= H - I; break;
    case RightUpwards: y -= I; break;
    case RightDownwards: y -= H - I; break;
    case AboveLeftwards: x -= W - I; break;
    case AboveRightwards: x -= I; break;
    case BelowLeftwards: x -= W - I; y -= H; break;
    case BelowRightwards: x -= I; y -= H; break;
    default: break;
    }
    // The gap is added after placing, and pushes the window away from the point on the side where
    // it lies.
    if (arrowOnRightEdge(side))
        x -= distance;
    else if (arrowOnTopEdge(side))
        y -= distance;
    else if (arrowOnLeftEdge(side))
        x += distance;
    else if (arrowOnBottomEdge(side))
        y += distance;
    f.window = QRectF(x, y, W, H);
    return f;
}

int AttachedWindowGeometry::bestSide(const QPointF &point, const QSizeF &viewSize, const QRectF &screen,
                                     const std::optional<QRectF> &parent, double distance, const Style &style)
{
    const double m = style.viewMargin * style.scale;
    const double W = viewSize.width() + 2 * m;
    const double H = viewSize.height() + 2 * m;
    // W and H cover view and margins only; D is the remaining depth between bubble and point,
    // counted once in the direction the window hangs.
    const double D = style.arrowHeight * style.scale + distance;
    const double px = point.x(), py = point.y();
    const double rLeft = screen.x(), rRight = screen.x() + screen.width();
    const double rBottom = screen.y(), rTop = screen.y() + screen.height();

    int side = Below;
    // Below is preferred, then Right, Left and Above. If none has room, Below stays. With the
    // screen's bottom at 0, a point at y 50, H 100 and D 10, the window would reach -60, so
    // another side is tried.
    if (py - H - D < rBottom) {
        if (px + W + D < rRight)
            side = Right;
        else if (px - W - D >= rLeft)
            side = Left;
        else if (py + H + D < rTop)
            side = Above;
    }

    const QRectF q = parent.value_or(screen);
    const double qLeft = q.x(), qRight = q.x() + q.width();
    const double qBottom = q.y(), qTop = q.y() + q.height();
    const double I = arrowInset(style);
    // The second step slides the bubble along its edge when centring it would cross the parent's
    // bounds, or the screen's if there is no parent. The slid position must still fit the screen,
    // otherwise the centred side is kept.
    if (side == Left || side == Right) {
        if (qBottom > py - H / 2) {
            if (py + H - I < rTop)
                side = side == Left ? LeftUpwards : RightUpwards;
        } else if (qTop <= py + H / 2 && rBottom <= py - H + I) {
            side = side == Left ? LeftDownwards : RightDownwards;
        }
    } else {
        if (qLeft > px - W / 2) {
            if (px + W - I < rRight)
                side = side == Below ? BelowRightwards : AboveRightwards;
        } else if (qRight <= px + W / 2 && rLeft <= px - W + I) {
            side = side == Below ? BelowLeftwards : AboveLeftwards;
        }
    }
    return side;
}

QPainterPath AttachedWindowGeometry::backgroundPath(int side, const QRectF &viewFrame, const Style &style)
{
    const double S = style.scale;
    const double r = style.cornerRadius * S;
    const double w = style.arrowBaseWidth * S;
    const double m = style.viewMargin * S;
    const QRectF area = side == Pinned ? viewFrame : viewFrame.adjusted(-m, -m, m, m);
    const double minX = area.x() * S, maxX = (area.x() + area.width()) * S, midX = (minX + maxX) / 2;
    const double minY = area.y() * S, maxY = (area.y() + area.height()) * S, midY = (minY + maxY) / 2;

    const bool roundBeside = style.drawsRoundCornerBesideArrow;
    // A corner is named with the two sides whose arrow touches it. It is square for those unless
    // rounding beside the arrow is on, because the arrow then starts right at the corner.
    const auto rounded = [&](int a, int b) { return r > 0 && (roundBeside || (side != a && side != b)); };
    const bool topLeft = rounded(BelowRightwards, RightDownwards);
    const bool topRight = rounded(BelowLeftwards, LeftDownwards);
    const bool bottomRight = rounded(AboveLeftwards, LeftUpwards);
    const bool bottomLeft = rounded(AboveRightwards, RightUpwards);

    QPainterPath path;
    // Top edge, left to right.
    path.moveTo(minX + (topLeft ? r : 0), maxY);
    const double topEnd = maxX - (topRight ? r : 0);
    if (side == BelowRightwards) {
        appendArrow(path, side, style);
    } else if (side == Below) {
        path.lineTo(midX - w / 2, maxY);
        appendArrow(path, side, style);
    } else if (side == BelowLeftwards) {
        // The arrow takes up the last stretch before the corner, so its second base point falls on
        // topEnd and the line below has no length.
        path.lineTo(topEnd - w, maxY);
        appendArrow(path, side, style);
    }
    path.lineTo(topEnd, maxY);
    if (topRight)
        cornerArc(path, QPointF(maxX, maxY), QPointF(maxX, maxY - r), r);

    // Right edge, top to bottom.
    const double rightEnd = minY + (bottomRight ? r : 0);
    if (side == LeftDownwards) {
        appendArrow(path, side, style);
    } else if (side == Left) {
        // This edge is walked downwards, so the arrow begins at its upper base point; the bottom
        // edge likewise begins at the right one and the left edge at the lower one.
        path.lineTo(maxX, midY + w / 2);
        appendArrow(path, side, style);
    } else if (side == LeftUpwards) {
        path.lineTo(maxX, rightEnd + w);
        appendArrow(path, side, style);
    }
    path.lineTo(maxX, rightEnd);
    if (bottomRight)
        cornerArc(path, QPointF(maxX, minY), QPointF(maxX - r, minY), r);

    // Bottom edge, right to left.
    const double bottomEnd = minX + (bottomLeft ? r : 0);
    if (side == AboveLeftwards) {
        appendArrow(path, side, style);
    } else if (side == Above) {
        path.lineTo(midX + w / 2, minY);
        appendArrow(path, side, style);
    } else if (side == AboveRightwards) {
        path.lineTo(bottomEnd + w, minY);
        appendArrow(path, side, style);
    }
    path.lineTo(bottomEnd, minY);
    if (bottomLeft)
        cornerArc(path, QPointF(minX, minY), QPointF(minX, minY + r), r);

    // Left edge, bottom to top.
    const double leftEnd = maxY - (topLeft ? r : 0);
    if (side == RightUpwards) {
        appendArrow(path, side, style);
    } else if (side == Right) {
        path.lineTo(minX, midY - w / 2);
        appendArrow(path, side, style);
    } else if (side == RightDownwards) {
        path.lineTo(minX, leftEnd - w);
        appendArrow(path, side, style);
    }
    path.lineTo(minX, leftEnd);
    if (topLeft)
        cornerArc(path, QPointF(minX, maxY), QPointF(minX + r, maxY), r);
    path.closeSubpath();
    return path;
}

// The border is drawn inside the outline, so a width beyond the margin would reach under the view.
double AttachedWindowGeometry::validBorderWidth(double value, double viewMargin) { return std::min(value, viewMargin); }

double AttachedWindowGeometry::validViewMargin(double value) { return std::max(value, 0.0); }

double AttachedWindowGeometry::validCornerRadius(double value, const QSizeF &viewSize, double viewMargin,
                                                 double arrowBaseWidth)
{
    // Two corners and the arrow's base must fit on the shorter edge, margins included. A 200x100
    // view with margin 5 and base 20 allows (100 + 10 - 20) / 2 = 45. The outer max turns a
    // negative limit, as for an empty view without margin, into 0.
    const double limit =
        (std::min(viewSize.width(), viewSize.height()) + 2 * viewMargin - arrowBaseWidth) / 2;
    return std::max(0.0, std::min(value, limit));
}

double AttachedWindowGeometry::validArrowBaseWidth(double value, const QSizeF &viewSize, double viewMargin,
                                                   double cornerRadius, bool drawsRoundCornerBesideArrow)
{
    // The counterpart of the radius limit: one corner is taken off the shorter edge, and the
    // second only if the one beside the arrow is round too. With radius 8 the same view allows 102
    // or 94.
    double limit = std::min(viewSize.width(), viewSize.height()) + 2 * viewMargin - cornerRadius;
    if (drawsRoundCornerBesideArrow)
        limit -= cornerRadius;
    return std::min(value, limit);
}

double AttachedWindowGeometry::quantizedMainWindowWidth(bool gridLayout, double currentWidth, double columnWidth,
                                                        double listWidth, bool forceDoubleWidth, bool pinned,
                                                        double margin)
{
    double width = 0;
    if (gridLayout) {
        const float w = float(currentWidth);
        if (w != 0 && columnWidth > 0) {
            // Rounds down to whole columns but keeps at least one: with columns of 300, a width of
            // 700 becomes 600 and 250 becomes 300. An unset width of 0 also starts at one column.
            const double columns = std::floor(double(w) / columnWidth);
            width = columns * columnWidth;
            if (width == 0)
                width = columnWidth;
        } else {
            width = columnWidth;
        }
        if (forceDoubleWidth && width < 2 * columnWidth)
            width = 2 * columnWidth;
    } else {
        width = listWidth;
    }
    // Added after the rounding, so the columns are measured without margins; a pinned window has
    // none.
    if (!pinned)
        width += 2 * margin;
    return width;
}
