#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <utility>

// The periods and levels of detail of the history window: the header title
// of each period, its start and end in the local calendar for a given "now",
// and which levels of detail a span allows.
//
// Periods: 0 last 6 hours, 1 last 12 hours, 2 last 24 hours, 3 today,
// 4 yesterday, 5 this week, 6 last week, 7 last 7 days, 8 this month,
// 9 last month, 10 last 3 months, 11 last 6 months, 12 year to date,
// 13 last year, 14 separator, 15 usage period, 16 separator, 17 custom.
// Levels: 0 five minutes, 1 fifteen minutes, 2 hours, 3 days, 4 months.
// Weeks run from Sunday to Sunday, whatever the locale's first weekday.
class HistoryPeriods
{
public:
    HistoryPeriods() = delete;

    enum Period {
        Last6Hours = 0,
        Last12Hours = 1,
        Last24Hours = 2,
        Today = 3,
        Yesterday = 4,
        ThisWeek = 5,
        LastWeek = 6,
        Last7Days = 7,
        ThisMonth = 8,
        LastMonth = 9,
        Last3Months = 10,
        Last6Months = 11,
        YearToDate = 12,
        LastYear = 13,
        Separator1 = 14,
        UsagePeriod = 15,
        Separator2 = 16,
        Custom = 17,
    };
    static constexpr int PeriodCount = 18;
    static constexpr int LevelCount = 5;

    // The header title ("Last 6 Hours" ...); empty for the separators and custom.
    static QString title(int period);
    // The level pop-up's entry titles ("5 Minutes" ... "Months").
    static QString levelTitle(int level);
    static bool isSeparator(int period) { return period == Separator1 || period == Separator2; }

    // The dates the period's rules give for now (local time). The usage
    // period without a running usage monitor and the custom period give the
    // current month (the 1st to its last day at 00:00); the separators today
    // at 00:00 for both.
    static std::pair<QDateTime, QDateTime> datesForPeriod(int period, const QDateTime &now);

    struct LevelRange {
        int lowest = 0;
        int highest = 0;
        bool allows(int level) const { return level >= lowest && level <= highest; }
        bool operator==(const LevelRange &) const = default;
    };
    // The levels allowed for a span in seconds.
    static LevelRange allowedLevels(qint64 spanSeconds);
    // The level moved into the range (above the highest → highest, then
    // below the lowest → lowest).
    static int clampLevel(int level, const LevelRange &range);
};
