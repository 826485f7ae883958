/*
 * Turns the byte sums of history steps into rates, and adds or averages them over lists of steps.
 * Both directions share calculateBytesSec(), which takes the span from the step's own dates and
 * shortens it while the step is still running. In the list functions a null entry adds no bytes
 * and no rate, but the averages still count it in their divisor.
 */
#include "KTBandwidthHistoryEntry.h"

#include "ReferenceDate.h"
#include "SystemLog.h"

KTBandwidthHistoryEntry::KTBandwidthHistoryEntry(const QVariantMap &data, const QDateTime &startDate,
                                                 const QDateTime &endDate)
    : KTHistoryEntry(startDate, endDate)
{
    sumBytesIn_ = data.value(QStringLiteral("sumBytesIn")).toULongLong();
    sumBytesOut_ = data.value(QStringLiteral("sumBytesOut")).toULongLong();
    estimated_ = data.value(QStringLiteral("estimated")).toBool();
    setHaveData(data.value(QStringLiteral("haveData")).toBool());
}

double KTBandwidthHistoryEntry::calculateBytesSec(quint64 bytes, const QDateTime &now) const
{
    if (!startDate().isValid() || !endDate().isValid())
        return 0;
    // A running step is divided by the time elapsed so far: 6000 bytes after 60 s of a 300 s step
    // give 100 bytes/s, not 20. When now equals the start, the span is 0 and the check below
    // returns 0 instead of dividing.
    const bool unfinished = now >= startDate() && now < endDate();
    const qint64 ms = unfinished ? startDate().msecsTo(now) : startDate().msecsTo(endDate());
    if (ms <= 0) {
        SystemLog::log(QStringLiteral("KTHistoryEntry: calculateBytesSec: distance between startDate and endDate not > 0."));
        return 0;
    }
    return double(bytes) / (double(ms) / 1000.0);
}

double KTBandwidthHistoryEntry::inBytesSec(const QDateTime &now) const { return calculateBytesSec(sumBytesIn_, now); }

double KTBandwidthHistoryEntry::outBytesSec(const QDateTime &now) const { return calculateBytesSec(sumBytesOut_, now); }

quint64 KTBandwidthHistoryEntry::sumBytesIn(const List &entries)
{
    quint64 sum = 0;
    for (const auto &entry : entries)
        sum += entry ? entry->sumBytesIn_ : 0;
    return sum;
}

quint64 KTBandwidthHistoryEntry::sumBytesOut(const List &entries)
{
    quint64 sum = 0;
    for (const auto &entry : entries)
        sum += entry ? entry->sumBytesOut_ : 0;
    return sum;
}

quint64 KTBandwidthHistoryEntry::avgInBytesSec(const List &entries, const QDateTime &now)
{
    if (entries.isEmpty())
        return 0;
    quint64 accumulator = 0;
    // The fraction is dropped at every addition, not only at the end: two rates of 1.6 accumulate
    // as 1, then 2, and average to 1.
    for (const auto &entry : entries)
        accumulator = quint64(double(accumulator) + (entry ? entry->inBytesSec(now) : 0.0));
    return accumulator / quint64(entries.size());
}

quint64 KTBandwidthHistoryEntry::avgOutBytesSec(const List &entries, const QDateTime &now)
{
    if (entries.isEmpty())
        return 0;
    quint64 accumulator = 0;
    for (const auto &entry : entries)
        accumulator = quint64(double(accumulator) + (entry ? entry->outBytesSec(now) : 0.0));
    return accumulator / quint64(entries.size());
}

QString KTBandwidthHistoryEntry::description() const
{
    return QStringLiteral("startDate: %1 endDate: %2 sumBytesIn: %3 sumBytesOut: %4 estimated: %5")
        .arg(ReferenceDate::describe(startDate()), ReferenceDate::describe(endDate()))
        .arg(sumBytesIn_)
        .arg(sumBytesOut_)
        .arg(estimated_ ? 1 : 0);
}
