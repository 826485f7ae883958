#include "KTBandwidthHistory.h"

#include "HistoryDatabase.h"
#include "KTLogger.h"
#include "KTTotals.h"
#include "MonitoredTarget.h"
#include "ReferenceDate.h"
#include "SystemLog.h"

#include <QMutexLocker>
#include <mutex>
#include <cmath>

namespace {
KTHistoryStore::EntityNames bandwidthEntities()
{
    return {{QStringLiteral("FineGrainedStore"), QStringLiteral("MediumGrainedStore"),
             QStringLiteral("CoarseGrainedStore")},
            {QStringLiteral("FineGrainedMetadata"), QStringLiteral("MediumGrainedMetadata"),
             QStringLiteral("CoarseGrainedMetadata")}};
}
} // namespace

KTBandwidthHistory::KTBandwidthHistory(Setup setup) : KTHistoryStore(std::move(setup), bandwidthEntities()) {}

std::shared_ptr<KTBandwidthHistory> KTBandwidthHistory::create(Setup setup)
{
    auto history = std::make_shared<KTBandwidthHistory>(std::move(setup));
    history->observeApplicationNotifications();
    return history;
}

void KTBandwidthHistory::addDeltas(std::optional<quint64> inBytes, std::optional<quint64> outBytes,
                                   double scalingFactor, qint64 refreshIntervalSecs)
{
    const auto scaled = [scalingFactor](std::optional<quint64> delta) -> qint64 {
        if (!delta)
            return 0;
        const double bytes = double(*delta) * scalingFactor;
        return std::isfinite(bytes) && bytes > 0 ? qint64(std::min(bytes, 9.2e18)) : 0;
    };
    const qint64 deltaIn = scaled(inBytes);
    const qint64 deltaOut = scaled(outBytes);
    {
        std::unique_lock<QMutex> locker(runningLock, std::try_to_lock);
        if (!locker.owns_lock()) {
            pendingInBytes_ += deltaIn;
            pendingOutBytes_ += deltaOut;
            return;
        }
        if (inBytes || outBytes)
            setRefreshIntervalSecs(quint64(qMax<qint64>(refreshIntervalSecs, 0)));
        inBytesBucket_ += deltaIn + pendingInBytes_.exchange(0);
        outBytesBucket_ += deltaOut + pendingOutBytes_.exchange(0);
    }
    if (deltaIn > 0 || deltaOut > 0)
        if (const auto log = logger())
            log->addBytes(deltaIn, deltaOut);
}

void KTBandwidthHistory::reset()
{
    QMutexLocker locker(&runningLock);
    pendingInBytes_ = 0;
    pendingOutBytes_ = 0;
    inBytesBucket_ = outBytesBucket_ = 0;
}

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
    auto &bandwidth = static_cast<KTBandwidthHistoryEntry &>(entry);
    bandwidth.addBytes(quint64(row.bytesIn), quint64(row.bytesOut));
    if (row.estimated)
        bandwidth.setEstimated(true);
    bandwidth.setHaveData(true);
}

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
    const qint64 in = qint64(inBytes);
    const qint64 out = qint64(outBytes);
    addMissingUsageForEntity(Fine, 5, in, out, estimated);
    addMissingUsageForEntity(Medium, 60, in, out, estimated);
    addMissingUsageForEntity(Coarse, 1440, in, out, estimated);
    reset();
}

void KTBandwidthHistory::addMissingUsageForEntity(Level level, int dumpIntervalMinutes, qint64 inBytes,
                                                  qint64 outBytes, bool estimated)
{
    if (inBytes < 0 || outBytes < 0)
        return;
    const QDateTime now = this->now();
    const double nowSecs = ReferenceDate::toSeconds(now);
    performAndWait([&](HistoryDatabase &db) {
        const std::optional<double> last = db.lastTipTime(entityNames().metadata[level]);
        if (!last)
            return;
        QList<HistoryRow> rows;
        const float periods = float((nowSecs - *last) / (double(dumpIntervalMinutes) * 60.0));
        if (periods == 0.0f) {
            HistoryRow row;
            row.dateTime = nowSecs;
            row.bytesIn = inBytes;
            row.bytesOut = outBytes;
            row.estimated = estimated;
            rows.append(row);
        } else {
            const double shareIn = double(inBytes) / double(periods);
            const double shareOut = double(outBytes) / double(periods);
            // What is left is kept in whole bytes, so the rows add up to the total.
            qint64 remainingIn = inBytes;
            qint64 remainingOut = outBytes;
            QDateTime date = ReferenceDate::fromSeconds(*last);
            for (qint64 i = 0; float(i) < periods; ++i) {
                date = addMinutesToDate(date, dumpIntervalMinutes);
                if (date > now)
                    date = now;
                HistoryRow row;
                row.dateTime = ReferenceDate::toSeconds(date);
                row.estimated = estimated;
                if (double(remainingIn) >= shareIn && double(remainingOut) >= shareOut) {
                    // The row of the last period also takes the bytes the
                    // truncated shares left over.
                    const bool last = float(i + 1) >= periods;
                    row.bytesIn = last ? remainingIn : qint64(shareIn);
                    row.bytesOut = last ? remainingOut : qint64(shareOut);
                    remainingIn -= row.bytesIn;
                    remainingOut -= row.bytesOut;
                    rows.append(row);
                } else {
                    row.bytesIn = remainingIn;
                    row.bytesOut = remainingOut;
                    rows.append(row);
                    break;
                }
            }
        }
        const bool stored = db.transaction([&] {
            for (const HistoryRow &row : std::as_const(rows))
                if (!db.insertRow(entityNames().store[level], row))
                    return false;
            return db.setLastTipTime(entityNames().metadata[level], nowSecs);
        });
        if (!stored)
            logSaveFailure("bucket: couldn't save: %1", db.lastError());
    });
}

QString KTBandwidthHistory::targetDescription() const
{
    const auto target = monitoredTarget().lock();
    const QString text = target ? target->description() : QString();
    return text.isNull() ? QStringLiteral("(null)") : text;
}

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

