// The periods' dates and the allowed levels of detail, in a zone with
// daylight saving (Europe/Berlin: CET/CEST, changes on 31 March and
// 27 October 2024) and in New York.

#include "HistoryPeriods.h"
#include "HistoryWindowFixture.h"

#include <QStandardItemModel>
#include <QComboBox>

namespace {
// Checks the conversion of a history period into start and end dates, and of a span in seconds
// into the range of permitted detail levels. The first tests call the HistoryPeriods functions
// directly with tables of wall-clock times and spans. The last one drives a whole window and
// checks that the same rules reach the graph, the popup and the stored configuration. Zone and
// clock come from the shared fixture, so a test sets them before it computes or opens anything
// that depends on them.
struct PeriodCase {
    const char *zone;
    const char *now;
    int period;
    const char *start;
    const char *end;
};

// Adds nothing to the fixture; the subclass only gives these tests a suite name of their own.
class HistoryPeriodsTest : public HistoryWindowFixture
{
};

// Hour periods start at now minus the elapsed hours, rounded down to five minutes: 10:07:42 less 6
// hours is 04:07:42, so 04:05:00. Weeks begin on Sunday and end at the next Sunday's midnight,
// while days and months end at 23:59:59. Last 7 Days stops at today's midnight and so leaves today
// out. Last 6 Months starts six months before the current month and runs to that month's end,
// which makes seven calendar months.
TEST_F(HistoryPeriodsTest, PeriodDatesFollowTheLocalCalendar)
{
    const PeriodCase cases[] = {
        {"Europe/Berlin", "2024-06-12 10:07:42", HistoryPeriods::Last6Hours, "2024-06-12 04:05:00", "2024-06-12 10:07:42"},
        {"Europe/Berlin", "2024-06-12 10:05:00", HistoryPeriods::Last6Hours, "2024-06-12 04:05:00", "2024-06-12 10:05:00"},
        {"Europe/Berlin", "2024-06-12 10:07:42", HistoryPeriods::Last12Hours, "2024-06-11 22:05:00", "2024-06-12 10:07:42"},
        // 24 elapsed hours across the spring change: the wall clock moves 25 hours back.
        {"Europe/Berlin", "2024-03-31 12:03:10", HistoryPeriods::Last24Hours, "2024-03-30 11:00:00", "2024-03-31 12:03:10"},
        {"Europe/Berlin", "2024-03-31 12:00:00", HistoryPeriods::Today, "2024-03-31 00:00:00", "2024-03-31 23:59:59"},
        {"Europe/Berlin", "2024-03-01 08:00:00", HistoryPeriods::Yesterday, "2024-02-29 00:00:00", "2024-02-29 23:59:59"},
        {"Europe/Berlin", "2024-04-03 09:00:00", HistoryPeriods::ThisWeek, "2024-03-31 00:00:00", "2024-04-07 00:00:00"},
        {"Europe/Berlin", "2024-03-31 18:00:00", HistoryPeriods::ThisWeek, "2024-03-31 00:00:00", "2024-04-07 00:00:00"},
        {"Europe/Berlin", "2024-04-03 09:00:00", HistoryPeriods::LastWeek, "2024-03-24 00:00:00", "2024-03-31 00:00:00"},
        {"Europe/Berlin", "2024-10-29 09:00:00", HistoryPeriods::Last7Days, "2024-10-22 00:00:00", "2024-10-29 00:00:00"},
        {"Europe/Berlin", "2024-02-10 09:00:00", HistoryPeriods::ThisMonth, "2024-02-01 00:00:00", "2024-02-29 23:59:59"},
        {"Europe/Berlin", "2024-01-15 09:00:00", HistoryPeriods::LastMonth, "2023-12-01 00:00:00", "2023-12-31 23:59:59"},
        {"Europe/Berlin", "2024-05-20 09:00:00", HistoryPeriods::Last3Months, "2024-02-01 00:00:00", "2024-05-31 23:59:59"},
        {"Europe/Berlin", "2024-05-20 09:00:00", HistoryPeriods::Last6Months, "2023-11-01 00:00:00", "2024-05-31 23:59:59"},
        {"Europe/Berlin", "2024-05-20 09:00:00", HistoryPeriods::YearToDate, "2024-01-01 00:00:00", "2024-05-20 23:59:59"},
        {"Europe/Berlin", "2024-03-15 09:00:00", HistoryPeriods::LastYear, "2023-03-01 00:00:00", "2024-02-29 23:59:59"},
        {"Europe/Berlin", "2024-03-15 09:00:00", HistoryPeriods::Separator1, "2024-03-15 00:00:00", "2024-03-15 00:00:00"},
        {"Europe/Berlin", "2024-03-15 09:00:00", HistoryPeriods::UsagePeriod, "2024-03-01 00:00:00", "2024-03-31 00:00:00"},
        // The US change falls on Sunday 10 March 2024, the first day of the week.
        {"America/New_York", "2024-03-13 21:30:00", HistoryPeriods::ThisWeek, "2024-03-10 00:00:00", "2024-03-17 00:00:00"},
        {"America/New_York", "2024-11-03 03:00:00", HistoryPeriods::Last6Hours, "2024-11-02 22:00:00", "2024-11-03 03:00:00"},
    };
    for (const PeriodCase &c : cases) {
        // The zone must be set before the dates are built and formatted, because toLocalTime()
        // converts with the zone in force at the time of the call.
        setZone(c.zone);
        const auto [start, end] = HistoryPeriods::datesForPeriod(c.period, local(QString::fromLatin1(c.now)));
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        // Comparing formatted local time checks the wall clock the user would read, whatever time
        // spec the returned value carries. In the last New York row 03:00 EST is 08:00 UTC; six
        // hours earlier is 02:00 UTC, shown as 22:00 EDT, only five hours back on the clock.
        EXPECT_EQ(start.toLocalTime().toString(format), QString::fromLatin1(c.start)) << c.zone << " " << c.now << " period " << c.period;
        EXPECT_EQ(end.toLocalTime().toString(format), QString::fromLatin1(c.end)) << c.zone << " " << c.now << " period " << c.period;
    }
}

TEST_F(HistoryPeriodsTest, ElapsedHourPeriodsCountRealTimeAcrossTheAutumnChange)
{
    // 03:10 CET on the night 02:00-03:00 is repeated: 24 hours back is 04:10 CEST of the day before.
    const QDateTime now = QDateTime(QDate(2024, 10, 27), QTime(3, 10), QTimeZone("Europe/Berlin"));
    // The start is read back with toLocalTime() although this test sets no zone, so it relies on
    // the fixture's initial zone having Berlin's offsets.
    const auto [start, end] = HistoryPeriods::datesForPeriod(HistoryPeriods::Last24Hours, now);
    // Exactly 86400 holds only because 03:10 already lies on a five-minute mark. A time such as
    // 03:12 would move the start back by two more minutes and lengthen the span.
    EXPECT_EQ(start.secsTo(end), 86400);
    EXPECT_EQ(start.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")), QStringLiteral("2024-10-26 04:10"));
    // The day of the change has 25 hours.
    const auto [dayStart, dayEnd] = HistoryPeriods::datesForPeriod(HistoryPeriods::Today, now);
    // From 00:00:00 CEST to 23:59:59 CET is 89999 seconds, one short of 25 hours because the day's
    // end is its last second.
    EXPECT_EQ(dayStart.secsTo(dayEnd), 25 * 3600 - 1);
}

TEST_F(HistoryPeriodsTest, SpansAllowLevelsOfDetailByTheFirstMatchingRow)
{
    // Limits are inclusive, so a row at a limit is paired with one a second above it: 604800 (7
    // days) still gives {2, 3}, 604801 gives {3, 3}. The first limit is 25 hours rather than 24,
    // which leaves room for the long autumn day (89999 s) and for a 24-hour period whose rounded
    // start adds up to 299 s.
    const struct {
        qint64 span;
        // Lowest and highest permitted level, both inclusive.
        HistoryPeriods::LevelRange range;
    } rows[] = {
        {0, {0, 2}},          {86400, {0, 2}},      {86400 + 299, {0, 2}},  {90000, {0, 2}},
        {90001, {1, 3}},      {172800, {1, 3}},     {172801, {2, 3}},       {604800, {2, 3}},
        {604801, {3, 3}},     {2592000, {3, 3}},    {2592001, {3, 4}},      {18748800, {3, 4}},
        {18748801, {4, 4}},   {365 * 86400, {4, 4}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(HistoryPeriods::allowedLevels(row.span), row.range) << row.span;
    // A level outside the range moves to the nearer end, and one already inside stays as it is.
    EXPECT_EQ(HistoryPeriods::clampLevel(0, {3, 3}), 3);
    EXPECT_EQ(HistoryPeriods::clampLevel(4, {0, 2}), 2);
    EXPECT_EQ(HistoryPeriods::clampLevel(1, {1, 3}), 1);
}

// Every period through the window: its dates, the levels it allows and the
// level a stored choice is moved to, at one "now" in a daylight-saving zone.
TEST_F(HistoryPeriodsTest, WindowClampsTheStoredLevelAndEnablesOnlyAllowedLevels)
{
    // The clock is set before the window opens, since the window works out its dates from the
    // stored period while loading.
    at(local(QStringLiteral("2024-03-31 15:22:10"))); // the day of the spring change
    const auto target = makeTarget(false, {{Keys::HistoryGraphLoD, 0}, {Keys::HistoryGraphPeriod, 8}});
    KTHistoryWindowController &window = openWindow(target);
    KTHistoryGraph *graph = window.historyGraph();
    // March 2024 lasts 31 days less the lost hour and the final second, 2674799 s. That is above
    // 2592000, so levels 3 to 4 are allowed and the stored 0 rises to 3.
    EXPECT_EQ(graph->graphLoD(), 3) << "This Month with 5 minutes becomes days";

    const struct {
        int period;
        // The level requested together with the period; level is what must remain after clamping
        // to allowed.
        int storedLevel;
        int level;
        HistoryPeriods::LevelRange allowed;
        const char *title;
    } rows[] = {
        {HistoryPeriods::Last6Hours, 4, 2, {0, 2}, "Last 6 Hours"},
        {HistoryPeriods::Last24Hours, 0, 0, {0, 2}, "Last 24 Hours"},
        {HistoryPeriods::Today, 4, 2, {0, 2}, "Today"},
        {HistoryPeriods::Yesterday, 1, 1, {0, 2}, "Yesterday"},
        {HistoryPeriods::ThisWeek, 0, 2, {2, 3}, "This Week"},
        {HistoryPeriods::Last7Days, 4, 3, {2, 3}, "Last 7 Days"},
        {HistoryPeriods::ThisMonth, 0, 3, {3, 4}, "This Month"},
        {HistoryPeriods::LastMonth, 4, 3, {3, 3}, "Last Month"},
        {HistoryPeriods::Last3Months, 2, 3, {3, 4}, "Last 3 Months"},
        {HistoryPeriods::Last6Months, 3, 3, {3, 4}, "Last 6 Months"},
        {HistoryPeriods::YearToDate, 0, 3, {3, 4}, "Year to Date"},
        {HistoryPeriods::LastYear, 0, 4, {4, 4}, "Last Year"},
    };
    // The items' enabled flags are reachable only through the concrete model type, hence the cast.
    // The check below is an ASSERT because the loop dereferences the pointer.
    auto *levels = qobject_cast<QStandardItemModel *>(window.popupLevelOfDetail()->model());
    ASSERT_NE(levels, nullptr);
    for (const auto &row : rows) {
        // Rows run one after another on the same window, so each also proves that nothing from the
        // previous period lingers. For Last Month, February spans 2505599 s, which allows only
        // level 3, so the requested 4 drops to 3.
        choose(window, row.period, row.storedLevel);
        EXPECT_EQ(graph->graphLoD(), row.level) << row.title;
        EXPECT_EQ(window.allowedLevels(), row.allowed) << row.title;
        EXPECT_EQ(window.periodString(), QString::fromUtf8(row.title));
        EXPECT_EQ(graph->textHeaderPeriod()->text(), QString::fromUtf8(row.title));
        for (int level = 0; level < 5; ++level)
            EXPECT_EQ(levels->item(level)->isEnabled(), row.allowed.allows(level)) << row.title << " level " << level;
        // The clamped level is written back to the configuration, so the value chosen before
        // clamping is not kept there.
        EXPECT_EQ(target->configuration()->value(Keys::HistoryGraphLoD).toInt(), row.level);
        EXPECT_EQ(target->configuration()->value(Keys::HistoryGraphStartDate).toDateTime(), graph->startDate());
    }
    // "This Month" in March 2024 has 31 days: days and months.
    EXPECT_EQ(window.popupLevelOfDetail()->currentIndex(), graph->graphLoD());
    EXPECT_EQ(window.window()->windowTitle(), QStringLiteral("History for Home Router"));
}
} // namespace
