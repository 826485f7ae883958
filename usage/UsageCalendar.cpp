/*
 * Works out reset dates and usage periods in local time, to the whole hour. getNextResetDate()
 * forms a candidate for today or this month, compares it with the current hour and, once it has
 * passed, steps on through datePlusOneDay() or datePlusOneMonth(); both end in dateWithHour(),
 * which deals with daylight-saving gaps. getCurrentUsageDateRange() and currentUsagePeriod() read
 * the settings and pass them to these rules. No state is kept between calls, and the current time
 * comes from UsageClock.
 */
#include "UsageCalendar.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "UsageClock.h"

#include <QLocale>
#include <QVariantMap>
#include <algorithm>

namespace {
QString ordinal(int n)
{
    const int lastTwo = n % 100;
    const char *suffix = "th";
    // 11, 12 and 13 keep "th" although they end in 1, 2 and 3; 21 passes the test and gets "st".
    if (lastTwo < 11 || lastTwo > 13) {
        switch (n % 10) {
        case 1: suffix = "st"; break;
        case 2: suffix = "nd"; break;
        case 3: suffix = "rd"; break;
        default: break;
        }
    }
    return QString::number(n) + QLatin1String(suffix);
}

QVariantMap choice(const QString &label, qint64 value)
{
    return QVariantMap{{Keys::ChoiceLabel, label}, {Keys::ChoiceValue, value}};
}

// Keeps QTime valid for a stored hour out of range: 25 becomes 23 and -1 becomes 0.
int clampedHour(qint64 hour) { return int(std::clamp<qint64>(hour, 0, 23)); }
} // namespace

QVariantList UsageCalendar::autoResetDaysChoices()
{
    QVariantList choices;
    for (int day = 1; day <= 30; ++day)
        choices.append(choice(ordinal(day), day));
    choices.append(choice(QStringLiteral("Last"), LastDay));
    choices.append(choice(QStringLiteral("Every"), EveryDay));
    return choices;
}

qint64 UsageCalendar::getAutoResetDay(qint64 day)
{
    return day == LastDay ? UsageClock::now().date().daysInMonth() : day;
}

int UsageCalendar::dayInMonth(qint64 day, int year, int month)
{
    const int days = QDate(year, month, 1).daysInMonth();
    // LastDay is negative, so it must be caught before the lower bound below, which would turn it
    // into 1. In a 28-day February, 30 and LastDay both give 28, while 0 gives 1.
    if (day == LastDay || day > days)
        return days;
    return day < 1 ? 1 : int(day);
}

QDateTime UsageCalendar::dateWithHour(const QDate &date, qint64 hour)
{
    const int h = clampedHour(hour);
    QDateTime result(date, QTime(h, 0), Qt::LocalTime);
    // Qt may return a time inside a gap as invalid or moved, so the date and hour are compared
    // with what was asked for. With a gap from 2:00 to 3:00, hour 2 fails here and the loop
    // returns 3:00.
    if (result.isValid() && result.date() == date && result.time().hour() == h)
        return result;
    // The hour falls in a daylight-saving gap: the first whole hour after it.
    for (int later = h + 1; later < 24; ++later) {
        const QDateTime candidate(date, QTime(later, 0), Qt::LocalTime);
        if (candidate.isValid() && candidate.time().hour() == later)
            return candidate;
    }
    // Reached when no later hour of the day exists, as with hour 23 inside a gap.
    return QDateTime(date.addDays(1), QTime(0, 0), Qt::LocalTime);
}

QDateTime UsageCalendar::cutToHour(const QDateTime &dateTime)
{
    const QDateTime local = dateTime.toLocalTime();
    return QDateTime(local.date(), QTime(local.time().hour(), 0), Qt::LocalTime);
}

QDateTime UsageCalendar::dateWithNoTime() { return dateWithHour(UsageClock::now().date(), 0); }

QDateTime UsageCalendar::dateWithHour() { return cutToHour(UsageClock::now()); }

QDateTime UsageCalendar::datePlusOneDay(const QDateTime &date, qint64 hour)
{
    return dateWithHour(date.toLocalTime().date().addDays(1), hour);
}

QDateTime UsageCalendar::datePlusOneMonth(const QDateTime &date, qint64 day, qint64 hour)
{
    const QDate next = date.toLocalTime().date().addMonths(1);
    // The day comes from the reset day, not from the date: LastDay counted from 28 February gives
    // 31 March, where addMonths() alone would stay on the 28th.
    return dateWithHour(QDate(next.year(), next.month(), dayInMonth(day, next.year(), next.month())), hour);
}

QDateTime UsageCalendar::dateMinusOneDay(const QDateTime &date)
{
    const QDateTime local = date.toLocalTime();
    return QDateTime(local.date().addDays(-1), local.time(), Qt::LocalTime);
}

QDateTime UsageCalendar::dateMinusOneMonth(const QDateTime &date)
{
    const QDateTime local = date.toLocalTime();
    return QDateTime(local.date().addMonths(-1), local.time(), Qt::LocalTime);
}

// Compares whole hours, so a reset is due from the start of its hour. With day 15, hour 0 and now
// 20 March, the candidate 15 March has passed: a last reset on 10 March gives 15 April, but one on
// 15 February gives 15 March. The result can therefore lie in the past, which marks a reset that
// was missed.
QDateTime UsageCalendar::getNextResetDate(const QDateTime &last, qint64 day, qint64 hour)
{
    const QDateTime nowHour = dateWithHour();
    const QDate today = UsageClock::now().date();
    const bool daily = day == EveryDay;
    const QDateTime candidate = daily
        ? dateWithHour(today, hour)
        : dateWithHour(QDate(today.year(), today.month(), dayInMonth(day, today.year(), today.month())), hour);
    const auto following = [&](const QDateTime &from) {
        return daily ? datePlusOneDay(from, hour) : datePlusOneMonth(from, day, hour);
    };

    // The reset already happened in this very hour.
    if (last.isValid() && candidate == nowHour && cutToHour(last) == nowHour)
        return following(last);
    if (candidate < nowHour)
        return following(last.isValid() ? last : nowHour);
    return candidate;
}

UsageCalendar::UsagePeriod UsageCalendar::periodForHour(quint64 hour, quint64 start, quint64 end)
{
    // The start hour is included and the end hour is not. From 23 to 7 the range wraps past
    // midnight, so 23 and 6 are off-peak and 7 is peak. Equal hours leave no off-peak time at all.
    if (start < end)
        return start <= hour && hour < end ? OffPeak : Peak;
    if (start > end)
        return hour >= start || hour < end ? OffPeak : Peak;
    return Peak;
}

UsageCalendar::UsagePeriod UsageCalendar::currentUsagePeriod()
{
    if (Configuration::getInteger(Keys::UsageMonitorQuotaType) == 0)
        return Anytime;
    const qint64 start = getHourAsInteger(Configuration::getString(Keys::UsageMonitorOffPeakStartTime));
    const qint64 end = getHourAsInteger(Configuration::getString(Keys::UsageMonitorOffPeakEndTime));
    return periodForHour(quint64(UsageClock::now().time().hour()), quint64(start), quint64(end));
}

qint64 UsageCalendar::getHourAsInteger(const QString &text)
{
    // The leading integer of the first two characters, as a C integer
    // conversion reads it: blanks, an optional sign, digits.
    const QString head = text.left(2).trimmed();
    qint64 value = 0;
    int i = 0;
    bool negative = false;
    if (i < head.size() && (head.at(i) == QLatin1Char('-') || head.at(i) == QLatin1Char('+')))
        negative = head.at(i++) == QLatin1Char('-');
    for (; i < head.size() && head.at(i).isDigit(); ++i)
        value = value * 10 + head.at(i).digitValue();
    return negative ? -value : value;
}

std::optional<std::pair<QDateTime, QDateTime>> UsageCalendar::getCurrentUsageDateRange()
{
    if (Configuration::getInteger(Keys::UsageMonitorEnabled) != 1)
        return std::nullopt;
    // A setting without a value reads as 0, which dayInMonth() turns into the 1st.
    const qint64 day = qint64(
        Configuration::getObject(Keys::UsageMonitorAnniversaryDay).toMap().value(Keys::ChoiceValue).toLongLong());
    const qint64 hour = Configuration::getInteger(Keys::UsageMonitorAnniversaryHour);
    // No last reset is passed, so the end depends on the clock alone: day 15, hour 0 on 20 March
    // gives 15 April, and the start becomes 15 March.
    const QDateTime end = getNextResetDate(QDateTime(), day, hour);
    return std::make_pair(dateMinusOneMonth(end), end);
}

QString UsageCalendar::dateAsFormattedString(const QDateTime &date)
{
    if (!date.isValid())
        return QStringLiteral("-");
    const QLocale locale = QLocale::system();
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(local.time(), QLocale::ShortFormat);
}

QString UsageCalendar::timestampAsFormattedString(double referenceSeconds)
{
    // Zero stands for no stored time; without this test it would be shown as the reference date
    // itself.
    if (referenceSeconds == 0)
        return QStringLiteral("-");
    return dateAsFormattedString(UsageClock::fromReferenceSeconds(referenceSeconds));
}
