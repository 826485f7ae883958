#pragma once

#include "KTHistoryEntry.h"

#include <QList>
#include <QVariantMap>
#include <memory>

// A step of bandwidth history: the bytes transferred in it and whether any
// of them were estimated rather than measured.
class KTBandwidthHistoryEntry : public KTHistoryEntry
{
public:
    using List = QList<std::shared_ptr<KTBandwidthHistoryEntry>>;

    KTBandwidthHistoryEntry() = default;
    // Takes "sumBytesIn", "sumBytesOut", "estimated" and "haveData" from the
    // dictionary (zeros and NO without one), then the dates.
    KTBandwidthHistoryEntry(const QVariantMap &data, const QDateTime &startDate, const QDateTime &endDate);

    quint64 sumBytesIn() const { return sumBytesIn_; }
    quint64 sumBytesOut() const { return sumBytesOut_; }
    bool estimated() const { return estimated_; }
    void setSumBytesIn(quint64 value) { sumBytesIn_ = value; }
    void setSumBytesOut(quint64 value) { sumBytesOut_ = value; }
    void setEstimated(bool value) { estimated_ = value; }
    void addBytes(quint64 in, quint64 out)
    {
        sumBytesIn_ += in;
        sumBytesOut_ += out;
    }

    // Bytes per second over the step, or over the part of it already past
    // when now lies inside it.
    double inBytesSec(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    double outBytesSec(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    double calculateBytesSec(quint64 bytes, const QDateTime &now = QDateTime::currentDateTimeUtc()) const;

    static quint64 sumBytesIn(const List &entries);
    static quint64 sumBytesOut(const List &entries);
    // The mean of the entries' rates, each truncated as it is summed.
    static quint64 avgInBytesSec(const List &entries, const QDateTime &now = QDateTime::currentDateTimeUtc());
    static quint64 avgOutBytesSec(const List &entries, const QDateTime &now = QDateTime::currentDateTimeUtc());

    QString description() const override;

private:
    quint64 sumBytesIn_ = 0;
    quint64 sumBytesOut_ = 0;
    bool estimated_ = false;
};
