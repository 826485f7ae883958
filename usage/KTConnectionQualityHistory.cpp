/*
 * Keeps the running response time and loss fraction of the current period and feeds them into
 * history rows and entries. Samples enter through add(), addFineGrainedValues() copies the result
 * into a row, and clearBucketAfterTip() empties the values for the next period. Reads of stored
 * history go through populateEntry(), while populateEntryWithCurrentPeriod() blends in the values
 * not yet written. The running values are guarded by runningLock; the two bucket overrides and
 * clearRunningValues() do not take it themselves.
 */
#include "KTConnectionQualityHistory.h"

#include <cmath>

#include "KTLogger.h"

#include <QMutexLocker>
#include <mutex>

namespace {
KTHistoryStore::EntityNames pingEntities()
{
    return {{QStringLiteral("FineGrainedPingStore"), QStringLiteral("MediumGrainedPingStore"),
             QStringLiteral("CoarseGrainedPingStore")},
            {QStringLiteral("FineGrainedPingMetadata"), QStringLiteral("MediumGrainedPingMetadata"),
             QStringLiteral("CoarseGrainedPingMetadata")}};
}
} // namespace

KTConnectionQualityHistory::KTConnectionQualityHistory(Setup setup)
    : KTHistoryStore(std::move(setup), pingEntities())
{
}

std::shared_ptr<KTConnectionQualityHistory> KTConnectionQualityHistory::create(Setup setup)
{
    auto history = std::make_shared<KTConnectionQualityHistory>(std::move(setup));
    // Done after construction because a constructor cannot yet hand out a shared pointer to its
    // own object.
    history->observeApplicationNotifications();
    return history;
}

void KTConnectionQualityHistory::add(qint64 responseTimeMicroseconds, qint64 refreshIntervalSecs)
{
    {
        // Leaving here also skips the logger below, so a sample dropped on a busy lock reaches
        // neither the bucket nor the data log.
        std::unique_lock<QMutex> locker(runningLock, std::try_to_lock);
        if (!locker.owns_lock())
            return;
        // A lost answer has no response time, so it raises only the loss count and leaves the mean
        // alone.
        if (responseTimeMicroseconds == -1) {
            ++lostPackets_;
        } else {
            setRefreshIntervalSecs(quint64(qMax<qint64>(refreshIntervalSecs, 0)));
            // The period's mean from a floating sum and a count: a running
            // mean in whole microseconds stops moving once the samples are
            // fewer microseconds than the count.
            responseTimeSum_ += double(responseTimeMicroseconds);
            ++responseTimeCount_;
            // Rounded from the full sum each time, so errors do not build up: 1000 and 2001 sum to
            // 3001, and 1500.5 becomes 1501.
            averageResponseTime_ = qint64(std::llround(responseTimeSum_ / double(responseTimeCount_)));
        }
        ++totalSentPackets_;
        // A fraction from 0 to 1 despite the name: 1 lost of 4 gives 0.25. The total was raised
        // just before, so the divisor is at least 1.
        packetLossPercentage_ = float(lostPackets_) / float(totalSentPackets_);
    }
    // Called after the lock's scope has ended, so the log's work does not keep runningLock busy
    // and cause further samples to be dropped.
    if (const auto log = logger())
        log->addLatencySample(responseTimeMicroseconds);
}

// Takes no lock, so it can be shared by reset(), which locks first, and clearBucketAfterTip(). The
// sum and count must be cleared together with the mean, or the next sample would bring the old
// period back.
void KTConnectionQualityHistory::clearRunningValues()
{
    averageResponseTime_ = 0;
    responseTimeSum_ = 0;
    responseTimeCount_ = 0;
    lostPackets_ = 0;
    totalSentPackets_ = 0;
    packetLossPercentage_ = 0.0f;
}

void KTConnectionQualityHistory::reset()
{
    QMutexLocker locker(&runningLock);
    clearRunningValues();
}

bool KTConnectionQualityHistory::addFineGrainedValues(HistoryRow &row)
{
    if (totalSentPackets_ == 0)
        return false; // no sample in this period: no row
    row.averageResponseTime = averageResponseTime_;
    row.packetLossPercentage = packetLossPercentage_;
    return true;
}

void KTConnectionQualityHistory::clearBucketAfterTip() { clearRunningValues(); }

bool KTConnectionQualityHistory::rollUp(const QList<HistoryRow> &rows, HistoryRow &row) const
{
    if (rows.isEmpty())
        return false;
    // Each row weighs the same, however many samples it was made from. The response mean is
    // truncated: 10000 and 20001 give 15000.
    long double responseSum = 0;
    double lossSum = 0;
    for (const HistoryRow &source : rows) {
        responseSum += (long double)source.averageResponseTime;
        lossSum += double(source.packetLossPercentage);
    }
    row.averageResponseTime = qint64(responseSum / (long double)rows.size());
    row.packetLossPercentage = float(lossSum / double(rows.size()));
    return true;
}

std::shared_ptr<KTHistoryEntry> KTConnectionQualityHistory::allocHistoryEntry() const
{
    return std::make_shared<KTConnectionQualityHistoryEntry>();
}

void KTConnectionQualityHistory::populateEntry(KTHistoryEntry &entry, const HistoryRow &row, int index, int)
{
    // The cast relies on the entry having been made by allocHistoryEntry(). The index serves as
    // the position in the running mean, and position 1 replaces whatever the entry held.
    static_cast<KTConnectionQualityHistoryEntry &>(entry).fold(row.averageResponseTime, row.packetLossPercentage,
                                                               index);
}

void KTConnectionQualityHistory::populateEntryWithCurrentPeriod(KTHistoryEntry &entry)
{
    auto &quality = static_cast<KTConnectionQualityHistoryEntry &>(entry);
    QMutexLocker locker(&runningLock);
    if (totalSentPackets_ == 0)
        return; // nothing measured yet in this period
    if (!quality.haveData()) {
        // With no stored row folded in there is nothing to average with, so the running values are
        // taken over unchanged.
        quality.setAverageResponseTime(averageResponseTime_);
        quality.setPacketLossPercentage(packetLossPercentage_);
        quality.setHaveData(true);
        return;
    }
    // The unfinished period weighs as one more 5-minute row.
    quality.fold(averageResponseTime_, packetLossPercentage_, quality.foldedCount() + 1);
}

KTConnectionQualityHistoryEntry::List KTConnectionQualityHistory::getConnectionQualityDataForDateRange(
    const QDateTime &startDate, const QDateTime &endDate, int lod)
{
    KTConnectionQualityHistoryEntry::List entries;
    for (const auto &entry : getDataForDateRange(startDate, endDate, lod))
        entries.append(std::static_pointer_cast<KTConnectionQualityHistoryEntry>(entry));
    return entries;
}

qint64 KTConnectionQualityHistory::averageResponseTime() const
{
    QMutexLocker locker(&runningLock);
    return averageResponseTime_;
}

qint64 KTConnectionQualityHistory::lostPackets() const
{
    QMutexLocker locker(&runningLock);
    return lostPackets_;
}

qint64 KTConnectionQualityHistory::totalSentPackets() const
{
    QMutexLocker locker(&runningLock);
    return totalSentPackets_;
}

float KTConnectionQualityHistory::packetLossPercentage() const
{
    QMutexLocker locker(&runningLock);
    return packetLossPercentage_;
}
