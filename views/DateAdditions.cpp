/*
 * Tests a half-open range, so adjoining periods never share a date.
 */
#include "DateAdditions.h"

bool DateAdditions::isDateBetween(const QDateTime &date, const QDateTime &start, const QDateTime &end)
{
    return start <= date && date < end;
}
