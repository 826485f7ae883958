#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <optional>
#include <utility>

// The calendar rules of the totals and of the plan usage: reset days and
// hours, the next reset date after a last reset, the peak and off-peak
// periods of the day and the current plan period. All dates are local time
// (the user's time zone) and "now" is UsageClock::now().
//
// A reset day is 1..30 (that day of the month), LastDay (the last day of the
// month) or EveryDay. A day that a month does not have (the 30th in
// February) and LastDay are resolved against each month on its own, so a
// monthly reset never skips into the month after.
class UsageCalendar
{
public:
    UsageCalendar() = delete;

    static constexpr qint64 LastDay = -1;
    static constexpr qint64 EveryDay = -2;

    enum UsagePeriod : quint64 { Anytime = 0, Peak = 1, OffPeak = 2 };

    // The reset-day choices {"label", "value"} of the preferences' pop-ups:
    // "1st" 1 ... "30th" 30, "Last" -1, "Every" -2.
    static QVariantList autoResetDaysChoices();

    // LastDay gives the number of days of the current month; every other
    // value is returned unchanged.
    static qint64 getAutoResetDay(qint64 day);
    // The day of the given month that a reset day stands for (LastDay and
    // days past the month's end give the month's last day).
    static int dayInMonth(qint64 day, int year, int month);

    // The next reset after last (invalid: none yet) for the day and hour.
    static QDateTime getNextResetDate(const QDateTime &last, qint64 day, qint64 hour);
    // The day after the date, at the hour.
    static QDateTime datePlusOneDay(const QDateTime &date, qint64 hour);
    // The reset day of the month after the date's month, at the hour.
    static QDateTime datePlusOneMonth(const QDateTime &date, qint64 day, qint64 hour);
    // One calendar day / month earlier, same time of day (the day is kept
    // within a shorter month).
    static QDateTime dateMinusOneDay(const QDateTime &date);
    static QDateTime dateMinusOneMonth(const QDateTime &date);
    // Today at 00:00; now with minutes and seconds cut off.
    static QDateTime dateWithNoTime();
    static QDateTime dateWithHour();
    // The local date at the start of the hour (minutes and seconds 0). An
    // hour that the day does not have (a daylight-saving gap) gives the
    // first moment after the gap.
    static QDateTime dateWithHour(const QDate &date, qint64 hour);
    static QDateTime cutToHour(const QDateTime &dateTime);

    // From "UsageMonitorQuotaType", "UsageMonitorOffPeakStartTime",
    // "UsageMonitorOffPeakEndTime" and the current hour.
    static UsagePeriod currentUsagePeriod();
    // The period of the hour for an off-peak time from start to end.
    static UsagePeriod periodForHour(quint64 hour, quint64 offPeakStart, quint64 offPeakEnd);
    // The integer value of the text's first two characters ("07:00" 7, "23" 23).
    static qint64 getHourAsInteger(const QString &text);

    // The current plan period (start, end) from "UsageMonitorAnniversaryDay"
    // and "UsageMonitorAnniversaryHour"; none while the usage monitor is off.
    static std::optional<std::pair<QDateTime, QDateTime>> getCurrentUsageDateRange();

    // "-" for 0 / an invalid date, else the date in the user's locale.
    static QString timestampAsFormattedString(double referenceSeconds);
    static QString dateAsFormattedString(const QDateTime &date);
};
