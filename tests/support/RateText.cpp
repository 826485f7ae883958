/*
 * Turns a displayed rate back into a number, using a pattern that must match the whole text.
 */
#include "RateText.h"

#include <QRegularExpression>

double RateText::bytesPerSecond(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+(?:[.,][0-9]+)?) (B|KB|MB|GB)/s$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return -1;
    const double number = m.captured(1).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
    const QString unit = m.captured(2);
    const double scale = unit == QLatin1String("KB")   ? 1024.0
                         : unit == QLatin1String("MB") ? 1024.0 * 1024
                         : unit == QLatin1String("GB") ? 1024.0 * 1024 * 1024
                                                       : 1.0;
    return number * scale;
}
