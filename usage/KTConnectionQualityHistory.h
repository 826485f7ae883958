#pragma once

#include "KTConnectionQualityHistoryEntry.h"
#include "KTHistoryStore.h"

// The history store of a connection-quality target: every latency sample
// updates the running mean response time and loss fraction of the current
// 5-minute bucket; the fine tip writes them as one row, the roll-ups average
// fine rows into hourly and hourly rows into daily rows. A period without any
// sample writes no row and so takes no part in the averages.
class KTConnectionQualityHistory : public KTHistoryStore
{
public:
    explicit KTConnectionQualityHistory(Setup setup);
    static std::shared_ptr<KTConnectionQualityHistory> create(Setup setup);

    using KTHistory::add;
    // One sample in microseconds (-1 for a lost answer). Only tries the lock;
    // a busy lock drops the sample.
    void add(qint64 responseTimeMicroseconds, qint64 refreshIntervalSecs) override;
    void reset() override;

    KTConnectionQualityHistoryEntry::List getConnectionQualityDataForDateRange(const QDateTime &startDate,
                                                                               const QDateTime &endDate, int lod);

    // The running values (for status and tests).
    qint64 averageResponseTime() const;
    qint64 lostPackets() const;
    qint64 totalSentPackets() const;
    float packetLossPercentage() const;

protected:
    bool addFineGrainedValues(HistoryRow &row) override;
    void clearBucketAfterTip() override;
    bool rollUp(const QList<HistoryRow> &rows, HistoryRow &row) const override;
    std::shared_ptr<KTHistoryEntry> allocHistoryEntry() const override;
    void populateEntry(KTHistoryEntry &entry, const HistoryRow &row, int index, int entityCount) override;
    void populateEntryWithCurrentPeriod(KTHistoryEntry &entry) override;

private:
    void clearRunningValues();

    qint64 averageResponseTime_ = 0;
    double responseTimeSum_ = 0;
    qint64 responseTimeCount_ = 0;
    qint64 lostPackets_ = 0;
    qint64 totalSentPackets_ = 0;
    float packetLossPercentage_ = 0.0f;
};
