#pragma once

#include "KTHistoryEntry.h"

#include <QList>
#include <QVariantMap>
#include <memory>

// A step of connection-quality history: the mean response time and the
// fraction of samples lost.
class KTConnectionQualityHistoryEntry : public KTHistoryEntry
{
public:
    using List = QList<std::shared_ptr<KTConnectionQualityHistoryEntry>>;

    KTConnectionQualityHistoryEntry() = default;
    // Takes "averageResponseTime" and "packetLossPercentage" from the
    // dictionary (zeros without one), then the dates.
    KTConnectionQualityHistoryEntry(const QVariantMap &data, const QDateTime &startDate, const QDateTime &endDate);

    qint64 averageResponseTime() const { return averageResponseTime_; }
    float packetLossPercentage() const { return packetLossPercentage_; }
    void setAverageResponseTime(qint64 value) { averageResponseTime_ = value; }
    void setPacketLossPercentage(float value) { packetLossPercentage_ = value; }
    // Folds one more value into the running means, n being its position (1, 2, ...).
    void fold(qint64 responseTime, float lossFraction, qint64 n);
    // How many values were folded in.
    qint64 foldedCount() const { return folded_; }

    static qint64 averageResponseTimes(const List &entries);
    static float averagePacketLossPercentages(const List &entries);

    QString description() const override;

private:
    qint64 averageResponseTime_ = 0;
    float packetLossPercentage_ = 0.0f;
    qint64 folded_ = 0;
};
