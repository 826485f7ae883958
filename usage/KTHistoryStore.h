#pragma once

#include "HistoryRow.h"
#include "KTHistory.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class DispatchQueue;
class HistoryDatabase;
class KTHistoryEntry;
class KTLogger;
class MonitoredTarget;

// The shared part of a target's history store: one database file per target
// with 5-minute, hourly and daily rows, the minute tick that decides when the
// running 5-minute bucket is written and when rows are rolled up, and the
// read-back of steps for a date range at a level of detail. The subclasses
// say what a row holds (bandwidth or connection quality).
//
// All database work of one store runs on its own serial queue, and callers
// wait for it. The running values belong to the subclass and are guarded by
// runningLock; the additions only try it, so a poll never waits for a tip.
class KTHistoryStore : public KTHistory, public std::enable_shared_from_this<KTHistoryStore>
{
public:
    using Clock = std::function<QDateTime()>;
    enum Level { Fine = 0, Medium = 1, Coarse = 2 };

    struct Setup {
        QString targetUuid;                    // names the file; must be a UUID
        std::weak_ptr<MonitoredTarget> target; // description, "LoggingEnabled", visibility
        QString directory;                     // empty: the history folder of the data directory
        Clock clock;                           // empty: UsageServices::now()
        int busyTimeoutMs = 5000;              // how long a write waits for another process's lock
    };
    // The store and last-tip entity of each level.
    struct EntityNames {
        std::array<QString, 3> store;
        std::array<QString, 3> metadata;
    };

    ~KTHistoryStore() override;
    KTHistoryStore(const KTHistoryStore &) = delete;
    KTHistoryStore &operator=(const KTHistoryStore &) = delete;

    // Writes the running bucket when the application quits or the machine
    // sleeps (UsageKeys notifications). Called by the makers once the store is shared.
    void observeApplicationNotifications();

    // ---- The tick ----
    void performTip() override;
    void tipAllBuckets() override;
    // Writes the running bucket as one fine row, stamps the fine level and
    // empties the bucket once the row is stored. False when nothing was stored.
    bool tipFineGrainedBucket();
    // Rolls the rows of the source level written since the target level's
    // last tip into one row of the target level.
    bool tipBucketFrom(Level source, Level target);
    // Whether the level is due; a level without a last tip is stamped now and is not.
    bool checkLastTipTime(Level level, int maxTipIntervalMinutes);
    std::optional<QDateTime> getLastTipTime(Level level);
    bool stampLastTipTime(Level level);
    void writeToLog();

    // ---- Read-back ----
    // Steps of the level of detail (0: 5 min, 1: 15 min, 2: hour, 3: day,
    // 4: month) from start until end, in the local calendar, in time order.
    QList<std::shared_ptr<KTHistoryEntry>> getDataForDateRange(const QDateTime &startDate, const QDateTime &endDate,
                                                               int lod);
    // Rows of the entity with dateTime in [start, end), ascending.
    QList<HistoryRow> fetchPeriodData(const QDateTime &startDate, const QDateTime &endDate, const QString &entityName);
    QList<HistoryRow> getAllEntriesSince(const QDateTime &date, const QString &entityName);
    QList<HistoryRow> getAllEntriesForPrevious(qint64 minutes, const QString &entityName);

    // ---- Fields ----
    std::shared_ptr<KTLogger> logger() const override { return logger_; }
    std::weak_ptr<MonitoredTarget> monitoredTarget() const { return target_; }
    QString targetUuid() const { return targetUuid_; }
    quint64 refreshIntervalSecs() const { return refreshIntervalSecs_; }
    void setRefreshIntervalSecs(quint64 seconds) { refreshIntervalSecs_ = seconds; }
    const EntityNames &entityNames() const { return names_; }
    // The history folder and this store's file.
    QString applicationFilesDirectory() const { return directory_; }
    QString storePath() const;
    QDateTime now() const;
    // Opens the store when needed; false when it cannot be used now.
    bool isStoreAvailable();
    // Runs work on the store's queue with the open database and waits for it;
    // false (work not run) when the store is unavailable.
    bool performAndWait(const std::function<void(HistoryDatabase &db)> &work);

    static bool isValidTargetUuid(const QString &uuid);

protected:
    KTHistoryStore(Setup setup, EntityNames names);

    double nowSeconds() const;
    // On the store's queue: rolls the source level's rows written since the
    // target level's last tip into one row of the target level dated now and
    // stamps the target level now. With onlyWhenRows and nothing to roll up
    // it writes and stamps nothing. A target level never stamped takes every
    // source row. False when it could not be stored.
    bool rollUpInto(HistoryDatabase &db, Level source, Level target, double now, bool onlyWhenRows);
    // Logs a failed save with the store's message format ("%1" is the error).
    static void logSaveFailure(const char *format, const QString &error);

    // ---- What a row holds (called with runningLock held) ----
    // Fills the new fine row from the running values; false writes no row.
    virtual bool addFineGrainedValues(HistoryRow &row) = 0;
    // Empties the running bucket after its row was stored.
    virtual void clearBucketAfterTip() = 0;
    // ---- Without the lock ----
    // One row of the next level from the rows since its last tip; false writes no row.
    virtual bool rollUp(const QList<HistoryRow> &rows, HistoryRow &row) const = 0;
    virtual std::shared_ptr<KTHistoryEntry> allocHistoryEntry() const = 0;
    // Folds one stored row into a step; index counts the step's rows from 1.
    virtual void populateEntry(KTHistoryEntry &entry, const HistoryRow &row, int index, int entityCount) = 0;
    // Folds the running values into the step that contains now (takes the lock).
    virtual void populateEntryWithCurrentPeriod(KTHistoryEntry &entry) = 0;

    mutable QMutex runningLock;

private:
    bool openStore();
    void checkDamage();
    void report(const QString &domain, qint64 code, const QString &description, const QString &reason = QString());

    const QString targetUuid_;
    const std::weak_ptr<MonitoredTarget> target_;
    const QString directory_;
    const Clock clock_;
    const int busyTimeoutMs_;
    const EntityNames names_;
    const bool validUuid_;
    std::shared_ptr<KTLogger> logger_;
    std::atomic<quint64> refreshIntervalSecs_{0};
    std::unique_ptr<HistoryDatabase> db_;   // used on queue_ only
    std::unique_ptr<DispatchQueue> queue_;
    QSet<QString> reportedErrors_;          // on queue_ only; cleared once the store opens
    QList<quint64> notificationTokens_;
};
