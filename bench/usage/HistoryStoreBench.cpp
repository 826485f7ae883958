// A bandwidth store holding a year of rows for one target (105,120 5-minute,
// 8,760 hourly and 365 daily rows): the read-backs the history window asks
// for, one minute tick that writes a 5-minute row, and the file size.

#include "HistoryDatabase.h"
#include "KTBandwidthHistory.h"
#include "KTBandwidthHistoryEntry.h"
#include "ReferenceDate.h"
#include "UsageServices.h"
#include "YearHistoryFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {
const QString uuid = QStringLiteral("B0000000-0000-4000-8000-00000000BE5C");
using YearHistoryFile::yearEnd;
using YearHistoryFile::yearStart;

struct YearStore {
    QTemporaryDir folder;
    std::shared_ptr<std::atomic<qint64>> clock = std::make_shared<std::atomic<qint64>>(0);
    std::shared_ptr<KTBandwidthHistory> store;
    qint64 fileBytes = 0;

    YearStore()
    {
        const QString path = folder.path() + QLatin1Char('/') + uuid + QStringLiteral(".sqllite");
        YearHistoryFile::write(path);
        fileBytes = QFileInfo(path).size();
        KTHistoryStore::Setup setup;
        setup.targetUuid = uuid;
        setup.directory = folder.path();
        setup.clock = [c = clock] { return QDateTime::fromMSecsSinceEpoch(c->load(), QTimeZone::utc()); };
        // "Now" lies in the last day of the year, so every read also builds its current step.
        clock->store(yearEnd.addSecs(-3600 + 30).toMSecsSinceEpoch());
        store = KTBandwidthHistory::create(setup);
        store->setRefreshIntervalSecs(1);
        store->addDeltas(std::nullopt, std::nullopt, 1.0, 1); // the first reading primes
        store->addDeltas(4000, 4000, 1.0, 1);
    }
};

// Made on first use, dropped before the application object goes (its
// queue's thread needs the event machinery to stop).
std::unique_ptr<YearStore> theYearStore;

YearStore &yearStore()
{
    if (!theYearStore)
        theYearStore = std::make_unique<YearStore>();
    return *theYearStore;
}

void readBack(benchmark::State &state, const QDateTime &from, int lod, qint64 expectedSteps)
{
    YearStore &y = yearStore();
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(y.clock->load(), QTimeZone::utc());
    qint64 steps = 0;
    for (auto _ : state) {
        const auto entries = y.store->getBandwidthDataForDateRange(from, to, lod);
        steps = entries.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["steps"] = double(steps);
    if (expectedSteps && steps != expectedSteps)
        state.SkipWithError("unexpected number of steps");
    state.counters["file_bytes"] = double(y.fileBytes);
}

void BM_DayAtFiveMinutes(benchmark::State &state)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(yearStore().clock->load(), QTimeZone::utc());
    readBack(state, now.addDays(-1), 0, 0);
}
BENCHMARK(BM_DayAtFiveMinutes)->Unit(benchmark::kMillisecond);

void BM_MonthAtHourly(benchmark::State &state)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(yearStore().clock->load(), QTimeZone::utc());
    readBack(state, now.addMonths(-1), 2, 0);
}
BENCHMARK(BM_MonthAtHourly)->Unit(benchmark::kMillisecond);

void BM_YearAtDaily(benchmark::State &state) { readBack(state, yearStart, 3, 365); }
BENCHMARK(BM_YearAtDaily)->Unit(benchmark::kMillisecond);

void BM_YearAtMonthly(benchmark::State &state) { readBack(state, yearStart, 4, 12); }
BENCHMARK(BM_YearAtMonthly)->Unit(benchmark::kMillisecond);

// One minute tick that writes a 5-minute row (and an hourly one every twelfth).
void BM_TipWithFineRow(benchmark::State &state)
{
    YearStore &y = yearStore();
    const qint64 saved = y.clock->load();
    qint64 tick = ReferenceDate::fromSeconds(ReferenceDate::toSeconds(yearEnd) + 299).toMSecsSinceEpoch();
    for (auto _ : state) {
        y.clock->store(tick);
        y.store->addDeltas(quint64(5000), quint64(5000), 1.0, 1);
        y.store->performTip();
        tick += 300 * 1000;
    }
    y.clock->store(saved);
}
BENCHMARK(BM_TipWithFineRow)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// A tick with nothing due (the four minutes out of five).
void BM_TipNothingDue(benchmark::State &state)
{
    YearStore &y = yearStore();
    for (auto _ : state)
        y.store->performTip();
}
BENCHMARK(BM_TipNothingDue)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    UsageServices::setApplicationIsClosing(true); // nothing for a history window here
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theYearStore.reset();
    return 0;
}
