#pragma once

#include "KTBandwidthHistoryEntry.h"
#include "KTHistoryStore.h"

#include <atomic>

// The history store of a bandwidth target: adds the bytes every poll
// counted to the running 5-minute bucket, writes it as
// a fine row, sums fine rows into hourly and hourly into daily rows, spreads
// usage measured after an absence over the missed periods and reads steps
// back with byte sums and rates.
class KTBandwidthHistory : public KTHistoryStore
{
public:
    explicit KTBandwidthHistory(Setup setup);
    static std::shared_ptr<KTBandwidthHistory> create(Setup setup);

    using KTHistory::add;
    // The bytes one poll counted, the scale factor and whole seconds since
    // the previous reading. Only tries the lock: while it is busy the bytes
    // wait for the next poll.
    void addDeltas(std::optional<quint64> inBytes, std::optional<quint64> outBytes, double scalingFactor,
                   qint64 refreshIntervalSecs) override;
    // The base's reset() is kept as it is (it does nothing): the running
    // bucket holds bytes the counter rules already counted and the totals
    // booked, and the previous readings live with the counter rules.

    // Called by the totals on the target's update queue. Every level gets
    // the bytes spread over its periods since its last tip, after the rows
    // it had not yet taken from the finer level were rolled up; every level
    // is then stamped now, so the next roll-ups do not count them again.
    void addMissingUsage(double inBytes, double outBytes, bool estimated) override;
    // The rows of one level for bytes missed since lastTip: one per period
    // of dumpIntervalMinutes, the last dated now and holding what the
    // truncated shares left; one row dated now when the level has no tip
    // or its tip lies after now. Nothing for no bytes.
    static QList<HistoryRow> missingUsageRows(std::optional<double> lastTip, const QDateTime &now,
                                              int dumpIntervalMinutes, qint64 inBytes, qint64 outBytes, bool estimated);
    // Adds the bytes of the level's rows in [start, end) to the two totals.
    void getFinerGrainedMissingData(Level level, const QDateTime &startDate, const QDateTime &endDate,
                                    double &inBytes, double &outBytes);
    static QDateTime addMinutesToDate(const QDateTime &date, qint64 minutes);

    KTBandwidthHistoryEntry::List getBandwidthDataForDateRange(const QDateTime &startDate, const QDateTime &endDate,
                                                               int lod);

    // The running values (for status and tests).
    qint64 inBytesBucket() const;
    qint64 outBytesBucket() const;

protected:
    bool addFineGrainedValues(HistoryRow &row) override;
    void clearBucketAfterTip() override;
    bool rollUp(const QList<HistoryRow> &rows, HistoryRow &row) const override;
    std::shared_ptr<KTHistoryEntry> allocHistoryEntry() const override;
    void populateEntry(KTHistoryEntry &entry, const HistoryRow &row, int index, int entityCount) override;
    void populateEntryWithCurrentPeriod(KTHistoryEntry &entry) override;

private:
    QString targetDescription() const;

    // Bytes counted while the bucket's lock was busy.
    std::atomic<qint64> pendingInBytes_{0};
    std::atomic<qint64> pendingOutBytes_{0};
    qint64 inBytesBucket_ = 0;
    qint64 outBytesBucket_ = 0;
};
