#pragma once

#include <QPainterPath>
#include <optional>

// Path helpers.
class PathAdditions
{
public:
    PathAdditions() = delete;

    // A new path with the path's elements in order, the last subpath closed
    // when it was left open; nothing for a path without elements.
    static std::optional<QPainterPath> quartzPath(const QPainterPath &path);
    // A rectangle with its own radius per corner (top and bottom as seen on screen).
    static QPainterPath roundedRect(const QRectF &rect, double topLeft, double topRight, double bottomLeft,
                                    double bottomRight);
};
