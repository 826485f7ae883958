/*
 * Works out calendar spans and levels of detail with stateless functions. datesForPeriod takes
 * "now" as an argument and returns a start and an end in local time. allowedLevels depends only on
 * a span's length in seconds, not on the period that gave it, and clampLevel moves a level into
 * such a range.
 */
#include "HistoryPeriods.h"

#include <QDate>
#include <QTime>

namespace {
QDateTime localAt(const QDate &date, const QTime &time = QTime(0, 0))
{
    // A wall-clock time that a daylight-saving change skips becomes the
    // first moment after the gap.
    return QDateTime(date, time, Qt::LocalTime);
}

// Month steps start from day 1 because addMonths shortens a day the target month lacks: 31 March
// minus one month would give 28 or 29 February.
QDate firstOfMonth(const QDate &date) { return QDate(date.year(), date.month(), 1); }

// Day 0 of the month after: the month's last day.
QDate lastOfMonth(const QDate &date) { return firstOfMonth(date).addMonths(1).addDays(-1); }

// Sunday on or before the date (weekday 1 of the date's week).
QDate sundayOfWeek(const QDate &date) { return date.addDays(-(date.dayOfWeek() % 7)); }

// The last whole second of a day, so a plain day from 00:00 measures 86399 seconds, not 86400.
const QTime endOfDay(23, 59, 59);
} // namespace

QString HistoryPeriods::title(int period)
{
    switch (period) {
    case Last6Hours: return QStringLiteral("Last 6 Hours");
    case Last12Hours: return QStringLiteral("Last 12 Hours");
    case Last24Hours: return QStringLiteral("Last 24 Hours");
    case Today: return QStringLiteral("Today");
    case Yesterday: return QStringLiteral("Yesterday");
    case ThisWeek: return QStringLiteral("This Week");
    case LastWeek: return QStringLiteral("Last Week");
    case Last7Days: return QStringLiteral("Last 7 Days");
    case ThisMonth: return QStringLiteral("This Month");
    case LastMonth: return QStringLiteral("Last Month");
    case Last3Months: return QStringLiteral("Last 3 Months");
    case Last6Months: return QStringLiteral("Last 6 Months");
    case YearToDate: return QStringLiteral("Year to Date");
    case LastYear: return QStringLiteral("Last Year");
    case UsagePeriod: return QStringLiteral("Usage Period");
    default: return QString();
    }
}

QString HistoryPeriods::levelTitle(int level)
{
    switch (level) {
    case 0: return QStringLiteral("5 Minutes");
    case 1: return QStringLiteral("15 Minutes");
    case 2: return QStringLiteral("Hours");
    case 3: return QStringLiteral("Days");
    case 4: return QStringLiteral("Months");
    default: return QString();
    }
}

std::pair<QDateTime, QDateTime> HistoryPeriods::datesForPeriod(int period, const QDateTime &nowAnyZone)
{
    // The conversion comes before the date is read, since near midnight another zone's date can be
    // a different day.
    const QDateTime now = nowAnyZone.toLocalTime();
    const QDate today = now.date();
    switch (period) {
    case Last6Hours:
    case Last12Hours:
    case Last24Hours: {
        // Whole seconds; the start also floored to five minutes. Counted in
        // elapsed time, so a daylight-saving change inside the span does not
        // shorten or lengthen it.
        const QDateTime end = now.addMSecs(-now.time().msec());
        const QTime t = end.time();
        // At 14:37:42 this takes off (37 % 5) * 60 + 42 = 162 seconds and gives 14:35:00. Six
        // hours back, the start is 08:35:00 while the end stays 14:37:42, so the span can exceed
        // the named hours by up to 299 seconds.
        const QDateTime floored = end.addSecs(-qint64((t.minute() % 5) * 60 + t.second()));
        const int hours = period == Last6Hours ? 6 : (period == Last12Hours ? 12 : 24);
        return {floored.addSecs(-qint64(hours) * 3600), end};
    }
    case Today:
        return {localAt(today), localAt(today, endOfDay)};
    case Yesterday:
        return {localAt(today.addDays(-1)), localAt(today.addDays(-1), endOfDay)};
    case ThisWeek:
        // On Wednesday the 15th this runs from Sunday the 12th to Sunday the 19th, both at 00:00.
        // On a Sunday, dayOfWeek() is 7 and 7 % 7 is 0, so the week starts that same day.
        return {localAt(sundayOfWeek(today)), localAt(sundayOfWeek(today).addDays(7))};
    case LastWeek:
        return {localAt(sundayOfWeek(today).addDays(-7)), localAt(sundayOfWeek(today))};
    case Last7Days:
        // Seven whole days that end where today begins; today itself is left out.
        return {localAt(today.addDays(-7)), localAt(today)};
    case ThisMonth:
        return {localAt(firstOfMonth(today)), localAt(lastOfMonth(today), endOfDay)};
    case LastMonth: {
        const QDate previous = firstOfMonth(today).addMonths(-1);
        return {localAt(previous), localAt(lastOfMonth(previous), endOfDay)};
    }
    case Last3Months:
        // The current month comes on top of the three before it: in May the span is 1 February to
        // 31 May. The six-month case works the same way and covers seven calendar months.
        return {localAt(firstOfMonth(today).addMonths(-3)), localAt(lastOfMonth(today), endOfDay)};
    case Last6Months:
        return {localAt(firstOfMonth(today).addMonths(-6)), localAt(lastOfMonth(today), endOfDay)};
    case YearToDate:
        return {localAt(QDate(today.year(), 1, 1)), localAt(today, endOfDay)};
    case LastYear:
        // The twelve full months before the current one, not the previous calendar year: in May,
        // from 1 May a year ago to 30 April.
        return {localAt(firstOfMonth(today).addMonths(-12)),
                localAt(firstOfMonth(today).addDays(-1), endOfDay)};
    case UsagePeriod:
    case Custom:
        return {localAt(firstOfMonth(today)), localAt(lastOfMonth(today))};
    default:
        return {localAt(today), localAt(today)};
    }
}

HistoryPeriods::LevelRange HistoryPeriods::allowedLevels(qint64 s)
{
    // The limits are tested in ascending order and the first that fits decides, so their order
    // matters. 90000 seconds are 25 hours, which leaves room for the rounded start of the last 24
    // hours (at most 86400 + 299 = 86699).
    if (s <= 90000)
        return {0, 2};
    if (s <= 172800)
        return {1, 3};
    // Inclusive, so a Sunday to Sunday week without a clock change, exactly 604800 seconds, still
    // allows hours.
    if (s <= 604800)
        return {2, 3};
    // Exactly 30 days: a 30-day month ending at 23:59:59 has 2591999 seconds and allows days only,
    // while a 31-day month has 2678399 and allows months too.
    if (s <= 2592000)
        return {3, 3};
    // 217 days, enough for the last 6 months, whose seven calendar months come to 215 days at
    // most.
    if (s <= 18748800)
        return {3, 4};
    return {4, 4};
}

int HistoryPeriods::clampLevel(int level, const LevelRange &range)
{
    if (level > range.highest)
        level = range.highest;
    if (level < range.lowest)
        level = range.lowest;
    return level;
}
