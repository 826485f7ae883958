// A store holding a year of rows: every period and allowed level of detail
// fetched through the window, the totals, a hovered step and the CSV export
// checked against the stored rows themselves.

#include "HistoryDateText.h"
#include "HistoryWindowFixture.h"
#include "KTTotals.h"

#include <QApplication>
#include <QMouseEvent>

namespace {
// Fills one store per test and keeps a second record of the same fine rows as running sums in
// fineRows. openYear() sets the clock, makes the target, fills its store and opens the window. The
// tests then compare what the window shows for an interval with storedBytes() for that interval,
// so expected values never pass through the graph code under test.
class HistoryYearStoreTest : public HistoryWindowFixture
{
protected:
    // Fine rows every 5 minutes from 1 January 2024 to "now" (10 December
    // 2024 14:37 local time), hourly and daily rows that sum them, as the
    // store's own roll-ups would write them.
    void fillYear(KTHistoryStore &store)
    {
        // The loop below stops before now(), so the clock must already be set when this runs.
        const QDateTime first = local(QStringLiteral("2024-01-01 00:00:00"));
        const QDateTime last = now();
        QList<HistoryRow> fine, medium, coarse;
        HistoryRow hour, day;
        // -1 means that no hour has been started yet; for the day, the invalid default date plays
        // that part.
        qint64 hourKey = -1;
        QDate dayKey;
        // Each row is stamped with the last second of its five minutes: 00:04:59, 00:09:59 and so
        // on. A row therefore falls inside the hour and day it closes; 00:59:59 still belongs to
        // hour 0, where a stamp of 01:00:00 would slip into the next. The last row before 14:37 is
        // 14:34:59.
        for (QDateTime t = first.addSecs(299); t < last; t = t.addSecs(300)) {
            const qint64 k = fine.size();
            // The products scatter the values without a random source, so each run stores the same
            // bytes. In-bytes stay within 1000000 to 5999999 and are never 0, which the haveData()
            // check relies on. Row 0 gets 1000000 in and 50000 out, row 1 gets 1007919 and 154729.
            const qint64 in = 1000000 + (k * 7919) % 5000000;
            const qint64 out = 50000 + (k * 104729) % 400000;
            fine << bandwidthRow(t, in, out, k % 5000 == 17);
            // Each entry adds to the one before it, so the list holds running totals in ascending
            // time, as storedBytes() needs.
            const FineRow previous = fineRows.isEmpty() ? FineRow{0, 0, 0} : fineRows.last();
            fineRows.append({t.toMSecsSinceEpoch(), previous.in + quint64(in), previous.out + quint64(out)});
            // Hours are counted from the epoch, while days further down follow the local calendar.
            const qint64 thisHour = t.toSecsSinceEpoch() / 3600;
            if (thisHour != hourKey) {
                // A finished hour is stored when the first row of the next one arrives; at the
                // very first row there is nothing to store.
                if (hourKey >= 0)
                    medium << hour;
                hour = bandwidthRow(t, 0, 0);
                hourKey = thisHour;
            }
            hour.bytesIn += in;
            hour.bytesOut += out;
            // The stamp moves along with each fine row, so a finished hour carries the time of its
            // last one, such as 00:59:59.
            hour.dateTime = ReferenceDate::toSeconds(t);
            const QDate thisDay = t.toLocalTime().date();
            if (thisDay != dayKey) {
                if (dayKey.isValid())
                    coarse << day;
                day = bandwidthRow(t, 0, 0);
                dayKey = thisDay;
            }
            day.bytesIn += in;
            day.bytesOut += out;
            day.dateTime = ReferenceDate::toSeconds(t);
        }
        // The loop stores a sum only when the next one begins, so the hour and day still running
        // at the end have to be added here.
        medium << hour;
        coarse << day;
        insertRows(store, KTHistoryStore::Fine, fine);
        insertRows(store, KTHistoryStore::Medium, medium);
        insertRows(store, KTHistoryStore::Coarse, coarse);
    }
    // The stored bytes of the fine rows in [from, to).
    std::pair<quint64, quint64> storedBytes(const QDateTime &from, const QDateTime &to) const
    {
        // Finds the running totals just before a moment: lower_bound gives the first row at or
        // after it, and the row before that holds the sum. With no earlier row the totals are 0.
        const auto before = [&](qint64 ms) {
            const auto it = std::lower_bound(fineRows.begin(), fineRows.end(), ms,
                                             [](const FineRow &row, qint64 t) { return row.time < t; });
            return it == fineRows.begin() ? FineRow{0, 0, 0} : *std::prev(it);
        };
        // A row exactly at from is counted and one exactly at to is not. For 00:00 to 00:10 on 1
        // January, a is zero and b is row 1, giving 2007919 bytes in and 204729 out.
        const FineRow a = before(from.toMSecsSinceEpoch()), b = before(to.toMSecsSinceEpoch());
        return {b.in - a.in, b.out - a.out};
    }
    // Each fine row's time with the bytes up to and including it.
    struct FineRow {
        qint64 time;
        quint64 in, out;
    };
    QList<FineRow> fineRows;

    // The window on a target whose store holds the year, showing usage bars.
    KTHistoryWindowController &openYear()
    {
        // The clock comes first because fillYear() reads it; the store is filled before the window
        // opens on it.
        at(local(QStringLiteral("2024-12-10 14:37:00")));
        yearTarget = makeTarget();
        fillYear(*storeOf(*yearTarget));
        KTHistoryWindowController &window = openWindow(yearTarget);
        window.historyGraph()->setGraphWhat(KTHistoryGraph::UsageBars);
        return window;
    }
    std::shared_ptr<HistoryTestTarget> yearTarget;
};

TEST_F(HistoryYearStoreTest, EveryPeriodAndLevelMatchesTheStoredRows)
{
    KTHistoryWindowController &window = openYear();
    KTHistoryGraph *graph = window.historyGraph();
    int drawn = 0;
    for (int period = 0; period < HistoryPeriods::PeriodCount; ++period) {
        if (HistoryPeriods::isSeparator(period) || period == HistoryPeriods::Custom)
            continue;
        // The period is chosen once before its range of levels is read, then again with each
        // level.
        choose(window, period, 0);
        const HistoryPeriods::LevelRange allowed = window.allowedLevels();
        for (int lod = allowed.lowest; lod <= allowed.highest; ++lod) {
            choose(window, period, lod);
            ASSERT_EQ(graph->graphLoD(), lod);
            const KTHistoryGraph::Entries &entries = graph->graphData();
            ASSERT_FALSE(entries.isEmpty()) << period << "/" << lod;
            // Contiguous steps from the period's start.
            for (qsizetype k = 1; k < entries.size(); ++k)
                ASSERT_EQ(entries[k - 1]->endDate(), entries[k]->startDate()) << period << "/" << lod << " step " << k;
            // The header totals are the sums of the stored rows the steps cover.
            const auto [in, out] = storedBytes(entries.first()->startDate(), entries.last()->endDate());
            // A single step is shown without the sum sign. The three texts are filled in by one
            // arg() call, so nothing inside them is taken for a place marker.
            const QString expected = QStringLiteral("%1↓%2 %1↑%3")
                                         .arg(entries.size() > 1 ? QStringLiteral("Σ") : QString(),
                                              KTTotals::totalAsFormattedString(double(in)),
                                              KTTotals::totalAsFormattedString(double(out)));
            const QString header = graph->textHeaderTotals()->text();
            // The header may also mark its figures with a tilde; the second one is placed right
            // after the first space of the expected text.
            EXPECT_TRUE(header == expected || header == QStringLiteral("~") + expected.left(expected.indexOf(QLatin1Char(' ')) + 1) + QStringLiteral("~") + expected.mid(expected.indexOf(QLatin1Char(' ')) + 1))
                << HistoryPeriods::title(period) << " level " << lod << ": " << header << " vs " << expected;
            // Every step's bytes too.
            for (const auto &base : entries) {
                const auto entry = std::static_pointer_cast<KTBandwidthHistoryEntry>(base);
                const auto [stepIn, stepOut] = storedBytes(entry->startDate(), entry->endDate());
                ASSERT_EQ(entry->sumBytesIn(), stepIn) << period << "/" << lod << " " << entry->startDate().toString();
                ASSERT_EQ(entry->sumBytesOut(), stepOut);
                // Each fine row has in-bytes above 0, so a sum above 0 means exactly that the step
                // covers a row.
                if (!(now() >= entry->startDate() && now() < entry->endDate())) // the running step has data anyway
                    ASSERT_EQ(entry->haveData(), stepIn > 0);
            }
            ++drawn;
        }
    }
    // The fixed count catches a period or level that drops out, which the loops alone would pass
    // over silently.
    EXPECT_EQ(drawn, 31) << "every allowed period and level";
}

TEST_F(HistoryYearStoreTest, HoverAndCsvOfAWeekOfHours)
{
    KTHistoryWindowController &window = openYear();
    KTHistoryGraph *graph = window.historyGraph();
    choose(window, HistoryPeriods::LastWeek, 2);
    const KTHistoryGraph::Entries &entries = graph->graphData();
    // Seven days of 24 hourly steps.
    ASSERT_EQ(entries.size(), 168);

    // Hover step 100 with a real pointer event.
    const double x = graph->graphAreaRect().x() + graph->barGapWidth() * 100.5;
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 200), graph->mapToGlobal(QPointF(x, 200)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // sendEvent() delivers the event before it returns, so the overlay text can be read straight
    // away.
    QApplication::sendEvent(graph, &move);
    const auto [in, out] = storedBytes(entries[100]->startDate(), entries[100]->endDate());
    EXPECT_EQ(graph->textOverlayDetail()->text(), QStringLiteral("↓%1 ↑%2").arg(KTTotals::totalAsFormattedString(double(in)),
                                                                               KTTotals::totalAsFormattedString(double(out))));
    const QString folder = qEnvironmentVariable("CORVANE_ARTEFACT_DIR", QStringLiteral(CORVANE_ARTEFACT_DEFAULT));
    QDir().mkpath(folder);
    // The picture is taken while the step is still hovered; no check depends on it.
    window.window()->grab().save(folder + QStringLiteral("/history-window-offscreen-last-week-hours.png"));

    // The export: one record per step with the stored bytes and their rates.
    const QString path = directory + QStringLiteral("/week.csv");
    ASSERT_TRUE(window.exportToCsvFile(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The extra two are the heading line and the empty piece that split() leaves after the final
    // line break.
    ASSERT_EQ(lines.size(), 168 + 2);
    for (int k = 0; k < 168; ++k) {
        const auto [stepIn, stepOut] = storedBytes(entries[k]->startDate(), entries[k]->endDate());
        const double seconds = double(entries[k]->startDate().secsTo(entries[k]->endDate()));
        // The rate is formed from a float and cut to a whole number. An hour's sum can exceed the
        // 24 bits a float holds exactly, so using double here could give other digits.
        const QStringList fields{KTHistoryGraph::csvDateText(entries[k]->startDate()), QStringLiteral("Home Router"),
                                 QString::number(stepIn), QString::number(stepOut),
                                 KTTotals::totalAsFormattedString(double(stepIn)),
                                 KTTotals::totalAsFormattedString(double(stepOut)),
                                 GraphDataArray::numberAsFormattedString(qint64(float(stepIn) / seconds), 8),
                                 GraphDataArray::numberAsFormattedString(qint64(float(stepOut) / seconds), 8)};
        // Index 0 is the heading. The last character of the built line is dropped because split()
        // has already removed the line break from the file's lines.
        EXPECT_EQ(lines[k + 1], KTDataLog::csvLine(fields).chopped(1)) << "record " << k;
    }
}
} // namespace
