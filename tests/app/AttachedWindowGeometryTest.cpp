/*
 * Checks the window's arithmetic alone, with no window on a screen. A side, a content size and a
 * point give the window's frame and the content's place in it; from that frame the outline with
 * its arrow is drawn. Further tests choose the side that suits a screen, hold the appearance
 * values to their limits and snap the main window to whole columns. The y axis points upwards
 * throughout, so the upper edge of a rectangle is its y plus its height.
 */
#include "AttachedWindowGeometry.h"

#include <gtest/gtest.h>

using G = AttachedWindowGeometry;

namespace {
const G::Style Defaults;
const QSizeF View(400, 300);
const QPointF P(1000, 700);

// The path's corner points (the ends of its straight segments).
QList<QPointF> vertices(const QPainterPath &path)
{
    // Rounded corners are stored as curve elements and are left out, so the first point in the
    // list is where the outline begins.
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo() || e.isLineTo())
            points.append(QPointF(e.x, e.y));
    }
    return points;
}

// The coordinates are compared with a tiny tolerance, because the outline's points are results of
// floating-point sums.
bool hasVertex(const QPainterPath &path, const QPointF &p)
{
    for (const QPointF &v : vertices(path))
        if (std::abs(v.x() - p.x()) < 1e-9 && std::abs(v.y() - p.y()) < 1e-9)
            return true;
    return false;
}
} // namespace

// Each expected frame is written as the sum that leads to it. To the left, the width is 400 + 2 ×
// 2 + 10 = 414 and the height 304, and the window ends 3 before the point. It is centred on the
// point by half its height, 152. The sides with a direction replace that half by the inset of 18.
TEST(AttachedWindowGeometryTest, EachSidePlacesTheWindowAndTheContentAroundThePoint)
{
    // 400 × 300 content, margin 2, arrow 10, inset 18, distance 3; y upwards.
    struct Case {
        int side;
        QRectF window;
        QPointF viewOrigin;
    } cases[] = {
        {G::Left, {1000 - 414 - 3, 700 - 152, 414, 304}, {2, 2}},
        {G::Below, {1000 - 202, 700 - 314 - 3, 404, 314}, {2, 2}},
        {G::Right, {1000 + 3, 700 - 152, 414, 304}, {12, 2}},
        {G::Above, {1000 - 202, 700 + 3, 404, 314}, {2, 12}},
        {G::LeftUpwards, {1000 - 414 - 3, 700 - 18, 414, 304}, {2, 2}},
        {G::LeftDownwards, {1000 - 414 - 3, 700 - (304 - 18), 414, 304}, {2, 2}},
        {G::RightUpwards, {1000 + 3, 700 - 18, 414, 304}, {12, 2}},
        {G::RightDownwards, {1000 + 3, 700 - (304 - 18), 414, 304}, {12, 2}},
        {G::AboveLeftwards, {1000 - (404 - 18), 700 + 3, 404, 314}, {2, 12}},
        {G::AboveRightwards, {1000 - 18, 700 + 3, 404, 314}, {2, 12}},
        {G::BelowLeftwards, {1000 - (404 - 18), 700 - 314 - 3, 404, 314}, {2, 2}},
        {G::BelowRightwards, {1000 - 18, 700 - 314 - 3, 404, 314}, {2, 2}},
    };
    for (const Case &c : cases) {
        const G::Frame f = G::frame(c.side, View, P, 3.0, Defaults);
        EXPECT_EQ(f.window, c.window) << "side " << c.side;
        EXPECT_EQ(f.viewFrame, QRectF(c.viewOrigin, View)) << "side " << c.side;
        // The two size conversions must undo each other, otherwise content and window would change
        // size each time one follows the other.
        EXPECT_EQ(G::windowSizeForView(c.side, View, Defaults), c.window.size()) << "side " << c.side;
        EXPECT_EQ(G::viewSizeForWindow(c.side, c.window.size(), Defaults), View) << "side " << c.side;
    }
    // Pinned: no margin, no arrow, the window keeps its own origin.
    const G::Frame pinned = G::frame(G::Pinned, View, P, 3.0, Defaults, QPointF(50, 60));
    EXPECT_EQ(pinned.window, QRectF(50, 60, 400, 300));
    EXPECT_EQ(pinned.viewFrame, QRectF(0, 0, 400, 300));
    // The inset is the distance from the window's corner to the arrow's tip. A round corner beside
    // the arrow adds its radius of 8 to the 10 that a square corner needs.
    EXPECT_DOUBLE_EQ(G::arrowInset(Defaults), 18.0);
    G::Style square = Defaults;
    square.drawsRoundCornerBesideArrow = false;
    EXPECT_DOUBLE_EQ(G::arrowInset(square), 10.0);
}

TEST(AttachedWindowGeometryTest, TheArrowTipOfEverySideSitsOnThePointAndTheOutlineFillsTheWindow)
{
    // The twelve sides that have an arrow; the pinned form has none and is checked elsewhere.
    for (int side = 0; side <= 11; ++side) {
        for (bool roundBeside : {true, false}) {
            G::Style style = Defaults;
            style.drawsRoundCornerBesideArrow = roundBeside;
            // With distance 0 the tip has to meet the point exactly, so it can be looked up among
            // the outline's corners.
            const G::Frame f = G::frame(side, View, P, 0.0, style);
            const QPainterPath path = G::backgroundPath(side, f.viewFrame, style);
            // For the side below, the window is at (798, 386) and measures 404 × 314, so the tip
            // is at (202, 314), the middle of its upper edge.
            const QPointF tip = P - f.window.topLeft(); // the point in the window's coordinates
            EXPECT_TRUE(hasVertex(path, tip)) << "side " << side << " round beside " << roundBeside;
            // The outline, arrow included, must touch all four edges of the frame. A smaller one
            // would leave a strip unused, and a larger one would be cut off.
            const QRectF bounds = path.boundingRect();
            EXPECT_NEAR(bounds.x(), 0, 1e-9) << "side " << side;
            EXPECT_NEAR(bounds.y(), 0, 1e-9) << "side " << side;
            EXPECT_NEAR(bounds.width(), f.window.width(), 1e-9) << "side " << side;
            EXPECT_NEAR(bounds.height(), f.window.height(), 1e-9) << "side " << side;
        }
    }
}

TEST(AttachedWindowGeometryTest, CornersAreSquareBesideTheArrowOnlyWhenAsked)
{
    G::Style square = Defaults;
    square.drawsRoundCornerBesideArrow = false;
    // The content frame is (2, 2, 400, 300), so the body's upper edge is at 304 and the arrow
    // fills the 10 above it.
    const G::Frame f = G::frame(G::BelowRightwards, View, P, 0.0, square);
    const QPainterPath squarePath = G::backgroundPath(G::BelowRightwards, f.viewFrame, square);
    // The outline starts in the top-left corner itself, where the arrow begins.
    EXPECT_EQ(vertices(squarePath).first(), QPointF(0, 304));
    // A point half a unit inside the corner: filled when the corner is square, clear when it is
    // round.
    EXPECT_TRUE(squarePath.contains(QPointF(0.5, 303.5)));
    // The other corners stay round.
    EXPECT_FALSE(squarePath.contains(QPointF(0.5, 0.5)));

    const QPainterPath round = G::backgroundPath(G::BelowRightwards, f.viewFrame, Defaults);
    // The outline starts 8 to the right of the corner, where the rounding ends. The point tested
    // next is about 10.6 from the rounding's centre at (8, 296), more than the radius, and so lies
    // outside.
    EXPECT_EQ(vertices(round).first(), QPointF(8, 304));
    EXPECT_FALSE(round.contains(QPointF(0.5, 303.5)));

    // Pinned: rounded all round, no arrow.
    const QPainterPath pinned = G::backgroundPath(G::Pinned, QRectF(0, 0, 400, 300), Defaults);
    EXPECT_EQ(pinned.boundingRect(), QRectF(0, 0, 400, 300));
    for (const QPointF &corner : {QPointF(0.5, 0.5), QPointF(399.5, 0.5), QPointF(0.5, 299.5), QPointF(399.5, 299.5)})
        EXPECT_FALSE(pinned.contains(corner));
}

// Below is the first choice, and another side is taken only if the window would leave the screen
// there. At (960, 200) the lower edge would be at 200 - 317, under the screen, so the window goes
// to the right. At (960, 100) a centred window would reach down to -52, so it extends upwards. At
// (1800, 200) the right side would end at 2217, beyond 1920, which leaves the left.
TEST(AttachedWindowGeometryTest, TheBestSideIsBelowUnlessTheScreenSaysOtherwise)
{
    const QRectF screen(0, 0, 1920, 1080); // y upwards: the top edge is at 1080
    struct Case {
        QPointF point;
        QSizeF view;
        QRectF screen;
        int side;
        const char *what;
    } cases[] = {
        {{960, 1058}, View, screen, G::Below, "under a top panel, mid-screen"},
        {{10, 1058}, View, screen, G::BelowRightwards, "at the left edge: extends rightwards"},
        {{1910, 1058}, View, screen, G::BelowLeftwards, "at the right edge: extends leftwards"},
        {{960, 200}, View, screen, G::Right, "too low to hang below: to the right"},
        {{960, 100}, View, screen, G::RightUpwards, "right, and a centred window would reach below"},
        {{1800, 200}, View, screen, G::Left, "low at the right edge: to the left"},
        {{150, 10}, View, QRectF(0, 0, 300, 300), G::Below, "nothing fits: stays below"},
        {{150, 10}, QSizeF(280, 300), QRectF(0, 0, 300, 1080), G::Above, "only above fits"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(G::bestSide(c.point, c.view, c.screen, std::nullopt, 3.0, Defaults), c.side) << c.what;

    // A point 10 from the left edge: the window's left edge is 8 beyond the screen.
    const QPointF nearLeft(10, 1058);
    const G::Frame f = G::frame(G::bestSide(nearLeft, View, screen, std::nullopt, 3.0, Defaults), View, nearLeft,
                                3.0, Defaults);
    // The inset of 18 is more than the 10 available, and 10 - 18 is -8. The side is still the best
    // one, so a caller that needs the whole window on the screen has to move it itself.
    EXPECT_DOUBLE_EQ(f.window.x(), -8.0);
}

TEST(AttachedWindowGeometryTest, AppearanceValuesAreHeldToTheirLimits)
{
    // A border may not be wider than the margin it is drawn in, given as the second argument.
    EXPECT_EQ(G::validBorderWidth(5, 2), 2);
    EXPECT_EQ(G::validBorderWidth(1, 2), 1);
    EXPECT_EQ(G::validViewMargin(-3), 0);
    // (min(400, 300) + 2 × 2 − 20) / 2 = 142
    EXPECT_EQ(G::validCornerRadius(500, View, 2, 20), 142);
    EXPECT_EQ(G::validCornerRadius(-1, View, 2, 20), 0);
    EXPECT_EQ(G::validCornerRadius(8, View, 2, 20), 8);
    // 300 + 4 − 8, less 8 again with round corners beside the arrow
    EXPECT_EQ(G::validArrowBaseWidth(1000, View, 2, 8, true), 288);
    EXPECT_EQ(G::validArrowBaseWidth(1000, View, 2, 8, false), 296);
    // A value within the limit is returned unchanged.
    EXPECT_EQ(G::validArrowBaseWidth(20, View, 2, 8, true), 20);
}

// The column width is 500 and the list width 600, and an unpinned window adds 4 for its margins.
// For 1600 unpinned, (1600 - 4) / 500 gives three whole columns and 3 × 500 + 4 = 1504. Forcing
// raises the result to at least two columns, but only in the grid.
TEST(AttachedWindowGeometryTest, TheMainWindowWidthSnapsToWholeColumns)
{
    struct Case {
        bool grid;
        double width;
        bool force;
        bool pinned;
        double expected;
    } cases[] = {
        {true, 1004, false, false, 1004}, // two columns of 500 and the margins: stable
        {true, 1004, false, true, 1000},
        {true, 504, true, false, 1004},   // forced to two columns
        {true, 1600, true, false, 1504},  // three columns already: forcing changes nothing
        {true, 300, false, false, 504},   // less than a column: one column
        {true, 0, false, true, 500},      // no window yet
        {false, 1004, false, false, 604}, // list layout: the list width
        {false, 1004, true, true, 600},
    };
    for (const Case &c : cases)
        EXPECT_EQ(G::quantizedMainWindowWidth(c.grid, c.width, 500, 600, c.force, c.pinned), c.expected)
            << c.grid << " " << c.width << " " << c.force << " " << c.pinned;
}
