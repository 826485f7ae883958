#pragma once

#include "KTBandwidthHistoryEntry.h"
#include "KTHistoryStore.h"

// The history store of a bandwidth target: turns the absolute byte counters
// of every poll into the bytes of the running 5-minute bucket, writes it as
// a fine row, sums fine rows into hourly and hourly into daily rows, spreads
// usage measured after an absence over the missed periods and reads steps
// back with byte sums and rates.
class KTBandwidthHistory : public KTHistoryStore
{
public:
    explicit KTBandwidthHistory(Setup setup);
    static std::shared_ptr<KTBandwidthHistory> create(Setup setup);

    using KTHistory::add;
    // Absolute counters (-1 for a failed read), the scale factor and whole
    // seconds since the previous poll. Only tries the lock.
    void add(qint64 inBytes, qint64 outBytes, double scalingFactor, qint64 refreshIntervalSecs) override;
    void reset() override;

    // Called by the totals on the target's update queue.
    void addMissingUsage(double inBytes, double outBytes, bool estimated) override;
    void addMissingUsageForEntity(Level level, int dumpIntervalMinutes, qint64 inBytes, qint64 outBytes,
                                  bool estimated);
    // Adds the bytes of the level's rows in [start, end) to the two totals.
    void getFinerGrainedMissingData(Level level, const QDateTime &startDate, const QDateTime &endDate,
                                    double &inBytes, double &outBytes);
    static QDateTime addMinutesToDate(const QDateTime &date, qint64 minutes);

    KTBandwidthHistoryEntry::List getBandwidthDataForDateRange(const QDateTime &startDate, const QDateTime &endDate,
                                                               int lod);

    // The running values (for status and tests).
    qint64 inBytesBucket() const;
    qint64 outBytesBucket() const;
    qint64 previousInBytes() const;
    qint64 previousOutBytes() const;

protected:
    bool addFineGrainedValues(HistoryRow &row) override;
    void clearBucketAfterTip() override;
    bool rollUp(const QList<HistoryRow> &rows, HistoryRow &row) const override;
    std::shared_ptr<KTHistoryEntry> allocHistoryEntry() const override;
    void populateEntry(KTHistoryEntry &entry, const HistoryRow &row, int index, int entityCount) override;
    void populateEntryWithCurrentPeriod(KTHistoryEntry &entry) override;

private:
    QString targetDescription() const;

    qint64 previousInBytes_ = 0;
    qint64 previousOutBytes_ = 0;
    qint64 inBytesBucket_ = 0;
    qint64 outBytesBucket_ = 0;
};
