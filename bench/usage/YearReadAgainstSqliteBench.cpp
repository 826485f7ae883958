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
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {
double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU seconds (user + system) of one sqlite3 shell run, or a negative figure.
double sqliteSeconds(const std::string &path, const std::string &sql)
{
    std::vector<const char *> args = {"sqlite3", "-readonly", path.c_str(), sql.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "sqlite3", &actions, nullptr, const_cast<char **>(args.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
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
            const double t0 = processCpuSeconds();
            const QList<HistoryRow> rows = db.fetchRange(QStringLiteral("FineGrainedStore"), start, end);
            *count = rows.size();
            return processCpuSeconds() - t0;
        };
        auto readBack = [&](qsizetype *count) {
            const double t0 = processCpuSeconds();
            const auto entries = store->getBandwidthDataForDateRange(YearHistoryFile::yearStart, now, 0);
            *count = entries.size();
            return processCpuSeconds() - t0;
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
            std::printf("\nmedians: rows/sqlite3 %.2f, read-back/sqlite3 %.2f\n", median(rowRatios), median(backRatios));
    }
    return status;
}
