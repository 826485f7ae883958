/*
 * Counts the bytes a target moves and turns them into history rows. addDeltas() collects each
 * poll's bytes in a pair of running buckets, addFineGrainedValues() copies these into a row, and
 * rollUp() sums finer rows into a coarser one. The buckets are shared under runningLock, and a
 * poll that finds the lock taken parks its bytes in the pending counters. addMissingUsage() takes
 * another path: it spreads bytes over the time since each level's last tip and writes them to all
 * three levels itself.
 */
#include "KTBandwidthHistory.h"

#include "DispatchQueue.h"
#include "HistoryDatabase.h"
#include "KTLogger.h"
#include "KTTotals.h"
#include "MonitoredTarget.h"
#include "ReferenceDate.h"
#include "SystemLog.h"

#include <QMutexLocker>
#include <mutex>
#include <array>
#include <cmath>

namespace {
// Both lists are indexed by Level, so their order has to stay fine, medium, coarse. The names must
// match the tables that HistoryDatabase creates.
KTHistoryStore::EntityNames bandwidthEntities()
{
    return {{QStringLiteral("FineGrainedStore"), QStringLiteral("MediumGrainedStore"),
             QStringLiteral("CoarseGrainedStore")},
            {QStringLiteral("FineGrainedMetadata"), QStringLiteral("MediumGrainedMetadata"),
             QStringLiteral("CoarseGrainedMetadata")}};
}
} // namespace

KTBandwidthHistory::KTBandwidthHistory(Setup setup) : KTHistoryStore(std::move(setup), bandwidthEntities()) {}

// Observing starts only once the object is fully built and owned by a shared_ptr, neither of which
// is true yet inside the constructor.
std::shared_ptr<KTBandwidthHistory> KTBandwidthHistory::create(Setup setup)
{
    auto history = std::make_shared<KTBandwidthHistory>(std::move(setup));
    history->observeApplicationNotifications();
    return history;
}

namespace {
// A missing delta, a negative result, NaN and infinity all count as 0. Fractions are cut off: 1001
// bytes scaled by 0.5 give 500.
qint64 scaledBytes(std::optional<quint64> delta, double scalingFactor)
{
    if (!delta)
        return 0;
    const double bytes = double(*delta) * scalingFactor;
    // The cap lies just under the largest qint64, about 9.22e18; converting a larger double would
    // be undefined.
    return std::isfinite(bytes) && bytes > 0 ? qint64(std::min(bytes, 9.2e18)) : 0;
}
} // namespace

void KTBandwidthHistory::addDeltas(std::optional<quint64> inBytes, std::optional<quint64> outBytes,
                                   double scalingFactor, qint64 refreshIntervalSecs)
{
    const qint64 deltaIn = scaledBytes(inBytes, scalingFactor);
    const qint64 deltaOut = scaledBytes(outBytes, scalingFactor);
    {
        // A poll never waits for the lock. If it is taken, the scaled bytes are parked and the
        // next poll that gets the lock adds them: 300 parked and 200 new put 500 in the bucket.
        std::unique_lock<QMutex> locker(runningLock, std::try_to_lock);
        if (!locker.owns_lock()) {
            pendingInBytes_ += deltaIn;
            pendingOutBytes_ += deltaOut;
            return;
        }
        // A poll without any reading leaves the interval as it was. A negative interval becomes 0
        // first, since the unsigned cast would make it huge.
        if (inBytes || outBytes)
            setRefreshIntervalSecs(quint64(qMax<qint64>(refreshIntervalSecs, 0)));
        // exchange() reads and zeroes in one step, so parked bytes are neither lost nor added
        // twice.
        inBytesBucket_ += deltaIn + pendingInBytes_.exchange(0);
        outBytesBucket_ += deltaOut + pendingOutBytes_.exchange(0);
    }
    if (deltaIn > 0 || deltaOut > 0)
        if (const auto log = logger())
            log->addBytes(deltaIn, deltaOut);
}

// Only copies the buckets; clearBucketAfterTip() zeroes them as a separate step. Neither takes
// runningLock itself.
bool KTBandwidthHistory::addFineGrainedValues(HistoryRow &row)
{
    row.bytesIn = inBytesBucket_;
    row.bytesOut = outBytesBucket_;
    row.estimated = false;
    return true;
}

void KTBandwidthHistory::clearBucketAfterTip()
{
    // Bytes counted while a tip runs wait for the next poll, so the interval that spans the tip is
    // counted in the next bucket.
    inBytesBucket_ = outBytesBucket_ = 0;
}

bool KTBandwidthHistory::rollUp(const QList<HistoryRow> &rows, HistoryRow &row) const
{
    // Unsigned sums wrap on overflow, where signed ones would be undefined. An empty list gives a
    // row of zeros.
    quint64 in = 0;
    quint64 out = 0;
    for (const HistoryRow &source : rows) {
        in += quint64(source.bytesIn);
        out += quint64(source.bytesOut);
    }
    row.bytesIn = qint64(in);
    row.bytesOut = qint64(out);
    row.estimated = false;
    return true;
}

std::shared_ptr<KTHistoryEntry> KTBandwidthHistory::allocHistoryEntry() const
{
    return std::make_shared<KTBandwidthHistoryEntry>();
}

void KTBandwidthHistory::populateEntry(KTHistoryEntry &entry, const HistoryRow &row, int, int)
{
    // The cast relies on allocHistoryEntry() creating this type, so the two must change together.
    auto &bandwidth = static_cast<KTBandwidthHistoryEntry &>(entry);
    bandwidth.addBytes(quint64(row.bytesIn), quint64(row.bytesOut));
    // Estimated is only ever switched on here, so one estimated row marks the entry even if
    // measured rows follow.
    if (row.estimated)
        bandwidth.setEstimated(true);
    bandwidth.setHaveData(true);
}

// Adds the bytes still in the running bucket, which no row holds yet. The lock keeps the two
// counts from the same moment.
void KTBandwidthHistory::populateEntryWithCurrentPeriod(KTHistoryEntry &entry)
{
    auto &bandwidth = static_cast<KTBandwidthHistoryEntry &>(entry);
    QMutexLocker locker(&runningLock);
    bandwidth.addBytes(quint64(inBytesBucket_), quint64(outBytesBucket_));
    bandwidth.setHaveData(true);
}

KTBandwidthHistoryEntry::List KTBandwidthHistory::getBandwidthDataForDateRange(const QDateTime &startDate,
                                                                               const QDateTime &endDate, int lod)
{
    KTBandwidthHistoryEntry::List entries;
    // The entries were made by allocHistoryEntry(), which is what makes the static cast valid.
    for (const auto &entry : getDataForDateRange(startDate, endDate, lod))
        entries.append(std::static_pointer_cast<KTBandwidthHistoryEntry>(entry));
    return entries;
}

// ---------------------------------------------------------------- missed usage

QDateTime KTBandwidthHistory::addMinutesToDate(const QDateTime &date, qint64 minutes)
{
    return date.addSecs(minutes * 60);
}

void KTBandwidthHistory::addMissingUsage(double inBytes, double outBytes, bool estimated)
{
    // Written as a negation so that NaN, which fails every comparison, is turned away along with
    // negative values.
    if (!(inBytes >= 0) || !(outBytes >= 0))
        return;
    const qint64 in = qint64(std::min(inBytes, 9.2e18));
    const qint64 out = qint64(std::min(outBytes, 9.2e18));
    // Taken once, so the rows and the stamps of all three levels share the same moment.
    const QDateTime now = this->now();
    const double nowSecs = ReferenceDate::toSeconds(now);
    performAndWait([&](HistoryDatabase &db) {
        // Where each level stopped, before anything moves on.
        std::array<std::optional<double>, 3> last;
        for (const Level level : {Fine, Medium, Coarse})
            last[level] = db.lastTipTime(entityNames().metadata[level]);
        // The rows each level has not yet taken from the finer one go up
        // first: the missed usage goes into every level itself, and the
        // stamps that keep the next roll-ups from counting it again must not
        // pass over rows nobody rolled up. The running bucket stays: its
        // bytes are written by the next tip, after these stamps.
        rollUpInto(db, Fine, Medium, nowSecs, true);
        // Has to follow the fine to medium step, so that rows just added to the medium level can
        // go on to the coarse one.
        rollUpInto(db, Medium, Coarse, nowSecs, true);
        // Length of one period per level in minutes, indexed by Level: five minutes, an hour, a
        // day.
        static constexpr int minutes[3] = {5, 60, 1440};
        for (const Level level : {Fine, Medium, Coarse}) {
            const QList<HistoryRow> rows = missingUsageRows(last[level], now, minutes[level], in, out, estimated);
            // Rows and stamp are stored together or not at all, so a stamp never moves past usage
            // that wasn't written. Each level has its own transaction; one failing is logged and
            // the others still go ahead.
            const bool stored = db.transaction([&] {
                for (const HistoryRow &row : rows)
                    if (!db.insertRow(entityNames().store[level], row))
                        return false;
                return db.setLastTipTime(entityNames().metadata[level], nowSecs);
            });
            if (!stored)
                logSaveFailure("bucket: couldn't save: %1", db.lastError());
        }
    });
    // The data log counts on the main queue, like the polls' bytes.
    if (in > 0 || out > 0)
        if (const std::shared_ptr<KTLogger> log = logger())
            DispatchQueue::mainAsync([weak = std::weak_ptr<KTLogger>(log), in, out] {
                if (const std::shared_ptr<KTLogger> logger = weak.lock())
                    logger->addBytes(in, out);
            });
}

// Splits the bytes evenly over the periods since the last tip, one row per period. With a tip 12
// minutes ago, 5-minute periods and 1200 bytes in, periods is 2.4 and the share 500: rows of 500
// at 5 minutes, 500 at 10, and the last 200 dated now.
QList<HistoryRow> KTBandwidthHistory::missingUsageRows(std::optional<double> lastTip, const QDateTime &now,
                                                       int dumpIntervalMinutes, qint64 inBytes, qint64 outBytes,
                                                       bool estimated)
{
    QList<HistoryRow> rows;
    const double nowSecs = ReferenceDate::toSeconds(now);
    HistoryRow whole;
    whole.dateTime = nowSecs;
    whole.bytesIn = inBytes;
    whole.bytesOut = outBytes;
    whole.estimated = estimated;
    if (inBytes == 0 && outBytes == 0)
        return rows;
    // A level never tipped, or stamped after now (the clock went back):
    // the bytes are dated now rather than lost.
    const float periods = lastTip ? float((nowSecs - *lastTip) / (double(dumpIntervalMinutes) * 60.0)) : 0.0f;
    if (!(periods > 0.0f)) {
        rows.append(whole);
        return rows;
    }
    const double shareIn = double(inBytes) / double(periods);
    const double shareOut = double(outBytes) / double(periods);
    // What is left is kept in whole bytes, so the rows add up to the total.
    qint64 remainingIn = inBytes;
    qint64 remainingOut = outBytes;
    QDateTime date = ReferenceDate::fromSeconds(*lastTip);
    for (qint64 i = 0; float(i) < periods; ++i) {
        date = addMinutesToDate(date, dumpIntervalMinutes);
        // The last period is usually incomplete, and its row must not be dated in the future.
        if (date > now)
            date = now;
        HistoryRow row;
        row.dateTime = ReferenceDate::toSeconds(date);
        row.estimated = estimated;
        // The row of the last period also takes the bytes the truncated
        // shares left over.
        const bool lastPeriod = float(i + 1) >= periods;
        // Also ends the split early when either direction has less than a full share left, so the
        // remaining counts can't go negative.
        if (!lastPeriod && double(remainingIn) >= shareIn && double(remainingOut) >= shareOut) {
            row.bytesIn = qint64(shareIn);
            row.bytesOut = qint64(shareOut);
            remainingIn -= row.bytesIn;
            remainingOut -= row.bytesOut;
            rows.append(row);
        } else {
            row.bytesIn = remainingIn;
            row.bytesOut = remainingOut;
            rows.append(row);
            // This row took everything that was left; another one would count the same bytes
            // again.
            break;
        }
    }
    return rows;
}

QString KTBandwidthHistory::targetDescription() const
{
    const auto target = monitoredTarget().lock();
    const QString text = target ? target->description() : QString();
    // Only a null string is replaced; an empty description is kept as it is.
    return text.isNull() ? QStringLiteral("(null)") : text;
}

// Adds to the caller's totals instead of setting them, so they need a starting value and can be
// summed over several levels. The totals logged at the end include what the caller passed in.
void KTBandwidthHistory::getFinerGrainedMissingData(Level level, const QDateTime &startDate,
                                                    const QDateTime &endDate, double &inBytes, double &outBytes)
{
    const QString name = targetDescription();
    SystemLog::logf("%s: getting finer grained history data from %s", qUtf8Printable(name),
                    qUtf8Printable(entityNames().store[level]));
    SystemLog::logf("%s: start date: %s end date: %s", qUtf8Printable(name),
                    qUtf8Printable(ReferenceDate::describe(startDate)), qUtf8Printable(ReferenceDate::describe(endDate)));
    for (const HistoryRow &row : fetchPeriodData(startDate, endDate, entityNames().store[level])) {
        inBytes += double(row.bytesIn);
        outBytes += double(row.bytesOut);
    }
    SystemLog::logf("%s: %s bytes in, %s bytes out", qUtf8Printable(name),
                    qUtf8Printable(KTTotals::totalAsFormattedString(inBytes)),
                    qUtf8Printable(KTTotals::totalAsFormattedString(outBytes)));
}

// Bytes parked in the pending counters are not included until a later poll moves them into the
// bucket.
qint64 KTBandwidthHistory::inBytesBucket() const
{
    QMutexLocker locker(&runningLock);
    return inBytesBucket_;
}

qint64 KTBandwidthHistory::outBytesBucket() const
{
    QMutexLocker locker(&runningLock);
    return outBytesBucket_;
}

