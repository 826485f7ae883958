// Fetch and draw of the history window for every period and allowed level
// of detail, from a bandwidth store holding a year of rows (105,000 5-minute,
// 8,760 hourly and 365 daily rows), through the window's own path: the store
// read on a background thread, the steps handed to the graph and every layer
// drawn. The anchor of each case is the bare store read of the same steps
// (counter "store_ms"); "ratio" is the window's time over it.

#include "ConfigurationKeys.h"
#include "HistoryDatabase.h"
#include "HistoryPeriods.h"
#include "KTBandwidthHistory.h"
#include "KTHistoryWindowController.h"
#include "MonitoredTarget.h"
#include "MonitoredTargetServices.h"
#include "ReferenceDate.h"
#include "TargetKeys.h"
#include "UsageServices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimeZone>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {
// Names the database file, and goes both to the store's setup and to the target's configuration;
// the three have to agree for the window to read the rows filled in here.
const QString uuid = QStringLiteral("B1000000-0000-4000-8000-00000000BE21");

class BenchTarget : public MonitoredTarget
{
public:
    QString description() const override { return QStringLiteral("Year store"); }
};

// Members are destroyed in reverse order: the window first, then the target, and the folder with
// the database file last.
struct YearWindow {
    QTemporaryDir folder;
    // Milliseconds since the epoch. The clock callbacks hold the shared pointer by value, so they
    // stay valid after this struct is gone, and the atomic lets the background read ask for the
    // time too.
    std::shared_ptr<std::atomic<qint64>> clock = std::make_shared<std::atomic<qint64>>(0);
    std::shared_ptr<MonitoredTarget> target;
    std::unique_ptr<KTHistoryWindowController> window;

    YearWindow()
    {
        // Has to be the same instant as the "now" in main, which works out the allowed levels from
        // it.
        const QDateTime now = QDateTime(QDate(2024, 12, 31), QTime(20, 0), Qt::LocalTime);
        clock->store(now.toMSecsSinceEpoch());
        const QString path = folder.path() + QLatin1Char('/') + uuid + QStringLiteral(".sqllite");
        {
            // The block closes this connection before the window's own store opens the file.
            HistoryDatabase db(path);
            if (!db.open())
                std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
            const QDateTime first(QDate(2024, 1, 1), QTime(0, 0), Qt::LocalTime);
            // One transaction for more than 114,000 rows, instead of one for each insert.
            db.transaction([&] {
                qint64 k = 0;
                // Rows carry the last second of their interval: 00:04:59, 00:09:59 and so on up to
                // 19:59:59. The remainders of k vary the values, so that the graph does not get a
                // flat line.
                for (QDateTime t = first.addSecs(299); t < now; t = t.addSecs(300), ++k)
                    db.insertRow(QStringLiteral("FineGrainedStore"),
                                 {ReferenceDate::toSeconds(t), 1000000 + k % 5000, 90000 + k % 700, false});
                // An hourly row holds twelve times the five-minute base values (12 x 1,000,000 and
                // 12 x 90,000), a daily row 24 times the hourly ones.
                for (QDateTime t = first.addSecs(3599); t < now; t = t.addSecs(3600))
                    db.insertRow(QStringLiteral("MediumGrainedStore"), {ReferenceDate::toSeconds(t), 12000000, 1080000, false});
                // Stops before 31 December, whose day is not over at 20:00; 1 January to 30
                // December of a leap year gives the 365 rows.
                for (QDate d = first.date(); d < now.date(); d = d.addDays(1))
                    db.insertRow(QStringLiteral("CoarseGrainedStore"),
                                 {ReferenceDate::toSeconds(QDateTime(d, QTime(23, 59, 59), Qt::LocalTime)), 288000000, 25920000, false});
                // The tip is set to 19:59:59, the stamp of the last five-minute and hourly rows.
                for (const char *meta : {"FineGrainedMetadata", "MediumGrainedMetadata", "CoarseGrainedMetadata"})
                    db.setLastTipTime(QString::fromLatin1(meta), ReferenceDate::toSeconds(now) - 1);
                return true;
            });
        }
        // Set before the target exists, so that its history comes from this folder. The maker
        // keeps a bare this and must not be called once the struct is destroyed.
        MonitoredTargetServices::setBandwidthHistoryMaker([this](MonitoredTarget &t) {
            KTHistoryStore::Setup setup;
            setup.targetUuid = uuid;
            setup.target = t.weak_from_this();
            setup.directory = folder.path();
            setup.clock = [c = clock] { return QDateTime::fromMSecsSinceEpoch(c->load(), QTimeZone::utc()); };
            return KTBandwidthHistory::create(setup);
        });
        target = MonitoredTarget::adopt(std::make_unique<BenchTarget>());
        target->setConfiguration(ConfigurationTarget::create({{TargetKeys::TargetUuid, uuid},
                                                              {TargetKeys::TargetType, TargetKeys::TypeLocal},
                                                              {TargetKeys::TargetEnabled, true}}));
        KTHistoryWindowController::Host host;
        // The same instant as the store's clock, but expressed in local time instead of UTC.
        host.clock = [c = clock] { return QDateTime::fromMSecsSinceEpoch(c->load()); };
        host.usageDateRange = [] { return std::optional<std::pair<QDateTime, QDateTime>>(); };
        window = std::make_unique<KTHistoryWindowController>(target, host);
        window->window()->resize(900, 480);
        window->window()->show();
        drawAndWait();
    }

    // The count is read before the update is asked for, so a fetch that completes at once is not
    // missed. Events are processed meanwhile because the background read needs this thread to
    // finish the drawing.
    void drawAndWait()
    {
        const int before = window->completedFetches();
        window->updateGraph(false);
        while (window->completedFetches() == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
};

// Built by the first case that runs and shared by the rest, so the year is filled in once. It
// needs the QApplication and is therefore released in main, not at static destruction.
std::unique_ptr<YearWindow> theWindow;
YearWindow &yearWindow()
{
    if (!theWindow)
        theWindow = std::make_unique<YearWindow>();
    return *theWindow;
}

// Odd periods are drawn as usage bars, even ones as average speeds, so both kinds are covered
// without doubling the cases. The first draw after the change of settings is not counted.
void fetchAndDraw(benchmark::State &state, int period, int lod)
{
    YearWindow &y = yearWindow();
    KTHistoryGraph *graph = y.window->historyGraph();
    graph->setGraphWhat(period % 2 ? KTHistoryGraph::UsageBars : KTHistoryGraph::AverageSpeeds);
    graph->setGraphPeriod(period);
    graph->setGraphLoD(lod);
    y.drawAndWait();
    // The graph may settle on another level than the one asked for; the case then fails instead of
    // reporting figures under the wrong name.
    if (graph->graphLoD() != lod) {
        state.SkipWithError("level not allowed for the period");
        return;
    }
    // The anchor: the store read alone.
    const auto store = std::dynamic_pointer_cast<KTHistoryStore>(y.target->history());
    QElapsedTimer anchor;
    anchor.start();
    for (int i = 0; i < 5; ++i)
        benchmark::DoNotOptimize(store->getDataForDateRange(graph->startDate(), graph->endDate(), lod));
    // Five reads in nanoseconds, so 5e6 gives milliseconds per read: 40,000,000 ns become 8 ms.
    const double storeMs = double(anchor.nsecsElapsed()) / 5e6;

    double worst = 0, total = 0;
    qint64 runs = 0;
    for (auto _ : state) {
        y.drawAndWait();
        // The window's own figure in seconds, turned into milliseconds; the benchmark's time also
        // holds the event loop around it.
        const double ms = y.window->graphRenderTime() * 1000;
        worst = std::max(worst, ms);
        total += ms;
        ++runs;
    }
    state.counters["steps"] = double(graph->graphData().size());
    state.counters["render_ms"] = total / double(std::max<qint64>(runs, 1));
    state.counters["worst_ms"] = worst;
    state.counters["store_ms"] = storeMs;
    // Mean window time over store time: 24 ms against 8 ms gives 3. Without a usable anchor it is
    // 0.
    state.counters["ratio"] = storeMs > 0 ? total / double(std::max<qint64>(runs, 1)) / storeMs : 0;
    // One slow run is enough to fail the case, even when the mean is low.
    if (worst >= 100)
        state.SkipWithError("a fetch and draw took 100 ms or more");
}
} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform when the QApplication is built, so this comes first; a value already
    // in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Set before the first local time is computed. The zone has daylight saving, so the year
    // includes a 23-hour and a 25-hour day.
    if (qEnvironmentVariableIsEmpty("TZ")) {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    QApplication app(argc, argv);
    UsageServices::setApplicationIsClosing(true);
    // Every allowed level of every period, at the bench's "now" (31 December 2024, 20:00).
    const QDateTime now(QDate(2024, 12, 31), QTime(20, 0), Qt::LocalTime);
    for (int period = 0; period < HistoryPeriods::PeriodCount; ++period) {
        if (HistoryPeriods::isSeparator(period) || period == HistoryPeriods::Custom)
            continue;
        const auto [start, end] = HistoryPeriods::datesForPeriod(period, now);
        const HistoryPeriods::LevelRange allowed = HistoryPeriods::allowedLevels(start.secsTo(end));
        for (int lod = allowed.lowest; lod <= allowed.highest; ++lod) {
            const std::string name = QStringLiteral("FetchAndDraw/%1/%2")
                                         .arg(HistoryPeriods::title(period).replace(QLatin1Char(' '), QString()),
                                              HistoryPeriods::levelTitle(lod).replace(QLatin1Char(' '), QString()))
                                         .toStdString();
            // Period and level are captured by value because the function runs long after this
            // loop has ended.
            benchmark::RegisterBenchmark(name.c_str(), [period, lod](benchmark::State &state) {
                fetchAndDraw(state, period, lod);
            })->Unit(benchmark::kMillisecond)->Iterations(10);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window goes while the QApplication still lives, then the reset drops the maker that
    // points into it.
    theWindow.reset();
    MonitoredTargetServices::resetToDefaults();
    return 0;
}
