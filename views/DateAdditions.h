#pragma once

#include <QDateTime>

// Date helpers.
class DateAdditions
{
public:
    DateAdditions() = delete;

    // YES when start <= date < end.
    static bool isDateBetween(const QDateTime &date, const QDateTime &start, const QDateTime &end);
};
