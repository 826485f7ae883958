/*
 * Checks how KTSparkGraphPaths collects points into segments, starts a new segment at a gap, joins
 * the segments into one path and adds an end circle to the long ones. The tests feed it points
 * through addPointToCurrentPath and addNewPath, then count path elements: a segment's first point
 * is a move and each later one a line, so without a circle the element count equals the number of
 * points. addTails comes after the points, since it adds its circle to the segments themselves.
 */
#include "KTSparkGraphPaths.h"

#include <gtest/gtest.h>

namespace {
// The number of subpaths (move elements) of a path.
int subpathCount(const QPainterPath &path)
{
    int count = 0;
    for (int i = 0; i < path.elementCount(); ++i)
        count += path.elementAt(i).isMoveTo() ? 1 : 0;
    return count;
}

// The points lie on a diagonal, one apart, so the last of n is at (x0 + n - 1, 10 + n - 1).
void addRun(KTSparkGraphPaths &paths, int points, double x0 = 0)
{
    for (int i = 0; i < points; ++i)
        paths.addPointToCurrentPath(QPointF(x0 + i, 10 + i));
}
} // namespace

TEST(SparkGraphPaths, StartsAndClearsToOneEmptySegment)
{
    KTSparkGraphPaths paths;
    ASSERT_NE(paths.latestPath(), nullptr);
    EXPECT_EQ(paths.pathCount(), 1);
    EXPECT_EQ(paths.paths().size(), 1);
    EXPECT_TRUE(paths.latestPath()->isEmpty());
    EXPECT_TRUE(paths.combine().isEmpty());

    addRun(paths, 3);
    paths.addNewPath();
    addRun(paths, 2);
    EXPECT_EQ(paths.pathCount(), 2);
    // Clearing leaves one empty segment rather than none, so latestPath() can be used straight
    // away.
    paths.clear();
    EXPECT_EQ(paths.pathCount(), 1);
    EXPECT_EQ(paths.paths().size(), 1);
    EXPECT_EQ(paths.latestPath()->elementCount(), 0);
    EXPECT_TRUE(paths.combine().isEmpty());
}

TEST(SparkGraphPaths, GapsOpenOneNewSegmentAndNeverJoinSegments)
{
    KTSparkGraphPaths paths;
    paths.addNewPath(); // on the empty first segment: nothing
    EXPECT_EQ(paths.pathCount(), 1);
    addRun(paths, 2);
    paths.addNewPath();
    EXPECT_EQ(paths.pathCount(), 2);
    paths.addNewPath(); // a second gap in a row
    EXPECT_EQ(paths.pathCount(), 2);
    EXPECT_EQ(paths.paths().size(), 2);

    paths.addPointToCurrentPath(QPointF(50, 5));
    const QPainterPath &second = paths.paths()[1];
    ASSERT_EQ(second.elementCount(), 1);
    EXPECT_TRUE(second.elementAt(0).isMoveTo());

    const QPainterPath combined = paths.combine();
    EXPECT_EQ(subpathCount(combined), 2);
    // The second segment starts with a move, not a line from the first.
    ASSERT_EQ(combined.elementCount(), 3);
    EXPECT_TRUE(combined.elementAt(2).isMoveTo());
    EXPECT_EQ(QPointF(combined.elementAt(2).x, combined.elementAt(2).y), QPointF(50, 5));
}

TEST(SparkGraphPaths, TailCirclesEndEveryLongEnoughSegment)
{
    struct Case {
        int points;
        bool tail;
    };
    // The limit lies between 6 and 7 elements: six points get no circle, seven do.
    for (const Case c : {Case{1, false}, Case{6, false}, Case{7, true}, Case{12, true}}) {
        KTSparkGraphPaths paths;
        addRun(paths, c.points);
        paths.addTails(QRectF());
        const QPainterPath &segment = paths.paths()[0];
        EXPECT_EQ(segment.elementCount() > c.points, c.tail) << c.points << " points";
        if (c.tail) {
            // The circle: centred on the last point, 2.0 wide and high.
            QPainterPath circle;
            for (int i = c.points; i < segment.elementCount(); ++i)
                circle.lineTo(segment.elementAt(i).x, segment.elementAt(i).y);
            // For 7 points this is (6, 16), so the circle's box must run from 5 to 7 in x and from
            // 15 to 17 in y.
            const QPointF last(c.points - 1, 10 + c.points - 1);
            QPainterPath tail = segment;
            const QRectF box = [&] {
                QPainterPath only;
                // Starting with a move keeps the origin out of the box. Joining the curve's
                // control points by lines still gives the circle's own box, because they do not
                // leave the square around it.
                only.moveTo(segment.elementAt(c.points).x, segment.elementAt(c.points).y);
                for (int i = c.points + 1; i < segment.elementCount(); ++i)
                    only.lineTo(segment.elementAt(i).x, segment.elementAt(i).y);
                return only.boundingRect();
            }();
            EXPECT_NEAR(box.center().x(), last.x(), 1e-9);
            EXPECT_NEAR(box.center().y(), last.y(), 1e-9);
            EXPECT_NEAR(box.width(), 2.0, 1e-9);
            EXPECT_NEAR(box.height(), 2.0, 1e-9);
        }
    }

    // Not only the newest segment: an older long one gets its circle too.
    KTSparkGraphPaths paths;
    addRun(paths, 7);
    paths.addNewPath();
    // A run of three is too short for a circle, so any extra elements must come from the older
    // segment.
    addRun(paths, 3, 20);
    paths.addTails(QRectF());
    EXPECT_GT(paths.paths()[0].elementCount(), 7);
    EXPECT_EQ(paths.paths()[1].elementCount(), 3);
    EXPECT_EQ(subpathCount(paths.combine()), 3); // two segments and one circle
}
