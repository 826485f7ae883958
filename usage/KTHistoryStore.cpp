/*
 * Keeps one target's usage history in a database file: running values become fine rows, these are
 * rolled up into medium and coarse rows, and rows are read back as calendar steps. performTip()
 * drives the writing, comparing the clock with each level's stored last-tip time. Database work
 * goes through performAndWait(), which opens the file when needed, runs the work on the store's
 * serial queue and then checks for damage. A row and its level's stamp are saved in one
 * transaction, so after a failed save the same values are taken again at the next tip.
 */
#include "KTHistoryStore.h"

#include "ConfigurationTarget.h"
#include "DispatchQueue.h"
#include "HistoryDatabase.h"
#include "KTHistoryEntry.h"
#include "KTLogger.h"
#include "MonitoredTarget.h"
#include "NotificationCenter.h"
#include "ReferenceDate.h"
#include "SystemLog.h"
#include "TargetKeys.h"
#include "UsageKeys.h"
#include "UsageServices.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>
#include <limits>

namespace {
QString historyQueueLabel(const QString &uuid)
{
    return QStringLiteral("com.ostrel.Corvane.KTHistory-") + uuid.toUpper();
}

// The first moment of the step that contains dateTime, in the local calendar.
QDateTime truncateToLevel(const QDateTime &dateTime, int lod)
{
    const QDateTime local = dateTime.toLocalTime();
    const QTime time = local.time();
    switch (lod) {
    // Both minute levels cut back only to the whole minute: 10:07:30 gives 10:07, and 5-minute
    // steps then run 10:07, 10:12 and on, not from a round five minutes.
    case 0:
    case 1:
        return local.addMSecs(-qint64(time.second() * 1000 + time.msec()));
    case 2:
        // Subtracting the elapsed part moves the instant itself, so within an hour repeated by a
        // clock change the result stays in the same occurrence.
        return local.addMSecs(-qint64((time.minute() * 60 + time.second()) * 1000 + time.msec()));
    case 3:
        return QDateTime(local.date(), QTime(0, 0), Qt::LocalTime);
    default:
        return QDateTime(QDate(local.date().year(), local.date().month(), 1), QTime(0, 0), Qt::LocalTime);
    }
}

QDateTime advanceByLevel(const QDateTime &dateTime, int lod)
{
    switch (lod) {
    case 0:
        return dateTime.addSecs(5 * 60);
    case 1:
        return dateTime.addSecs(15 * 60);
    case 2:
        return dateTime.addSecs(60 * 60);
    // Days and months follow the calendar: a day step lasts 23 or 25 hours when the clocks change
    // by an hour, where a fixed 86400 seconds would drift off midnight.
    case 3:
        return dateTime.addDays(1);
    default:
        return dateTime.addMonths(1);
    }
}

} // namespace

KTHistoryStore::KTHistoryStore(Setup setup, EntityNames names)
    : targetUuid_(setup.targetUuid),
      target_(setup.target),
      directory_(setup.directory.isEmpty() ? UsageServices::historyDirectory() : setup.directory),
      clock_(setup.clock),
      busyTimeoutMs_(setup.busyTimeoutMs),
      names_(std::move(names)),
      validUuid_(isValidTargetUuid(setup.targetUuid)),
      queue_(std::make_unique<DispatchQueue>(historyQueueLabel(setup.targetUuid)))
{
    if (!validUuid_)
        SystemLog::logf("History store not opened: TargetUuid \"%s\" is not a UUID", qUtf8Printable(targetUuid_));
    // Only the base part of the store exists at this point, so building the logger must not reach
    // the virtual functions of the subclass.
    logger_ = UsageServices::makeLogger(*this, target_);
}

KTHistoryStore::~KTHistoryStore()
{
    // Observers go first so that no notification starts another tip while the queue is being
    // emptied.
    for (const quint64 token : std::as_const(notificationTokens_))
        NotificationCenter::defaultCenter().removeObserver(token);
    queue_.reset(); // runs what is queued, then the file is closed
    db_.reset();
}

bool KTHistoryStore::isValidTargetUuid(const QString &uuid)
{
    // The text becomes a file name, so the plain 8-4-4-4-12 form is required; a UUID in braces is
    // refused.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return pattern.match(uuid).hasMatch();
}

void KTHistoryStore::observeApplicationNotifications()
{
    // Needs a shared_ptr that already owns the store: in a constructor the weak pointer would be
    // empty and the handlers would do nothing. Capturing it weakly keeps the observers from
    // prolonging the store's life. A second call would register the handlers twice.
    const std::weak_ptr<KTHistoryStore> weak = weak_from_this();
    for (const QString &name :
         {UsageKeys::ApplicationWillTerminateNotification, UsageKeys::WorkspaceWillSleepNotification}) {
        notificationTokens_.append(NotificationCenter::defaultCenter().addObserver(name, nullptr, [weak](const Notification &) {
            if (const std::shared_ptr<KTHistoryStore> self = weak.lock())
                self->tipAllBuckets();
        }));
    }
}

QString KTHistoryStore::storePath() const
{
    // Stores on disk are found by exactly this name, extension spelling included; changing it
    // would start an empty history. The UUID keeps its given case here, unlike in the queue label.
    return directory_ + QLatin1Char('/') + QStringLiteral("%1.sqllite").arg(targetUuid_);
}

QDateTime KTHistoryStore::now() const { return clock_ ? clock_() : UsageServices::now(); }

double KTHistoryStore::nowSeconds() const { return ReferenceDate::toSeconds(now()); }

void KTHistoryStore::logSaveFailure(const char *format, const QString &error)
{
    SystemLog::log(QString::fromUtf8(format).arg(error));
}

void KTHistoryStore::report(const QString &domain, qint64 code, const QString &description, const QString &reason)
{
    // Every failure is logged; the user is told once per kind of failure
    // until the store opens again.
    const QString key = domain + QLatin1Char('/') + QString::number(code) + QLatin1Char('/') + description;
    if (reportedErrors_.contains(key)) {
        SystemLog::logf("Error Domain=%s Code=%lld \"%s\"", qUtf8Printable(domain), (long long)code,
                        qUtf8Printable(description));
        return;
    }
    reportedErrors_.insert(key);
    UsageServices::reportError(domain, code, description, reason);
}

bool KTHistoryStore::openStore()
{
    if (!validUuid_)
        return false;
    // While the database is closed, each call tries again from the start, so a folder that comes
    // back is picked up by the next piece of work.
    if (db_ && db_->isOpen())
        return true;

    const QFileInfo folder(directory_);
    if (folder.exists() && !folder.isDir()) {
        report(UsageKeys::HistoryErrorDomain, 101,
               QStringLiteral("Expected a folder to store application data, found a file (%1).").arg(directory_));
    } else if (!folder.exists() && !QDir().mkpath(directory_)) {
        report(UsageKeys::HistoryErrorDomain, 102, QStringLiteral("Could not create the folder %1.").arg(directory_));
    } else {
        auto db = std::make_unique<HistoryDatabase>(storePath(), busyTimeoutMs_);
        if (db->open()) {
            // db_ is replaced only by a database that did open. Forgetting the reported errors
            // lets a later failure reach the user again.
            db_ = std::move(db);
            reportedErrors_.clear();
            return true;
        }
        report(UsageKeys::HistoryErrorDomain, 103,
               QStringLiteral("The history store %1 could not be opened: %2").arg(storePath(), db->lastError()));
    }
    // The three failures above all arrive here, so each gives two reports: its own cause and this
    // general one.
    report(UsageKeys::StoreInitErrorDomain, 9999, QStringLiteral("Failed to initialize the store"),
           QStringLiteral("There was an error building up the data file."));
    return false;
}

void KTHistoryStore::checkDamage()
{
    // When recovery fails the database is dropped, and the next piece of work goes through
    // openStore() for a new one.
    if (db_ && db_->isDamaged() && !db_->recover())
        db_.reset();
}

// Calls nest: performTip() occupies the queue while the methods it calls come through here again,
// so sync() has to run its work directly when already on that queue. True means that the work ran,
// not that its database calls succeeded.
bool KTHistoryStore::performAndWait(const std::function<void(HistoryDatabase &db)> &work)
{
    bool ran = false;
    queue_->sync([&] {
        if (!openStore())
            return;
        work(*db_);
        ran = true;
        checkDamage();
    });
    return ran;
}

bool KTHistoryStore::isStoreAvailable()
{
    return performAndWait([](HistoryDatabase &) {});
}

// ---------------------------------------------------------------- the tick

std::optional<QDateTime> KTHistoryStore::getLastTipTime(Level level)
{
    // Stays empty both for a level never stamped and for a store that cannot be opened.
    std::optional<QDateTime> result;
    performAndWait([&](HistoryDatabase &db) {
        if (const auto seconds = db.lastTipTime(names_.metadata[level]))
            result = ReferenceDate::fromSeconds(*seconds);
    });
    return result;
}

bool KTHistoryStore::stampLastTipTime(Level level)
{
    bool stored = false;
    const double now = nowSeconds();
    performAndWait([&](HistoryDatabase &db) {
        stored = db.transaction([&] { return db.setLastTipTime(names_.metadata[level], now); });
        if (!stored)
            logSaveFailure(level == Fine ? "Fine-grained bucket metadata: couldn't save: %1" : "Bucket: couldn't save: %1",
                           db.lastError());
    });
    return stored;
}

bool KTHistoryStore::checkLastTipTime(Level level, int maxTipIntervalMinutes)
{
    bool due = false;
    const double now = nowSeconds();
    performAndWait([&](HistoryDatabase &db) {
        bool ok = false;
        const std::optional<double> last = db.lastTipTime(names_.metadata[level], &ok);
        // A failed read must not pass for a missing stamp: the level would be stamped now and its
        // next tip pushed back.
        if (!ok)
            return;
        if (!last) {
            // A new store starts every level at once: a coarser level first
            // stamped only when the finer one was next due would never take
            // the finer rows written before that.
            const bool stamped = db.transaction([&] {
                // A check of the fine level also stamps the other levels that have no stamp; a
                // check of another level stamps just that one. due stays false, since the period
                // starts now.
                for (const Level each : {Fine, Medium, Coarse})
                    if ((each == level || (level == Fine && !db.lastTipTime(names_.metadata[each])))
                        && !db.setLastTipTime(names_.metadata[each], now))
                        return false;
                return true;
            });
            if (!stamped)
                logSaveFailure("Fine-grained bucket: couldn't save: %1", db.lastError());
            return;
        }
        const qint64 period = qint64(maxTipIntervalMinutes) * 60;
        const qint64 whole = qint64(std::floor(now));
        // Position within the period, from 0 to period - 1 even for times before the reference
        // date: with a period of 300, 1190 gives 290, and -10 gives -10 and then also 290.
        const qint64 phase = ((whole % period) + period) % period;
        const double elapsed = now - *last;
        const qint64 step = qMax<qint64>(qint64(refreshIntervalSecs_), 1);
        // Due at the last refresh before the period ends, so the row is dated inside the period it
        // closes. With a period of 300 and a step of 10 that is phase 290, if the last tip is more
        // than 10 seconds old, which prevents a second tip in the same slot. Ticks that miss that
        // second are caught once 299 seconds have passed.
        due = (phase == period - step && elapsed > double(step)) || elapsed >= double(period - 1);
    });
    return due;
}

bool KTHistoryStore::tipFineGrainedBucket()
{
    bool stored = false;
    const double now = nowSeconds();
    performAndWait([&](HistoryDatabase &db) {
        // Held from reading the running values until they are cleared, so nothing can be added in
        // between and then wiped without having been stored.
        QMutexLocker locker(&runningLock);
        HistoryRow row;
        // When there is no row to write, the stamp still moves on and the bucket is still emptied.
        const bool writeRow = addFineGrainedValues(row);
        row.dateTime = now;
        const char *failure = "Fine-grained bucket: couldn't save: %1";
        stored = db.transaction([&] {
            if (writeRow && !db.insertRow(names_.store[Fine], row))
                return false;
            // Reached only once the row is in, so the logged message tells which of the two steps
            // failed.
            failure = "Fine-grained bucket metadata: couldn't save: %1";
            return db.setLastTipTime(names_.metadata[Fine], now);
        });
        if (stored)
            clearBucketAfterTip();
        else
            logSaveFailure(failure, db.lastError());
    });
    // The UUID is copied because the notification is posted later from the main queue, when this
    // store may be gone.
    if (stored && !UsageServices::applicationIsClosing()) {
        const QString uuid = targetUuid_;
        DispatchQueue::mainAsync([uuid] {
            NotificationCenter::defaultCenter().post(UsageKeys::HistoryFineGrainedTipNotification, nullptr,
                                                     {{TargetKeys::TargetUuid, uuid}});
        });
    }
    return stored;
}

bool KTHistoryStore::tipBucketFrom(Level source, Level target)
{
    bool stored = false;
    const double now = nowSeconds();
    // With onlyWhenRows false the target level is stamped even if the source level has no new
    // rows.
    performAndWait([&](HistoryDatabase &db) { stored = rollUpInto(db, source, target, now, false); });
    return stored;
}

bool KTHistoryStore::rollUpInto(HistoryDatabase &db, Level source, Level target, double now, bool onlyWhenRows)
{
    // A level never stamped has taken nothing yet: every row of the finer one is its.
    const double last = db.lastTipTime(names_.metadata[target]).value_or(std::numeric_limits<double>::lowest());
    // A row dated at the very moment of the last roll-up was written in
    // that tick and already counted by it.
    bool ok = false;
    const QList<HistoryRow> rows = db.fetchAfter(names_.store[source], last, &ok);
    if (!ok) {
        logSaveFailure("Bucket: couldn't save: %1", db.lastError());
        return false;
    }
    if (onlyWhenRows && rows.isEmpty())
        return true;
    HistoryRow row;
    const bool writeRow = rollUp(rows, row);
    row.dateTime = now;
    const bool stored = db.transaction([&] {
        if (writeRow && !db.insertRow(names_.store[target], row))
            return false;
        // The stamp marks the source rows as taken. Saved without the new row, it would drop them
        // from this level; the row without the stamp would have them counted twice.
        return db.setLastTipTime(names_.metadata[target], now);
    });
    if (!stored)
        logSaveFailure("Bucket: couldn't save: %1", db.lastError());
    return stored;
}

void KTHistoryStore::performTip()
{
    // A coarser level is checked only after the finer one was due and tipped, so its roll-up
    // includes the row just written. The moments coincide: with a 10-second refresh the hour is
    // due at phase 3590, and 3590 % 300 is 290, the fine level's own moment. One sync() keeps
    // other work from coming between the levels.
    queue_->sync([&] {
        if (checkLastTipTime(Fine, 5)) {
            tipFineGrainedBucket();
            if (checkLastTipTime(Medium, 60)) {
                tipBucketFrom(Fine, Medium);
                if (checkLastTipTime(Coarse, 1440))
                    tipBucketFrom(Medium, Coarse);
            }
        }
    });
    writeToLog();
}

void KTHistoryStore::tipAllBuckets()
{
    // Goes from fine to coarse without asking what is due, so the running values reach all three
    // levels before the program stops or the machine sleeps.
    queue_->sync([&] {
        tipFineGrainedBucket();
        tipBucketFrom(Fine, Medium);
        tipBucketFrom(Medium, Coarse);
    });
}

void KTHistoryStore::writeToLog()
{
    const std::shared_ptr<KTLogger> log = logger_;
    const std::shared_ptr<MonitoredTarget> target = target_.lock();
    const ConfigurationTargetRef configuration = target ? target->configuration() : nullptr;
    if (!log || !configuration || !configuration->boolValue(TargetKeys::LoggingEnabled) || !log->isLogWriteDue())
        return;
    // Held weakly, so a row still waiting for its turn on the main queue does not keep the logger
    // alive.
    const std::weak_ptr<KTLogger> weak = log;
    DispatchQueue::mainAsyncAfter(1000, [weak] {
        if (const std::shared_ptr<KTLogger> logger = weak.lock())
            logger->writeLog();
    });
}

// ---------------------------------------------------------------- read-back

QList<HistoryRow> KTHistoryStore::fetchPeriodData(const QDateTime &startDate, const QDateTime &endDate,
                                                  const QString &entityName)
{
    QList<HistoryRow> rows;
    // Callers cannot tell an invalid date from a period without rows or a store that cannot be
    // opened: all give an empty list.
    if (!startDate.isValid() || !endDate.isValid())
        return rows;
    const double start = ReferenceDate::toSeconds(startDate);
    const double end = ReferenceDate::toSeconds(endDate);
    performAndWait([&](HistoryDatabase &db) { rows = db.fetchRange(entityName, start, end); });
    return rows;
}

QList<HistoryRow> KTHistoryStore::getAllEntriesSince(const QDateTime &date, const QString &entityName)
{
    QList<HistoryRow> rows;
    if (!date.isValid())
        return rows;
    const double since = ReferenceDate::toSeconds(date);
    performAndWait([&](HistoryDatabase &db) { rows = db.fetchSince(entityName, since); });
    return rows;
}

QList<HistoryRow> KTHistoryStore::getAllEntriesForPrevious(qint64 minutes, const QString &entityName)
{
    // The start is moved forward by one refresh step: 60 minutes with a step of 10 asks for the
    // last 3590 seconds, which leaves out a row dated exactly an hour ago.
    const qint32 step = qint32(qMax<quint64>(refreshIntervalSecs_, 1));
    return getAllEntriesSince(now().addSecs(-minutes * 60 + step), entityName);
}

QList<std::shared_ptr<KTHistoryEntry>> KTHistoryStore::getDataForDateRange(const QDateTime &startDate,
                                                                           const QDateTime &endDate, int lod)
{
    QList<std::shared_ptr<KTHistoryEntry>> entries;
    if (lod < 0 || lod > 4 || !startDate.isValid() || !endDate.isValid())
        return entries;
    // Each step is built from rows no longer than itself: 5 and 15 minutes from fine rows, hours
    // and days from medium ones, months from coarse ones.
    const Level level = lod <= 1 ? Fine : (lod <= 3 ? Medium : Coarse);
    const QDateTime current = now();

    // Steps move on by the local calendar: across a daylight-saving change
    // they stay contiguous (the repeated hour is walked once per occurrence,
    // the skipped one does not exist), so every row lands in exactly one step.
    qsizetype next = 0; // the walk resumes after the rows of the previous steps
    // Minute and hour steps fall on the same moments in UTC while every
    // offset of the local zone over the range is a whole number of those
    // units; there the arithmetic is much cheaper.
    const qint64 unitMs = lod <= 1 ? 60000 : 3600000;
    bool inUtc = false;
    if (lod <= 2) {
        // An offset of +5:30 is 19800000 ms: a whole number of minutes, but 1800000 ms over a
        // whole hour, so hour steps in such a zone take the local path.
        const auto aligned = [&](int offsetSeconds) { return (qint64(offsetSeconds) * 1000) % unitMs == 0; };
        inUtc = aligned(startDate.toLocalTime().offsetFromUtc()) && aligned(endDate.toLocalTime().offsetFromUtc());
        // Both ends can be aligned while an offset in between is not, so the changes inside the
        // range are checked as well.
        if (inUtc)
            for (const QTimeZone::OffsetData &change : QTimeZone::systemTimeZone().transitions(startDate, endDate))
                inUtc = inUtc && aligned(change.offsetFromUtc);
    }
    const auto truncate = [&](const QDateTime &t) {
        if (!inUtc)
            return truncateToLevel(t, lod);
        const qint64 ms = t.toMSecsSinceEpoch();
        return QDateTime::fromMSecsSinceEpoch(ms - ((ms % unitMs) + unitMs) % unitMs, QTimeZone::utc());
    };
    // The steps first: their rows are those inside them, also the rows of
    // the last step that lie after the end date (a day ending 23:59:59 keeps
    // the row written at its last second).
    QList<std::pair<QDateTime, QDateTime>> steps;
    for (QDateTime stepStart = truncate(startDate); stepStart < endDate;) {
        // Truncating again puts the step's end back on a boundary if the calendar arithmetic
        // landed beside it.
        const QDateTime stepEnd = truncate(advanceByLevel(stepStart, lod));
        if (stepEnd <= stepStart) // a calendar that cannot move on ends the walk
            break;
        steps.append({stepStart, stepEnd});
        stepStart = stepEnd;
    }
    if (steps.isEmpty())
        return entries;
    const QList<HistoryRow> rows = fetchPeriodData(steps.first().first, steps.last().second, names_.store[level]);

    for (const auto &[stepStart, stepEnd] : std::as_const(steps)) {
        // current was read once before the walk, so the present moment falls into at most one step
        // even if the clock passes a boundary meanwhile.
        const bool isCurrent = current >= stepStart && current < stepEnd;
        std::shared_ptr<KTHistoryEntry> entry = allocHistoryEntry();
        entry->setStartDate(stepStart);
        entry->setEndDate(stepEnd);
        const double from = ReferenceDate::toSeconds(stepStart);
        const double to = ReferenceDate::toSeconds(stepEnd);

        // The row that closes the current hour, day or month is normally not written yet, so at
        // the coarser levels the current step is built from fine rows instead.
        if (level == Fine || !isCurrent) {
            int index = 0;
            while (next < rows.size()) {
                const HistoryRow &row = rows.at(next);
                if (row.dateTime >= to)
                    break;
                // Rows before this step are passed over; they remain when the step before was the
                // current one and was filled from fine rows without moving next.
                if (row.dateTime >= from)
                    populateEntry(*entry, row, ++index, int(rows.size()));
                ++next;
            }
        } else {
            const QList<HistoryRow> fineRows = fetchPeriodData(stepStart, stepEnd, names_.store[Fine]);
            int index = 0;
            for (const HistoryRow &row : fineRows)
                populateEntry(*entry, row, ++index, int(fineRows.size()));
        }
        // Adds what no stored row holds yet: the values gathered since the last fine tip.
        if (isCurrent)
            populateEntryWithCurrentPeriod(*entry);
        entries.append(entry);
    }
    return entries;
}
