/*
 * Sets the wall clock to chosen moments in Berlin time and checks when plan usage and totals fall
 * due for a reset, and which hours count as off-peak. Some tests ask the calendar functions
 * directly with tables of dates. Others build a target and let its totals apply the same rules,
 * moving the clock to just before and just after a due date. The clock never runs by itself, so
 * each step must set it before it asks, and the automatic resets happen only when a check is
 * called.
 */
#include "UsageFixture.h"

#include "UsageCalendar.h"

#include <QTimeZone>

using Periods = UsageFixture;

TEST_F(Periods, DailyResetDates)
{
    struct Case {
        const char *name;
        QDateTime now, last, expected;
    };
    // The result may lie in the past, and that is what makes a reset due. With a last reset at
    // 09:00 and the clock at 14:30, the answer is 14:00 today, so a restart within the reset hour
    // still resets. A last reset at 14:30 has used up today's, so the answer is tomorrow. Without
    // a last reset, an hour already gone is not made up for.
    const Case cases[] = {
        {"last yesterday after the hour", at(2024, 5, 15, 14, 30), at(2024, 5, 14, 14, 5), at(2024, 5, 15, 14)},
        {"just reset in this hour", at(2024, 5, 15, 14, 30), at(2024, 5, 15, 14, 30), at(2024, 5, 16, 14)},
        {"restart in the reset hour", at(2024, 5, 15, 14, 30), at(2024, 5, 15, 9), at(2024, 5, 15, 14)},
        {"no last reset, before the hour", at(2024, 5, 15, 10), QDateTime(), at(2024, 5, 15, 14)},
        {"no last reset, after the hour", at(2024, 5, 15, 16), QDateTime(), at(2024, 5, 16, 14)},
    };
    for (const Case &c : cases) {
        setNow(c.now);
        EXPECT_EQ(UsageCalendar::getNextResetDate(c.last, UsageCalendar::EveryDay, 14), c.expected) << c.name;
    }
}

TEST_F(Periods, MonthlyResetDatesStayInTheirMonth)
{
    struct Case {
        const char *name;
        QDateTime now, last;
        qint64 day;
        QDateTime expected;
    };
    // A day the month lacks is cut to its last day: the 30th becomes 28 February in 2023 and 29
    // February in 2024. The wanted day is not lost by this, since "Last" goes from 28 February to
    // 31 March and not to 28 March. Stepping on from 31 January must likewise land in February and
    // not spill over into March.
    const Case cases[] = {
        {"the 30th in a short February", at(2023, 2, 10, 10), QDateTime(), 30, at(2023, 2, 28, 0)},
        {"the 30th in a leap February", at(2024, 2, 10, 10), QDateTime(), 30, at(2024, 2, 29, 0)},
        {"Last in January", at(2024, 1, 10, 10), QDateTime(), UsageCalendar::LastDay, at(2024, 1, 31, 0)},
        {"Last after the January reset", at(2024, 1, 31, 0, 10), at(2024, 1, 31, 0, 10), UsageCalendar::LastDay,
         at(2024, 2, 29, 0)},
        {"Last after the February reset", at(2023, 2, 28, 0, 5), at(2023, 2, 28, 0, 5), UsageCalendar::LastDay,
         at(2023, 3, 31, 0)},
        {"the 15th, passed", at(2024, 5, 20, 10), at(2024, 5, 15, 0), 15, at(2024, 6, 15, 0)},
        {"the 15th, ahead", at(2024, 5, 10, 10), at(2024, 4, 15, 0), 15, at(2024, 5, 15, 0)},
        {"the 30th after a January reset", at(2024, 1, 30, 0, 1), at(2024, 1, 30, 0, 1), 30, at(2024, 2, 29, 0)},
    };
    for (const Case &c : cases) {
        setNow(c.now);
        EXPECT_EQ(UsageCalendar::getNextResetDate(c.last, c.day, 0), c.expected) << c.name;
    }
    setNow(at(2024, 1, 5, 9));
    // The answer for "Last" depends on the clock's month, here January with 31 days, while an
    // ordinary day comes back unchanged.
    EXPECT_EQ(UsageCalendar::getAutoResetDay(UsageCalendar::LastDay), 31);
    EXPECT_EQ(UsageCalendar::getAutoResetDay(12), 12);
}

TEST_F(Periods, ResetHoursAcrossDaylightSavingTime)
{
    // Berlin springs forward on 31 March 2024 (02:00 becomes 03:00) and falls back on 27 October.
    setNow(at(2024, 3, 30, 22));
    // 02:00 does not exist on this night, so the reset moves to the first moment after the gap.
    const QDateTime gap = UsageCalendar::getNextResetDate(QDateTime(), UsageCalendar::EveryDay, 2);
    EXPECT_EQ(gap, at(2024, 3, 31, 3));
    EXPECT_TRUE(gap.isValid());

    // A plan period of 24 hours of wall-clock time that holds only 23 real ones.
    Configuration::set(Keys::UsageMonitorAnniversaryDay,
                       QVariantMap{{Keys::ChoiceLabel, QStringLiteral("Every")}, {Keys::ChoiceValue, -2}});
    Configuration::set(Keys::UsageMonitorAnniversaryHour, 0);
    setNow(at(2024, 3, 31, 0, 30));
    const auto target = makeUsageMonitor();
    const auto totals = totalsOf(*target);
    // The reset is made at 00:30, yet the period is still bounded by the configured hour, from
    // midnight to midnight.
    totals->resetUsage();
    EXPECT_EQ(totals->usageNextResetDate(), at(2024, 4, 1, 0));
    EXPECT_EQ(totals->previousResetDate(), at(2024, 3, 31, 0));
    setNow(at(2024, 3, 31, 12, 30)); // 11.5 real hours after midnight
    // The share is taken from real time: 11.5 of 23 hours is 50 %. Wall-clock arithmetic would
    // give 12.5 of 24, about 52 %.
    EXPECT_NEAR(totals->usageElapsedTimeAsPercentage(), 11.5 / 23.0 * 100.0, 0.01);
    const auto [days, hours] = totals->usageTimeRemaining();
    EXPECT_NEAR(days, 11.5 / 24.0, 1e-5);
    EXPECT_NEAR(hours, 11.5, 1e-3);

    // Falling back: the reset hour 2 happens once, at its first occurrence.
    setNow(at(2024, 10, 26, 23));
    // The clock shows 02:00 twice this night, at 00:00 UTC and again at 01:00 UTC. Comparing
    // milliseconds against a UTC time tells the two apart, which a local time of 02:00 could not
    // do clearly.
    EXPECT_EQ(UsageCalendar::getNextResetDate(QDateTime(), UsageCalendar::EveryDay, 2).toMSecsSinceEpoch(),
              QDateTime(QDate(2024, 10, 27), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch());
}

TEST_F(Periods, AutomaticUsageResetOnTheAnniversary)
{
    Configuration::set(Keys::UsageMonitorAnniversaryDay,
                       QVariantMap{{Keys::ChoiceLabel, QStringLiteral("15th")}, {Keys::ChoiceValue, 15}});
    Configuration::set(Keys::UsageMonitorAnniversaryHour, 6);
    setNow(at(2024, 5, 10, 12));
    const auto target = makeUsageMonitor();
    const auto totals = totalsOf(*target);
    totals->setAnytimeInBytes(5 * GB);
    // At noon on 10 May the 15th is still ahead, so the running period began on 15 April at the
    // same hour.
    EXPECT_EQ(totals->usageNextResetDate(), at(2024, 5, 15, 6));
    EXPECT_EQ(totals->previousResetDate(), at(2024, 4, 15, 6));

    LogCapture log;
    // One second before the due time the check must leave the 5 GB alone; two seconds later it
    // clears them.
    setNow(at(2024, 5, 15, 5, 59, 59));
    totals->checkForUsageAutoReset();
    EXPECT_DOUBLE_EQ(totals->usageAnytimeInBytes(), 5 * GB);

    setNow(at(2024, 5, 15, 6, 0, 1));
    totals->checkForUsageAutoReset();
    EXPECT_DOUBLE_EQ(totals->usageAnytimeInBytes(), 0);
    EXPECT_EQ(log.count(QStringLiteral("usageNextResetDate has passed - resetting.")), 1);
    EXPECT_EQ(totals->usageNextResetDate(), at(2024, 6, 15, 6));

    // Once per period.
    totals->setAnytimeInBytes(1 * GB);
    // The reset has moved the due date to 15 June, so a second check within the same reset hour
    // finds nothing to do and the new 1 GB stays.
    setNow(at(2024, 5, 15, 6, 30));
    totals->checkForUsageAutoReset();
    EXPECT_DOUBLE_EQ(totals->usageAnytimeInBytes(), 1 * GB);

    // Switched off: no reset.
    Configuration::set(Keys::UsageMonitorAutoReset, false);
    // This is an hour past the June due date, so the switch alone holds the reset back.
    setNow(at(2024, 6, 15, 7));
    totals->checkForUsageAutoReset();
    EXPECT_DOUBLE_EQ(totals->usageAnytimeInBytes(), 1 * GB);
}

TEST_F(Periods, AutomaticTotalsResetAtTheConfiguredHour)
{
    setNow(at(2024, 5, 10, 12));
    const auto target = make({{Keys::TotalsAutoReset, 1},
                              {Keys::TotalsAutoResetDay, QVariantMap{{Keys::ChoiceValue, -2}}},
                              {Keys::TotalsAutoResetHour, 18}});
    const auto totals = totalsOf(*target);
    // The figure is planted in the metadata without a poll, and the totals read it from there.
    store(*target, TargetKeys::MD_TotalInBytes, 777);
    EXPECT_EQ(totals->totalsNextResetDate(), at(2024, 5, 10, 18));

    LogCapture log;
    setNow(at(2024, 5, 10, 17, 59));
    totals->checkForTotalsAutoReset();
    EXPECT_EQ(totals->totalInBytes(), 777);
    // The check runs a second late, but the next date is built from the configured hour, so the
    // delay does not carry over to the following day.
    setNow(at(2024, 5, 10, 18, 0, 1));
    totals->checkForTotalsAutoReset();
    EXPECT_EQ(totals->totalInBytes(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("totalsNextResetDate has passed - resetting.")));
    // The next one keeps the configured hour.
    EXPECT_EQ(totals->totalsNextResetDate(), at(2024, 5, 11, 18));

    // "TotalsAutoReset" off: nothing.
    target->configuration()->setValue(Keys::TotalsAutoReset, 0);
    store(*target, TargetKeys::MD_TotalInBytes, 5);
    // The reset due on 11 May at 18:00 is overdue by now. While the switch is off the check leaves
    // both the 5 bytes and the due date, so the same check clears them once the switch is on
    // again.
    setNow(at(2024, 5, 12, 19));
    totals->checkForTotalsAutoReset();
    EXPECT_EQ(totals->totalInBytes(), 5);
    // Turned on again in place: the reset that is due happens.
    target->configuration()->setValue(Keys::TotalsAutoReset, 1);
    totals->checkForTotalsAutoReset();
    EXPECT_EQ(totals->totalInBytes(), 0);
}

TEST_F(Periods, PeakAndOffPeakHours)
{
    struct Case {
        quint64 start, end;
        QList<quint64> offPeakHours;
    };
    // The start hour belongs to the off-peak time and the end hour does not. From 23 to 7 the
    // range wraps past midnight, so 23 and 0 to 6 are off-peak and 7 is peak. Equal hours give an
    // empty range, which makes the whole day peak.
    const Case cases[] = {
        {23, 7, {23, 0, 1, 2, 3, 4, 5, 6}},
        {1, 6, {1, 2, 3, 4, 5}},
        {8, 8, {}},
    };
    for (const Case &c : cases)
        for (quint64 hour = 0; hour < 24; ++hour)
            EXPECT_EQ(UsageCalendar::periodForHour(hour, c.start, c.end),
                      c.offPeakHours.contains(hour) ? UsageCalendar::OffPeak : UsageCalendar::Peak)
                << c.start << "-" << c.end << " at " << hour;

    // With the quota type still unset there is no split into peak and off-peak, whatever the hour.
    EXPECT_EQ(UsageCalendar::currentUsagePeriod(), UsageCalendar::Anytime);
    Configuration::set(Keys::UsageMonitorQuotaType, 1);
    Configuration::set(Keys::UsageMonitorOffPeakStartTime, QStringLiteral("1:00"));
    Configuration::set(Keys::UsageMonitorOffPeakEndTime, QStringLiteral("06:00"));
    setNow(at(2024, 5, 15, 3));
    EXPECT_EQ(UsageCalendar::currentUsagePeriod(), UsageCalendar::OffPeak);
    setNow(at(2024, 5, 15, 6));
    EXPECT_EQ(UsageCalendar::currentUsagePeriod(), UsageCalendar::Peak);

    // Minutes are ignored and at most two leading digits count, so "123" gives 12. Text that is
    // empty or starts with a letter gives hour 0.
    for (const auto &[text, hour] : {std::pair{"07:00", 7}, {"23", 23}, {"7:30", 7}, {"", 0}, {"x1", 0}, {"123", 12}})
        EXPECT_EQ(UsageCalendar::getHourAsInteger(QString::fromLatin1(text)), hour) << text;
}

TEST_F(Periods, CurrentPlanPeriodAndChoices)
{
    // The settings start out empty, so the usage monitor is off and there is no period to report.
    EXPECT_FALSE(UsageCalendar::getCurrentUsageDateRange());
    Configuration::set(Keys::UsageMonitorEnabled, 1);
    Configuration::set(Keys::UsageMonitorAnniversaryDay, QVariantMap{{Keys::ChoiceValue, 20}});
    Configuration::set(Keys::UsageMonitorAnniversaryHour, 8);
    // The 20th at 08:00 has passed, so the period runs from there to the same hour on 20 June.
    // Settings and clock are enough for this; no target is built.
    setNow(at(2024, 5, 25, 12));
    const auto range = UsageCalendar::getCurrentUsageDateRange();
    ASSERT_TRUE(range);
    EXPECT_EQ(range->first, at(2024, 5, 20, 8));
    EXPECT_EQ(range->second, at(2024, 6, 20, 8));

    const QVariantList choices = UsageCalendar::autoResetDaysChoices();
    // Thirty numbered days come first, with day n at index n - 1, followed by "Last" and "Every".
    // There is no entry for the 31st.
    ASSERT_EQ(choices.size(), 32);
    const auto label = [&](int i) { return choices.at(i).toMap().value(Keys::ChoiceLabel).toString(); };
    const auto value = [&](int i) { return choices.at(i).toMap().value(Keys::ChoiceValue).toLongLong(); };
    EXPECT_EQ(label(0), QStringLiteral("1st"));
    EXPECT_EQ(label(1), QStringLiteral("2nd"));
    EXPECT_EQ(label(2), QStringLiteral("3rd"));
    // 11 and 12 take "th" although they end in 1 and 2, while 21 and 23 follow their last digit
    // again.
    EXPECT_EQ(label(10), QStringLiteral("11th"));
    EXPECT_EQ(label(11), QStringLiteral("12th"));
    EXPECT_EQ(label(20), QStringLiteral("21st"));
    EXPECT_EQ(label(22), QStringLiteral("23rd"));
    EXPECT_EQ(label(29), QStringLiteral("30th"));
    EXPECT_EQ(label(30), QStringLiteral("Last"));
    EXPECT_EQ(value(30), -1);
    EXPECT_EQ(label(31), QStringLiteral("Every"));
    EXPECT_EQ(value(31), -2);
}

TEST_F(Periods, TimeRemaining)
{
    const auto target = makeUsageMonitor();
    const auto totals = totalsOf(*target);
    setNow(totals->usageNextResetDate().addSecs(-36 * 3600));
    const auto [days, hours] = totals->usageTimeRemaining();
    // The two figures overlap: days is the whole 36 hours as a fraction, 1.5, and hours is what
    // remains beyond the full day, 12.
    EXPECT_FLOAT_EQ(days, 1.5f);
    EXPECT_NEAR(hours, 12.0f, 1e-4);
}
