/*
 * Converts between dates and seconds since 2001 by shifting Unix time, and formats dates in UTC.
 */
#include "ReferenceDate.h"

#include <QTimeZone>
#include <cmath>

double ReferenceDate::toSeconds(const QDateTime &dateTime)
{
    return double(dateTime.toMSecsSinceEpoch()) / 1000.0 - double(unixOffsetSeconds);
}

QDateTime ReferenceDate::fromSeconds(double seconds)
{
    // Infinities are refused too, because llround() has no defined result for them.
    if (!std::isfinite(seconds))
        return QDateTime();
    // Rounding keeps the millisecond when the double lands just under it.
    const qint64 ms = qint64(std::llround((seconds + double(unixOffsetSeconds)) * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

QString ReferenceDate::describe(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QStringLiteral("(null)");
    return dateTime.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}
