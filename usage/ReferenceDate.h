#pragma once

#include <QDateTime>

// Stored times count seconds since 1 January 2001 00:00:00 UTC.
class ReferenceDate
{
public:
    ReferenceDate() = delete;

    static constexpr qint64 unixOffsetSeconds = 978307200;

    static double toSeconds(const QDateTime &dateTime);
    // A UTC date; an invalid one for a value that is not a number.
    static QDateTime fromSeconds(double seconds);
    // "2023-12-18 12:00:00 +0000", the way dates are written in diagnostics.
    static QString describe(const QDateTime &dateTime);
};
