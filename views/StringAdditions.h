#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>

class QPainter;

// Text helpers shared by the views and the model.
class StringAdditions
{
public:
    StringAdditions() = delete;

    // The text shortened from its end with a trailing "…" so that it fits the
    // width when drawn with the font; unchanged when it fits. At least one
    // character stays before the ellipsis.
    static QString stringByTruncatingToWidth(const QString &text, double width, const QFont &font);
    // YES when the search text occurs in the text; an empty search text is never found.
    static bool vqContainsString(const QString &text, const QString &search,
                                 Qt::CaseSensitivity sensitivity = Qt::CaseSensitive);
    // A new random UUID: 36 characters, upper-case hexadecimal, groups 8-4-4-4-12.
    static QString stringWithUUID();
    // Draws the text in a box of its own size whose lower-left corner is the
    // point, turned about the point by the angle in degrees (positive turns
    // counter-clockwise on screen). The painter's state is unchanged afterwards.
    static void drawAtPoint(QPainter &painter, const QString &text, const QPointF &point, double angleDegrees,
                            const QFont &font, const QColor &color);
};
