// A year of history at 5-minute detail read back, against the sqlite3
// command-line shell running the same query on the same file, in one run,
// rounds interleaved.
//
//   year_read_vs_sqlite3_bench [ROUNDS]
//
// Three figures per round, all CPU time:
// - "rows": the history file's own read of the year's 105,120 5-minute rows
//   (HistoryDatabase::fetchRange);
// - "read-back": what the history window asks for, the year in 5-minute
//   steps (KTBandwidthHistory::getBandwidthDataForDateRange, lod 0), which
//   reads the same rows and makes one entry per step;
// - "sqlite3": `sqlite3 -readonly FILE "SELECT ... WHERE dateTime >= ... AND
//   dateTime < ... ORDER BY dateTime, rowid"` with its output to /dev/null
//   (the whole process, start-up included).
// Needs the sqlite3 shell (package sqlite3).
#include "HistoryDatabase.h"
#include "KTBandwidthHistory.h"
#include "KTBandwidthHistoryEntry.h"
#include "ProcessCpu.h"
#include "ReferenceDate.h"
#include "UsageServices.h"
#include "YearHistoryFile.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// CPU seconds (user + system) of one sqlite3 shell run, or a negative figure.
double sqliteSeconds(const std::string &path, const std::string &sql)
{
    return ProcessCpu::childSeconds({"sqlite3", "-readonly", path.c_str(), sql.c_str()}, 1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    UsageServices::setApplicationIsClosing(true); // nothing for a history window here
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    int status = 0;
    {
        QTemporaryDir folder;
        const QString uuid = QStringLiteral("B0000000-0000-4000-8000-00000000BE5C");
        const QString path = folder.path() + QLatin1Char('/') + uuid + QStringLiteral(".sqllite");
        if (!YearHistoryFile::write(path))
            return 1;
        const double start = ReferenceDate::toSeconds(YearHistoryFile::yearStart);
        const double end = ReferenceDate::toSeconds(YearHistoryFile::yearEnd);
        const std::string sql = "SELECT dateTime, bytesIn, bytesOut, estimated FROM FineGrainedStore WHERE dateTime >= "
                                + std::to_string(start) + " AND dateTime < " + std::to_string(end)
                                + " ORDER BY dateTime, rowid;";

        HistoryDatabase db(path);
        db.open();
        auto clock = std::make_shared<std::atomic<qint64>>(
            YearHistoryFile::yearEnd.addSecs(-3600 + 30).toMSecsSinceEpoch());
        KTHistoryStore::Setup setup;
        setup.targetUuid = uuid;
        setup.directory = folder.path();
        setup.clock = [c = clock] { return QDateTime::fromMSecsSinceEpoch(c->load(), QTimeZone::utc()); };
        auto store = KTBandwidthHistory::create(setup);
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock->load(), QTimeZone::utc());

        auto rowsRead = [&](qsizetype *count) {
            const double t0 = ProcessCpu::ownSeconds();
            const QList<HistoryRow> rows = db.fetchRange(QStringLiteral("FineGrainedStore"), start, end);
            *count = rows.size();
            return ProcessCpu::ownSeconds() - t0;
        };
        auto readBack = [&](qsizetype *count) {
            const double t0 = ProcessCpu::ownSeconds();
            const auto entries = store->getBandwidthDataForDateRange(YearHistoryFile::yearStart, now, 0);
            *count = entries.size();
            return ProcessCpu::ownSeconds() - t0;
        };
        qsizetype rowCount = 0, stepCount = 0;
        rowsRead(&rowCount); // warm the page cache and the prepared statements
        readBack(&stepCount);
        std::printf("a year at 5-minute detail: %lld rows, %lld steps, %d rounds (CPU ms)\n\n", qlonglong(rowCount),
                    qlonglong(stepCount), rounds);
        std::printf("| round | rows | read-back | sqlite3 | rows/sqlite3 | read-back/sqlite3 |\n|---|---|---|---|---|---|\n");
        std::vector<double> rowRatios, backRatios;
        for (int round = 1; round <= rounds; ++round) {
            double rows = 0, back = 0, shell = 0;
            if (round % 2) {
                rows = rowsRead(&rowCount);
                back = readBack(&stepCount);
                shell = sqliteSeconds(path.toStdString(), sql);
            } else {
                shell = sqliteSeconds(path.toStdString(), sql);
                back = readBack(&stepCount);
                rows = rowsRead(&rowCount);
            }
            if (shell <= 0) {
                std::fprintf(stderr, "the sqlite3 shell failed (is it installed?)\n");
                status = 1;
                break;
            }
            rowRatios.push_back(rows / shell);
            backRatios.push_back(back / shell);
            std::printf("| %d | %.1f | %.1f | %.1f | %.2f | %.2f |\n", round, rows * 1e3, back * 1e3, shell * 1e3,
                        rows / shell, back / shell);
            std::fflush(stdout);
        }
        if (!status)
            std::printf("\nmedians: rows/sqlite3 %.2f, read-back/sqlite3 %.2f\n", ProcessCpu::median(rowRatios), ProcessCpu::median(backRatios));
    }
    return status;
}
