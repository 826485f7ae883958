/*
 * Puts history stores in front of damaged files, a newer schema, a blocked folder, malformed ids
 * and a killed process, and checks what is kept, what is refused and what recovers. Each test
 * prepares the state on disk, creates a store over it and then calls methods that need the file,
 * since the file is opened on such a call and not when the store is built. The outcome is read
 * from the rows, the files in the folder and the captured log. A store is released before its own
 * file is compared byte for byte or put through an integrity check.
 */
#include "HistoryFixture.h"

#include "UsageKeys.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <sqlite3.h>

namespace {
// A file that can't be opened gives the same empty array as an empty file, so callers can't tell
// the two apart.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs that. A failed open leaves only this helper, and the
// calling test carries on with the failure recorded.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Runs one statement on its own read-only connection and returns the first column of the first
// row. Any failure gives an empty string, so a comparison with "ok" then fails. Read-only also
// means that a missing file isn't created by the check.
QString pragma(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    QString answer;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        // The text belongs to the statement, so it is copied into a QString before finalize frees
        // it. If prepare fails, stmt stays null, which finalize accepts.
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            answer = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    // SQLite usually hands back a connection even when opening fails, so the close stands outside
    // the if. Closing null does nothing.
    sqlite3_close(db);
    return answer;
}
} // namespace

class HistoryFaultTest : public HistoryFixture
{
protected:
    // Has to match the name the store gives its file, letter for letter, "sqllite" included.
    QString storeFile() const { return directory + "/" + uuid + ".sqllite"; }
    // Gives bare file names, so callers put the directory in front before they read one.
    QStringList asideFiles() const
    {
        return QDir(directory).entryList({uuid + ".sqllite.corrupt-*"}, QDir::Files);
    }
    // A store file with a day of rows at every level, closed cleanly.
    void writeRealStore()
    {
        auto store = bandwidth();
        // Stamps all three levels at one moment without adding usage, which fixes where the gap
        // begins that addMissingUsage fills below.
        at("2024-03-09 00:04:59");
        store->stampLastTipTime(KTHistoryStore::Fine);
        store->stampLastTipTime(KTHistoryStore::Medium);
        store->stampLastTipTime(KTHistoryStore::Coarse);
        // Ten days later: 10 * 288 = 2880 five-minute periods, which is why more than 2000 fine
        // rows are expected.
        at("2024-03-19 00:04:59");
        store->addMissingUsage(1e9, 1e8, false);
        ASSERT_GT(allRows(*store, KTHistoryStore::Fine).size(), 2000);
    }
};

TEST_F(HistoryFaultTest, ADamagedStoreFileIsKeptAsideAndAFreshOneStarted)
{
    struct Case {
        const char *name;
        std::function<QByteArray(const QByteArray &real)> damage;
        bool keptAside;
    };
    // An SQLite file begins with a 100-byte header, so the case that keeps those bytes looks like
    // a database until its pages are read. An empty file is a valid new database to SQLite, so
    // that case expects no copy set aside and no message about damage.
    const QList<Case> cases{
        {"random bytes", [](const QByteArray &) { return QByteArray(8192, char(0xAB)); }, true},
        {"a text file", [](const QByteArray &) { return QByteArrayLiteral("not a database\n"); }, true},
        {"truncated to 60 %", [](const QByteArray &real) { return real.left(real.size() * 6 / 10); }, true},
        {"a good header over garbage pages",
         [](const QByteArray &real) { return real.left(100) + QByteArray(real.size() - 100, char(0x5A)); }, true},
        {"empty: a new store, nothing to keep", [](const QByteArray &) { return QByteArray(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works in its own folder. The uuid is the same throughout, so a shared folder
        // would let copies from earlier cases into the count below.
        directory = TestSupport::tempPath("damaged");
        writeRealStore();
        const QByteArray damaged = c.damage(readAll(storeFile()));
        writeAll(storeFile(), damaged);

        LogCapture log;
        auto store = bandwidth();
        at("2024-03-20 12:00:59");
        store->performTip(); // opens the store
        EXPECT_EQ(log.containsSubstring("is damaged"), c.keptAside);
        const QStringList aside = asideFiles();
        // Has to be an ASSERT, because first() below needs a list that isn't empty.
        ASSERT_EQ(aside.size(), c.keptAside ? 1 : 0);
        if (c.keptAside)
            EXPECT_EQ(readAll(directory + "/" + aside.first()), damaged) << "the damaged file is kept as it was";

        // The fresh store works.
        store->setRefreshIntervalSecs(1);
        store->addDeltas(500, 500, 1.0, 1);
        // The last second of the five-minute period, so this tip writes the 500 bytes as the
        // single fine row.
        at("2024-03-20 12:04:59");
        store->performTip();
        const QList<HistoryRow> rows = allRows(*store, KTHistoryStore::Fine);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.first().bytesIn, 500);
        store.reset();
        EXPECT_EQ(pragma(storeFile(), "PRAGMA integrity_check"), "ok");
    }
}

TEST_F(HistoryFaultTest, AStoreOfANewerSchemaIsLeftUntouched)
{
    writeRealStore();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(storeFile().toUtf8().constData(), &db), SQLITE_OK);
    // The store compares user_version with its own schema number, 1, so 99 marks the file as
    // written by a later program.
    sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // Read after the version was raised, so the comparison at the end covers only what the store
    // itself does.
    const QByteArray before = readAll(storeFile());

    LogCapture log;
    auto store = bandwidth();
    at("2024-03-20 12:00:59");
    EXPECT_FALSE(store->isStoreAvailable());
    // A tip on the refused store must neither write to the file nor move it aside.
    store->performTip();
    EXPECT_TRUE(log.containsSubstring("schema version 99 is newer than this program's 1"));
    store.reset();
    EXPECT_EQ(readAll(storeFile()), before);
    EXPECT_TRUE(asideFiles().isEmpty());
}

TEST_F(HistoryFaultTest, AFileWhereTheFolderShouldBeIsReportedAndRetried)
{
    struct Report {
        QString domain;
        qint64 code;
        QString description, reason;
    };
    QList<Report> reports;
    UsageServices::setErrorReporter([&](const QString &domain, qint64 code, const QString &description,
                                        const QString &reason) { reports.append({domain, code, description, reason}); });
    // The fixture's folder becomes the parent, and a plain file takes the name the store wants for
    // its folder.
    const QString parent = directory;
    directory = parent + "/History";
    writeAll(directory, "in the way");

    auto store = bandwidth();
    store->setRefreshIntervalSecs(1);
    store->addDeltas(500, 500, 1.0, 1);
    at("2024-03-20 12:00:59");
    store->performTip();
    // One failed opening gives two reports, first the exact cause and then the general failure.
    // The ASSERT stops the test before at(1) if the second never comes.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return reports.size() >= 2; }));
    EXPECT_EQ(reports.at(0).domain, "CORVANE_HISTORY_COREDATA");
    EXPECT_EQ(reports.at(0).code, 101);
    EXPECT_EQ(reports.at(0).description,
              QString("Expected a folder to store application data, found a file (%1).").arg(directory));
    EXPECT_EQ(reports.at(1).domain, "YOUR_ERROR_DOMAIN");
    EXPECT_EQ(reports.at(1).code, 9999);
    EXPECT_EQ(reports.at(1).description, "Failed to initialize the store");
    EXPECT_EQ(reports.at(1).reason, "There was an error building up the data file.");
    EXPECT_TRUE(allRows(*store, KTHistoryStore::Fine).isEmpty());
    EXPECT_EQ(store->inBytesBucket(), 500) << "nothing stored, nothing lost";

    // The same fault again is logged, not shown again; once the file is gone the store opens.
    LogCapture log;
    at("2024-03-20 12:01:59");
    store->performTip();
    // Gives a third report time to arrive. Without this wait the count of 2 would hold even if one
    // were still queued.
    TestSupport::spin(50);
    EXPECT_EQ(reports.size(), 2);
    EXPECT_TRUE(log.containsSubstring("Expected a folder to store application data"));
    QFile::remove(directory);
    // With the obstacle gone, this tip can open the store. The one at 12:04:59 ends the period and
    // writes the 500 bytes that were counted before the first failure.
    at("2024-03-20 12:02:59");
    store->performTip();
    at("2024-03-20 12:04:59");
    store->performTip();
    const QList<HistoryRow> rows = allRows(*store, KTHistoryStore::Fine);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().bytesIn, 500);
}

TEST_F(HistoryFaultTest, ATargetUuidThatIsNotAUuidNamesNoFile)
{
    // Besides plain nonsense the list holds near misses: a valid id with a path behind it, one in
    // braces, a form that QUuid itself would parse, and one whose last character isn't a hex
    // digit.
    const QStringList bad{"", "../../outside", "not-a-uuid", "0F5D1C2A-7E4B-4C39-9A51-6B2D8E0F1A23/../../x",
                          "{0F5D1C2A-7E4B-4C39-9A51-6B2D8E0F1A23}", "0F5D1C2A-7E4B-4C39-9A51-6B2D8E0F1A2Z"};
    for (const QString &text : bad) {
        SCOPED_TRACE(text.toStdString());
        // The "/History" folder doesn't exist yet, so its absence at the end shows that no call
        // created it.
        directory = TestSupport::tempPath("baduuid") + "/History";
        LogCapture log;
        auto store = KTBandwidthHistory::create(setup(text));
        EXPECT_TRUE(log.contains(QString("History store not opened: TargetUuid \"%1\" is not a UUID").arg(text)));
        store->addDeltas(500, 500, 1.0, 1);
        at("2024-03-20 12:04:59");
        store->performTip();
        store->tipAllBuckets();
        store->addMissingUsage(1000, 1000, false);
        EXPECT_FALSE(store->isStoreAvailable());
        // Reading still cuts the range into steps without a store: one hour at five minutes each
        // gives 12 entries.
        EXPECT_TRUE(store->getDataForDateRange(utc("2024-03-20 12:00:00"), utc("2024-03-20 13:00:00"), 0).size() == 12);
        EXPECT_FALSE(QFileInfo::exists(directory)) << "nothing is created anywhere";
        EXPECT_FALSE(QFileInfo::exists(directory + "/../outside.sqllite"));
    }
}

// A child process tips a store as fast as it can and is killed with SIGKILL,
// again and again on the same file: every time the file opens cleanly, holds
// every row the child reported as stored (and at most the round in flight
// besides), and no row twice.
TEST_F(HistoryFaultTest, KillingTheProcessLosesAtMostTheRunningBucket)
{
    const qint64 firstAligned = ReferenceDate::unixOffsetSeconds + 24 * 3600 * 365 + 299;
    qint64 previousFine = 0;
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE(run);
        // Runs lie 100,000,000 seconds apart, a little over three years, so each run's rows fall
        // into a window of their own in the shared file.
        const qint64 start = firstAligned + qint64(run) * 100000000;
        QProcess child;
        child.start(HISTORY_TIP_CHILD, {directory, uuid, QString::number(start)});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray output;
        // From 30 lines in the first run to 230 in the sixth, so the kill meets the file at
        // different stages of growth.
        const int wanted = 30 + run * 40;
        // The state check ends the loop if the child stops by itself, which would otherwise wait
        // forever for more lines.
        while (output.count('\n') < wanted && child.state() == QProcess::Running) {
            child.waitForReadyRead(1000);
            output += child.readAllStandardOutput();
        }
        // Zero to 3500 microseconds, so that the signal lands at different points of a round.
        QThread::usleep(run * 700);
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished();
        // Collects what the child had written before it died. Leaving it out would make the
        // reported total too low and break the upper bound below.
        output += child.readAllStandardOutput();
        // QProcess calls death by a signal a crash, so this shows that the child was killed while
        // running and didn't finish first.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

        // The last complete line tells what the child knew was stored.
        const QList<QByteArray> lines = output.left(output.lastIndexOf('\n')).split('\n');
        ASSERT_FALSE(lines.isEmpty());
        // The third field is the child's running total of stored bytes, which the rows of this
        // run's window are measured against.
        const QList<QByteArray> last = lines.last().split(' ');
        ASSERT_EQ(last.size(), 3);
        const qint64 reported = last.at(2).toLongLong();
        ASSERT_GT(reported, 0);

        LogCapture log;
        auto store = bandwidth();
        ASSERT_TRUE(store->isStoreAvailable());
        EXPECT_FALSE(log.containsSubstring("is damaged"));
        const QDateTime from = QDateTime::fromSecsSinceEpoch(start, QTimeZone::utc());
        const QDateTime to = from.addSecs(100000000);
        const QList<HistoryRow> fine = store->fetchPeriodData(from, to, "FineGrainedStore");
        qint64 sum = 0;
        for (int i = 0; i < fine.size(); ++i) {
            sum += fine.at(i).bytesIn;
            if (i > 0)
                EXPECT_GT(fine.at(i).dateTime, fine.at(i - 1).dateTime) << "row " << i << " twice";
        }
        EXPECT_GE(sum, reported);
        // The allowance covers a round that was committed just before the kill but not yet
        // printed.
        EXPECT_LE(sum, reported + 2000);
        // Tip and stamp are one transaction: the fine level's last tip is the last row.
        EXPECT_EQ(store->getLastTipTime(KTHistoryStore::Fine), ReferenceDate::fromSeconds(fine.last().dateTime));
        // Hourly rows never count a 5-minute row twice (over all runs: the
        // first hourly row of a run holds the previous run's last rows).
        const QList<HistoryRow> allFineRows = allRows(*store, KTHistoryStore::Fine);
        const QList<HistoryRow> medium = allRows(*store, KTHistoryStore::Medium);
        qint64 mediumSum = 0, fineSum = 0;
        for (int i = 0; i < medium.size(); ++i) {
            mediumSum += medium.at(i).bytesIn;
            if (i > 0)
                EXPECT_GT(medium.at(i).dateTime, medium.at(i - 1).dateTime);
        }
        // Fine rows after the last hourly row can't be part of any hourly sum. Counting them would
        // loosen the bound and could hide a row added twice.
        for (const HistoryRow &row : allFineRows)
            if (row.dateTime <= medium.last().dateTime)
                fineSum += row.bytesIn;
        EXPECT_LE(mediumSum, fineSum);
        const qint64 allFine = allRows(*store, KTHistoryStore::Fine).size();
        EXPECT_EQ(allFine, previousFine + fine.size()) << "earlier runs' rows are all still there";
        previousFine = allFine;
        // Closes the file before the integrity check and before the next run's child opens it.
        store.reset();
        EXPECT_EQ(pragma(storeFile(), "PRAGMA integrity_check"), "ok");
    }
}
