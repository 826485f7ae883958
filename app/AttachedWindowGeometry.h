#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

// The geometry of the bubble window that hangs from the tray item, as pure
// functions. Everything here is in points with the origin at the lower left
// and y growing upwards (a rectangle's y() is its bottom edge); the window
// converts to and from the screen's coordinates.
//
// Sides: where the window lies relative to the point its arrow aims at.
class AttachedWindowGeometry
{
public:
    AttachedWindowGeometry() = delete;

    enum Side : int {
        Left = 0,          // arrow on the right edge, middle
        Below = 1,         // arrow on the top edge, middle
        Right = 2,         // arrow on the left edge, middle
        Above = 3,         // arrow on the bottom edge, middle
        LeftUpwards = 4,   // right edge, near the bottom corner
        LeftDownwards = 5, // right edge, near the top corner
        RightUpwards = 6,  // left edge, near the bottom corner
        RightDownwards = 7,
        AboveLeftwards = 8, // bottom edge, near the right corner
        AboveRightwards = 9,
        BelowLeftwards = 10, // top edge, near the right corner
        BelowRightwards = 11,
        Automatic = 12,
        Pinned = 13, // an ordinary titled window, no arrow, not placed at the point
    };

    struct Style {
        double viewMargin = 2.0;
        double arrowBaseWidth = 20.0;
        double arrowHeight = 10.0;
        double cornerRadius = 8.0;
        double borderWidth = 2.0;
        bool hasArrow = true;
        bool drawsRoundCornerBesideArrow = true;
        double scale = 1.0; // user-space scale factor
    };

    struct Frame {
        QRectF window;    // in the point's coordinates (bubble) or size only (pinned)
        QRectF viewFrame; // the content view inside the window
    };

    // How far the arrow's tip sits from the window's corner on its edge.
    static double arrowInset(const Style &style);
    // The window's frame and the content's place in it for a content of the
    // given size. Bubble sides place the window at the point; side 13 keeps
    // the origin given (the title bar is the platform's business).
    static Frame frame(int side, const QSizeF &viewSize, const QPointF &point, double distance, const Style &style,
                       const QPointF &pinnedOrigin = {});
    // The window size that holds a content of the given size, and back.
    static QSizeF windowSizeForView(int side, const QSizeF &viewSize, const Style &style);
    static QSizeF viewSizeForWindow(int side, const QSizeF &windowSize, const Style &style);
    // The side chosen for "automatic": below the point when the window fits
    // there, else right, left or above, refined to the corner variants near
    // the screen's (or parent's) edges.
    static int bestSide(const QPointF &point, const QSizeF &viewSize, const QRectF &screen,
                        const std::optional<QRectF> &parent, double distance, const Style &style);
    // The outline of the bubble, arrow included, in the window's coordinates.
    static QPainterPath backgroundPath(int side, const QRectF &viewFrame, const Style &style);

    // Setter rules of the appearance properties.
    static double validBorderWidth(double value, double viewMargin);
    static double validViewMargin(double value);
    static double validCornerRadius(double value, const QSizeF &viewSize, double viewMargin, double arrowBaseWidth);
    static double validArrowBaseWidth(double value, const QSizeF &viewSize, double viewMargin, double cornerRadius,
                                      bool drawsRoundCornerBesideArrow);

    // The main window's width snapped to whole graph columns: grid layout
    // takes as many whole columns as the current width holds (at least one,
    // two when forced), list layout the default width; a bubble adds its
    // margin on both sides.
    static double quantizedMainWindowWidth(bool gridLayout, double currentWidth, double columnWidth,
                                           double listWidth, bool forceDoubleWidth, bool pinned,
                                           double margin = 2.0);

    // The bubble sides are 0 to 11.
    static bool isBubbleSide(int side) { return side >= 0 && side <= 11; }
};
