/*
 * Measures, searches and draws text without keeping any state; widths come from the metrics of the
 * font passed in, so that font must also be the one used for drawing.
 */
#include "StringAdditions.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QUuid>

QString StringAdditions::stringByTruncatingToWidth(const QString &text, double width, const QFont &font)
{
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString ellipsis = QStringLiteral("\u2026");
    const double room = width - metrics.horizontalAdvance(ellipsis);
    QString prefix = text;
    // With characters and ellipsis 10 wide and a width of 50, room is 40: eight characters shrink
    // to four, then to three plus the ellipsis. If room is negative, one character still stays and
    // the result exceeds the width.
    while (prefix.size() > 1 && metrics.horizontalAdvance(prefix) > room)
        prefix.chop(1);
    // The last character of the fitting prefix gives way to the ellipsis;
    // one character always stays.
    if (prefix.size() > 1)
        prefix.chop(1);
    return prefix + ellipsis;
}

bool StringAdditions::vqContainsString(const QString &text, const QString &search, Qt::CaseSensitivity sensitivity)
{
    // QString::contains finds an empty string in every text, hence the separate answer.
    if (search.isEmpty())
        return false;
    return text.contains(search, sensitivity);
}

QString StringAdditions::stringWithUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void StringAdditions::drawAtPoint(QPainter &painter, const QString &text, const QPointF &point, double angleDegrees,
                                  const QFont &font, const QColor &color)
{
    constexpr double pi = 3.141592653589793;
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
    QTransform turn;
    turn.translate(point.x(), point.y());
    // Screen y grows downward: a counter-clockwise turn is a negative angle here.
    const double radians = -angleDegrees * pi / 180.0;
    turn.rotateRadians(radians);
    // Combining keeps the caller's transform in force. Translating before rotating makes the point
    // the pivot, and the box above it starts at minus its height.
    painter.setTransform(turn, true);
    painter.drawText(QRectF(QPointF(0, -size.height()), size), Qt::AlignLeft | Qt::AlignTop, text);
    painter.restore();
}
