#pragma once

#include "HistoryRow.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// One target's history file: an SQLite database with one table per level
// and kind of row, and one table per level holding when that level was last
// written. Every statement is prepared once with bound values; every write
// runs in a transaction. Not thread-safe: the owning store uses it from its
// own serial queue only.
class HistoryDatabase
{
public:
    static constexpr int schemaVersion = 1;

    explicit HistoryDatabase(QString path, int busyTimeoutMs = 5000);
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase &) = delete;
    HistoryDatabase &operator=(const HistoryDatabase &) = delete;

    // The row tables and the last-tip tables, in schema order.
    static const QStringList &storeEntities();
    static const QStringList &metadataEntities();
    static bool isPingEntity(const QString &entity);

    // Opens the file, creating it and its schema when new. A file that is not
    // a database or fails the integrity check is moved aside (the new name is
    // in movedAsidePath()) and a fresh one is started. False with
    // lastError() set when the file cannot be used at all.
    bool open();
    bool isOpen() const { return db != nullptr; }
    void close();
    QString path() const { return path_; }
    QString lastError() const { return lastError_; }
    QString movedAsidePath() const { return movedAsidePath_; }
    // Set when a statement met a damaged file since it was opened.
    bool isDamaged() const { return damaged; }
    // Closes a damaged file, keeps it aside and starts a fresh one.
    bool recover();

    // Runs body inside BEGIN IMMEDIATE ... COMMIT; a false body or a failed
    // statement rolls everything back.
    bool transaction(const std::function<bool()> &body);

    bool insertRow(const QString &entity, const HistoryRow &row);
    // The last row's lastTipTime (several rows: the last one stored); nullopt
    // when the table is empty. *ok is false after a failed read.
    std::optional<double> lastTipTime(const QString &metadataEntity, bool *ok = nullptr);
    bool setLastTipTime(const QString &metadataEntity, double seconds);
    // Rows with dateTime in [start, end), ascending.
    QList<HistoryRow> fetchRange(const QString &entity, double start, double end, bool *ok = nullptr);
    // Rows with dateTime >= since, ascending.
    QList<HistoryRow> fetchSince(const QString &entity, double since, bool *ok = nullptr);
    // Rows with dateTime > after, ascending.
    QList<HistoryRow> fetchAfter(const QString &entity, double after, bool *ok = nullptr);
    qint64 rowCount(const QString &entity);

private:
    bool openFile();
    bool prepareSchema();
    bool isDamageCode(int code) const;
    bool moveAside();
    sqlite3_stmt *statement(const QString &sql);
    bool exec(const char *sql);
    bool fail(int code, const QString &what);
    QList<HistoryRow> fetch(const QString &entity, const QString &sql, const std::function<void(sqlite3_stmt *)> &bind,
                            bool *ok);

    QString path_;
    int busyTimeoutMs;
    sqlite3 *db = nullptr;
    QHash<QString, sqlite3_stmt *> statements;
    QString lastError_;
    QString movedAsidePath_;
    bool damaged = false;
};
