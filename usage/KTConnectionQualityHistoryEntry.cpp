/*
 * Combines response times and loss fractions into running means, either row by row into one entry
 * through fold() or across a list of entries. Both ways replace one n-th of the old mean with one
 * n-th of the new value, so no sum has to be kept. Response times use whole-number division, loss
 * fractions use floating point.
 */
#include "KTConnectionQualityHistoryEntry.h"

#include "ReferenceDate.h"
#include "SystemLog.h"

#include <QStringList>

namespace {
QString describeData(const QVariantMap &data)
{
    QStringList parts;
    // The map iterates in key order, giving text such as {averageResponseTime = 1200;
    // packetLossPercentage = 0.5;}.
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        parts << QStringLiteral("%1 = %2;").arg(it.key(), it.value().toString());
    return QStringLiteral("{") + parts.join(QLatin1Char(' ')) + QStringLiteral("}");
}
} // namespace

KTConnectionQualityHistoryEntry::KTConnectionQualityHistoryEntry(const QVariantMap &data, const QDateTime &startDate,
                                                                 const QDateTime &endDate)
    : KTHistoryEntry(startDate, endDate)
{
    SystemLog::log(QStringLiteral("initWithData: ") + describeData(data));
    averageResponseTime_ = data.value(QStringLiteral("averageResponseTime")).toLongLong();
    packetLossPercentage_ = data.value(QStringLiteral("packetLossPercentage")).toFloat();
}

void KTConnectionQualityHistoryEntry::fold(qint64 responseTime, float lossFraction, qint64 n)
{
    if (n < 1)
        n = 1;
    // Both quotients are truncated separately: mean 1000, value 2000 and n = 3 give 1000 - 333 +
    // 666 = 1333. At n = 1 the old mean cancels out.
    averageResponseTime_ = averageResponseTime_ - averageResponseTime_ / n + responseTime / n;
    packetLossPercentage_ = packetLossPercentage_ - packetLossPercentage_ / float(n) + lossFraction / float(n);
    // Stores the position given, not a count of calls; a caller adding one more value passes
    // foldedCount() + 1.
    folded_ = n;
    setHaveData(true);
}

qint64 KTConnectionQualityHistoryEntry::averageResponseTimes(const List &entries)
{
    qint64 mean = 0;
    qint64 n = 1;
    for (const auto &entry : entries) {
        // A null entry takes part as 0 and so lowers the mean. An empty list returns 0.
        const qint64 value = entry ? entry->averageResponseTime_ : 0;
        mean = mean - mean / n + value / n;
        ++n;
    }
    return mean;
}

float KTConnectionQualityHistoryEntry::averagePacketLossPercentages(const List &entries)
{
    float mean = 0.0f;
    qint64 n = 1;
    for (const auto &entry : entries) {
        const float value = entry ? entry->packetLossPercentage_ : 0.0f;
        mean = mean - mean / float(n) + value / float(n);
        ++n;
    }
    return mean;
}

QString KTConnectionQualityHistoryEntry::description() const
{
    return QStringLiteral("startDate: %1 endDate: %2 averageResponseTime: %3 packetLossPercentage: %4")
        .arg(ReferenceDate::describe(startDate()), ReferenceDate::describe(endDate()))
        .arg(averageResponseTime_)
        .arg(double(packetLossPercentage_), 0, 'f', 6);
}
