/*
 * Keeps one history file in SQLite: it opens and checks the file, creates the tables, and writes
 * and reads rows and tip times. open() runs openFile() and then prepareSchema(); if either met
 * damage, recover() renames the file and starts an empty one. Reads and writes take their prepared
 * statements from statement(), which caches them by SQL text until close(). Failures from SQLite
 * end in lastError_, and those that mean a corrupt file also set the damaged flag, which the next
 * openFile() clears.
 */
#include "HistoryDatabase.h"

#include "PropertyList.h"
#include "SystemLog.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace {
// These names are the SQL table names. A file already at schemaVersion skips the CREATE
// statements, so a renamed or added table would be missing there until schemaVersion is raised.
const QStringList bandwidthEntities{QStringLiteral("FineGrainedStore"), QStringLiteral("MediumGrainedStore"),
                                    QStringLiteral("CoarseGrainedStore")};
const QStringList pingEntities{QStringLiteral("FineGrainedPingStore"), QStringLiteral("MediumGrainedPingStore"),
                               QStringLiteral("CoarseGrainedPingStore")};

// Without a connection there is no message to ask for, so the generic text for the code is used
// instead.
QString sqliteText(sqlite3 *db, int code)
{
    const char *message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return QString::fromUtf8(message ? message : sqlite3_errstr(code));
}
} // namespace

HistoryDatabase::HistoryDatabase(QString path, int busyTimeoutMs) : path_(std::move(path)), busyTimeoutMs(busyTimeoutMs) {}

HistoryDatabase::~HistoryDatabase() { close(); }

// Besides giving the schema order, this list is the check that callers' names must pass before
// they are put into SQL text.
const QStringList &HistoryDatabase::storeEntities()
{
    static const QStringList all = bandwidthEntities + pingEntities;
    return all;
}

const QStringList &HistoryDatabase::metadataEntities()
{
    static const QStringList all{
        QStringLiteral("FineGrainedMetadata"),     QStringLiteral("MediumGrainedMetadata"),
        QStringLiteral("CoarseGrainedMetadata"),   QStringLiteral("FineGrainedPingMetadata"),
        QStringLiteral("MediumGrainedPingMetadata"), QStringLiteral("CoarseGrainedPingMetadata"),
    };
    return all;
}

// False also for metadata tables and unknown names, so callers check storeEntities() first and
// then use this to choose between the two column sets.
bool HistoryDatabase::isPingEntity(const QString &entity) { return pingEntities.contains(entity); }

// Can be called again on a closed database: the cache is then empty and db is null.
void HistoryDatabase::close()
{
    // Statements belong to their connection. They are finalized first because sqlite3_close_v2()
    // keeps a connection alive for as long as any of its statements remain, and the cache must not
    // hand old pointers to the next connection.
    for (sqlite3_stmt *stmt : std::as_const(statements))
        sqlite3_finalize(stmt);
    statements.clear();
    if (db) {
        sqlite3_close_v2(db);
        db = nullptr;
    }
}

bool HistoryDatabase::isDamageCode(int code) const
{
    // Extended result codes keep the primary code in the low byte. SQLITE_CORRUPT_INDEX is 779,
    // and 779 & 0xff gives 11, which is SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Always returns false, so a caller can record the error and leave in one statement. The text
// comes from the connection's latest error, so call it before another SQLite call replaces that.
bool HistoryDatabase::fail(int code, const QString &what)
{
    lastError_ = what + QStringLiteral(": ") + sqliteText(db, code);
    if (isDamageCode(code))
        damaged = true;
    return false;
}

bool HistoryDatabase::exec(const char *sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        lastError_ = QString::fromUtf8(sql) + QStringLiteral(": ") +
            QString::fromUtf8(message ? message : sqlite3_errstr(rc));
        // SQLite allocates the message, so it has to be released with sqlite3_free(), which
        // accepts null.
        sqlite3_free(message);
        if (isDamageCode(rc))
            damaged = true;
        return false;
    }
    return true;
}

bool HistoryDatabase::openFile()
{
    close();
    // The flag describes the current connection only; damage met in an earlier one must not make
    // open() move this file aside.
    damaged = false;
    const int rc = sqlite3_open_v2(path_.toUtf8().constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails. fail() reads its message
        // first, then close() releases it.
        fail(rc, QStringLiteral("open"));
        close();
        return false;
    }
    // From here on codes can carry extra detail above the low byte, which is why isDamageCode()
    // masks them.
    sqlite3_extended_result_codes(db, 1);
    // A lock held by another connection is waited for up to this long before a statement fails
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(db, busyTimeoutMs);
    return true;
}

bool HistoryDatabase::prepareSchema()
{
    // A file that is not a database fails on its first read: the journal mode.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL"))
        return false;
    // A new file reports version 0, which is below schemaVersion and so leads to the CREATE script
    // further down. This statement is used once and finalized here, outside the cache.
    sqlite3_stmt *versionStmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &versionStmt, nullptr);
    if (rc != SQLITE_OK)
        return fail(rc, QStringLiteral("schema version"));
    int version = 0;
    rc = sqlite3_step(versionStmt);
    if (rc == SQLITE_ROW)
        version = sqlite3_column_int(versionStmt, 0);
    sqlite3_finalize(versionStmt);
    if (rc != SQLITE_ROW)
        return fail(rc, QStringLiteral("schema version"));
    // The damaged flag stays false, so open() gives up and leaves the newer file where it is
    // instead of replacing it.
    if (version > schemaVersion) {
        lastError_ = QStringLiteral("schema version %1 is newer than this program's %2").arg(version).arg(schemaVersion);
        return false;
    }

    // Integrity of an existing file: any damage found here moves it aside.
    sqlite3_stmt *check = nullptr;
    // The argument 1 ends the check at the first problem found. An intact file gives a single row
    // reading "ok"; any other text describes the problem.
    rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr);
    if (rc != SQLITE_OK)
        return fail(rc, QStringLiteral("integrity check"));
    rc = sqlite3_step(check);
    QString verdict;
    if (rc == SQLITE_ROW)
        verdict = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)));
    // The verdict was copied into a QString beforehand, because finalizing frees the text that the
    // column pointer refers to.
    sqlite3_finalize(check);
    if (rc != SQLITE_ROW)
        return fail(rc, QStringLiteral("integrity check"));
    if (verdict != QLatin1String("ok")) {
        lastError_ = QStringLiteral("integrity check: ") + verdict;
        // Damage reported as a row comes with a successful result code, so isDamageCode() would
        // not see it and the flag is set by hand.
        damaged = true;
        return false;
    }

    if (version == schemaVersion)
        return true;
    // Tables and version number are written in one transaction. If the program stops halfway, the
    // file still says version 0 and the next open runs the script again.
    QByteArray ddl = "BEGIN IMMEDIATE;";
    for (const QString &entity : bandwidthEntities) {
        // arg() replaces every %1, so the table, its index and the index target all get the
        // entity's name. The index serves the range conditions and the ordering in fetch().
        ddl += QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (dateTime REAL NOT NULL, bytesIn INTEGER NOT NULL, "
                              "bytesOut INTEGER NOT NULL, estimated INTEGER NOT NULL DEFAULT 0);"
                              "CREATE INDEX IF NOT EXISTS %1_dateTime ON %1(dateTime);")
                   .arg(entity)
                   .toUtf8();
    }
    for (const QString &entity : pingEntities) {
        ddl += QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (dateTime REAL NOT NULL, averageResponseTime INTEGER NOT "
                              "NULL, packetLossPercentage REAL NOT NULL);"
                              "CREATE INDEX IF NOT EXISTS %1_dateTime ON %1(dateTime);")
                   .arg(entity)
                   .toUtf8();
    }
    for (const QString &entity : metadataEntities())
        ddl += QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (lastTipTime REAL NOT NULL);").arg(entity).toUtf8();
    ddl += "PRAGMA user_version=" + QByteArray::number(schemaVersion) + ";COMMIT;";
    if (!exec(ddl.constData())) {
        // The script stops at its failing statement, which can leave the transaction open.
        exec("ROLLBACK");
        return false;
    }
    return true;
}

bool HistoryDatabase::moveAside()
{
    // The connection has to be gone before the file is renamed, or it would go on working on the
    // moved file.
    close();
    const QString aside = PropertyList::moveAside(path_);
    if (aside.isEmpty()) {
        // Appended rather than assigned, so the damage that led here stays in the message.
        lastError_ += QStringLiteral("; the damaged file could not be moved aside");
        return false;
    }
    // The side files belong to the damaged file; a fresh one must not replay them.
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        // Renamed to match the new name, the side files still pair with the damaged file. If the
        // rename fails, removing them keeps them away from the fresh file.
        if (QFileInfo::exists(path_ + suffix) && !QFile::rename(path_ + suffix, aside + suffix))
            QFile::remove(path_ + suffix);
    }
    movedAsidePath_ = aside;
    return true;
}

bool HistoryDatabase::open()
{
    // After open(), a non-empty path therefore means that this very call moved a file aside.
    movedAsidePath_.clear();
    if (openFile() && prepareSchema())
        return true;
    // Errors that don't point to damage, such as a locked file or a newer schema, leave the file
    // in place. Closing makes isOpen() false.
    if (!damaged) {
        close();
        return false;
    }
    return recover();
}

bool HistoryDatabase::recover()
{
    // Copied before the later steps can write a new error, so the log names the original damage.
    const QString reason = lastError_;
    if (!moveAside())
        return false;
    SystemLog::logf("History store %s is damaged (%s); kept aside as %s, starting a new one",
                    qUtf8Printable(path_), qUtf8Printable(reason), qUtf8Printable(movedAsidePath_));
    // The fresh file gets one attempt. Failure here returns false instead of calling recover()
    // again, so a bad disk can't cause an endless loop.
    if (openFile() && prepareSchema())
        return true;
    close();
    return false;
}

// Returns a statement ready for binding. The cache owns it, so callers reset it but never finalize
// it. The same SQL text gives the same pointer, so a caller must be done with it before that text
// is requested again.
sqlite3_stmt *HistoryDatabase::statement(const QString &sql)
{
    if (!db)
        return nullptr;
    if (sqlite3_stmt *cached = statements.value(sql)) {
        sqlite3_reset(cached);
        // A reset alone keeps the old bound values; clearing them turns a forgotten binding into
        // NULL instead of the previous call's value.
        sqlite3_clear_bindings(cached);
        return cached;
    }
    sqlite3_stmt *stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    // The persistent flag tells SQLite that the statement will be kept for a long time and used
    // repeatedly.
    const int rc = sqlite3_prepare_v3(db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        fail(rc, QStringLiteral("prepare"));
        return nullptr;
    }
    statements.insert(sql, stmt);
    return stmt;
}

// Calls can't be nested: SQLite refuses a second BEGIN, and the inner call then returns false
// without running its body.
bool HistoryDatabase::transaction(const std::function<bool()> &body)
{
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
    // halfway through the body.
    sqlite3_stmt *begin = statement(QStringLiteral("BEGIN IMMEDIATE"));
    if (!begin)
        return false;
    int rc = sqlite3_step(begin);
    sqlite3_reset(begin);
    if (rc != SQLITE_DONE)
        return fail(rc, QStringLiteral("begin"));
    if (body()) {
        sqlite3_stmt *commit = statement(QStringLiteral("COMMIT"));
        rc = commit ? sqlite3_step(commit) : SQLITE_ERROR;
        if (commit)
            sqlite3_reset(commit);
        if (rc == SQLITE_DONE)
            return true;
        // A failed commit goes on to the rollback below, just as a false body does.
        fail(rc, QStringLiteral("commit"));
    }
    const QString reason = lastError_;
    // Some errors, such as a full disk, can make SQLite roll back by itself. Autocommit is then on
    // again and a ROLLBACK would only fail.
    if (sqlite3_get_autocommit(db) == 0) {
        if (sqlite3_stmt *rollback = statement(QStringLiteral("ROLLBACK"))) {
            sqlite3_step(rollback);
            sqlite3_reset(rollback);
        }
    }
    // Preparing the rollback may have replaced the message; the caller needs the one that explains
    // the failure.
    lastError_ = reason;
    return false;
}

bool HistoryDatabase::insertRow(const QString &entity, const HistoryRow &row)
{
    // Table names can't be bound as values and are pasted into the SQL, so only names from the
    // fixed list get through.
    if (!storeEntities().contains(entity)) {
        lastError_ = QStringLiteral("no such entity: ") + entity;
        return false;
    }
    const bool ping = isPingEntity(entity);
    sqlite3_stmt *stmt = statement(
        ping ? QStringLiteral("INSERT INTO %1 (dateTime, averageResponseTime, packetLossPercentage) VALUES (?1, ?2, ?3)")
                   .arg(entity)
             : QStringLiteral("INSERT INTO %1 (dateTime, bytesIn, bytesOut, estimated) VALUES (?1, ?2, ?3, ?4)")
                   .arg(entity));
    if (!stmt)
        return false;
    sqlite3_bind_double(stmt, 1, row.dateTime);
    if (ping) {
        sqlite3_bind_int64(stmt, 2, row.averageResponseTime);
        sqlite3_bind_double(stmt, 3, double(row.packetLossPercentage));
    } else {
        sqlite3_bind_int64(stmt, 2, row.bytesIn);
        sqlite3_bind_int64(stmt, 3, row.bytesOut);
        sqlite3_bind_int(stmt, 4, row.estimated ? 1 : 0);
    }
    const int rc = sqlite3_step(stmt);
    // Resetting at once ends the statement's hold on the database; rc already has the outcome.
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE || fail(rc, QStringLiteral("insert into ") + entity);
}

std::optional<double> HistoryDatabase::lastTipTime(const QString &metadataEntity, bool *ok)
{
    // Set to false first, so each early return reports failure. Only an empty table gives nullopt
    // together with *ok true.
    if (ok)
        *ok = false;
    if (!metadataEntities().contains(metadataEntity)) {
        lastError_ = QStringLiteral("no such entity: ") + metadataEntity;
        return std::nullopt;
    }
    sqlite3_stmt *stmt =
        statement(QStringLiteral("SELECT lastTipTime FROM %1 ORDER BY rowid DESC LIMIT 1").arg(metadataEntity));
    if (!stmt)
        return std::nullopt;
    const int rc = sqlite3_step(stmt);
    std::optional<double> value;
    if (rc == SQLITE_ROW)
        value = sqlite3_column_double(stmt, 0);
    sqlite3_reset(stmt);
    // SQLITE_DONE without a row is the empty table, not an error.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        fail(rc, QStringLiteral("read ") + metadataEntity);
        return std::nullopt;
    }
    if (ok)
        *ok = true;
    return value;
}

bool HistoryDatabase::setLastTipTime(const QString &metadataEntity, double seconds)
{
    if (!metadataEntities().contains(metadataEntity)) {
        lastError_ = QStringLiteral("no such entity: ") + metadataEntity;
        return false;
    }
    // On an empty table max(rowid) is NULL, and a comparison with NULL matches no row, so the
    // update succeeds with 0 changes and the insert below adds the first row. Later calls
    // overwrite that row, so the table doesn't grow.
    sqlite3_stmt *update = statement(
        QStringLiteral("UPDATE %1 SET lastTipTime = ?1 WHERE rowid = (SELECT max(rowid) FROM %1)").arg(metadataEntity));
    if (!update)
        return false;
    sqlite3_bind_double(update, 1, seconds);
    int rc = sqlite3_step(update);
    sqlite3_reset(update);
    if (rc != SQLITE_DONE)
        return fail(rc, QStringLiteral("update ") + metadataEntity);
    // sqlite3_changes() counts for the latest finished write on the connection, so it is read
    // before the insert runs.
    if (sqlite3_changes(db) > 0)
        return true;
    sqlite3_stmt *insert = statement(QStringLiteral("INSERT INTO %1 (lastTipTime) VALUES (?1)").arg(metadataEntity));
    if (!insert)
        return false;
    sqlite3_bind_double(insert, 1, seconds);
    rc = sqlite3_step(insert);
    sqlite3_reset(insert);
    return rc == SQLITE_DONE || fail(rc, QStringLiteral("insert into ") + metadataEntity);
}

// Shared by the three public fetches. The where text should hold placeholders rather than values:
// it becomes part of the cache key, and each different text would add another prepared statement.
QList<HistoryRow> HistoryDatabase::fetch(const QString &entity, const QString &where,
                                         const std::function<void(sqlite3_stmt *)> &bind, bool *ok)
{
    if (ok)
        *ok = false;
    QList<HistoryRow> rows;
    if (!storeEntities().contains(entity)) {
        lastError_ = QStringLiteral("no such entity: ") + entity;
        return rows;
    }
    const bool ping = isPingEntity(entity);
    const QString columns = ping ? QStringLiteral("dateTime, averageResponseTime, packetLossPercentage")
                                 : QStringLiteral("dateTime, bytesIn, bytesOut, estimated");
    // The three-argument arg() fills all markers in one pass. Sorting by rowid second keeps rows
    // with equal times in a fixed order.
    sqlite3_stmt *stmt =
        statement(QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY dateTime, rowid").arg(columns, entity, where));
    if (!stmt)
        return rows;
    // Has to come after statement(), which clears all bindings.
    bind(stmt);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        HistoryRow row;
        row.dateTime = sqlite3_column_double(stmt, 0);
        if (ping) {
            row.averageResponseTime = sqlite3_column_int64(stmt, 1);
            row.packetLossPercentage = float(sqlite3_column_double(stmt, 2));
        } else {
            row.bytesIn = sqlite3_column_int64(stmt, 1);
            row.bytesOut = sqlite3_column_int64(stmt, 2);
            row.estimated = sqlite3_column_int(stmt, 3) != 0;
        }
        rows.append(row);
    }
    sqlite3_reset(stmt);
    // The loop also ends on an error. The rows read so far are then dropped, so a caller can't
    // take part of a range for the whole.
    if (rc != SQLITE_DONE) {
        fail(rc, QStringLiteral("read ") + entity);
        return {};
    }
    if (ok)
        *ok = true;
    return rows;
}

// The open end lets neighbouring ranges meet: with 0 to 300 and 300 to 600, a row at 300 is
// counted only in the second.
QList<HistoryRow> HistoryDatabase::fetchRange(const QString &entity, double start, double end, bool *ok)
{
    return fetch(
        entity, QStringLiteral("dateTime >= ?1 AND dateTime < ?2"),
        [&](sqlite3_stmt *stmt) {
            sqlite3_bind_double(stmt, 1, start);
            sqlite3_bind_double(stmt, 2, end);
        },
        ok);
}

QList<HistoryRow> HistoryDatabase::fetchSince(const QString &entity, double since, bool *ok)
{
    return fetch(
        entity, QStringLiteral("dateTime >= ?1"), [&](sqlite3_stmt *stmt) { sqlite3_bind_double(stmt, 1, since); }, ok);
}

QList<HistoryRow> HistoryDatabase::fetchAfter(const QString &entity, double after, bool *ok)
{
    return fetch(
        entity, QStringLiteral("dateTime > ?1"), [&](sqlite3_stmt *stmt) { sqlite3_bind_double(stmt, 1, after); }, ok);
}

// Takes row tables and metadata tables alike. -1 stands for an unknown name or a failed read, so
// an empty table is still told apart by its 0.
qint64 HistoryDatabase::rowCount(const QString &entity)
{
    if (!storeEntities().contains(entity) && !metadataEntities().contains(entity))
        return -1;
    sqlite3_stmt *stmt = statement(QStringLiteral("SELECT count(*) FROM %1").arg(entity));
    if (!stmt)
        return -1;
    qint64 count = -1;
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        count = sqlite3_column_int64(stmt, 0);
    sqlite3_reset(stmt);
    // count(*) yields a row even for an empty table, so anything else is a failure.
    if (rc != SQLITE_ROW)
        fail(rc, QStringLiteral("count ") + entity);
    return count;
}
