/*
 * Supplies the current local time from a replaceable source guarded by a mutex, and converts dates
 * to and from seconds since 2001 or 1970.
 */
#include "UsageClock.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTimeZone>

namespace {
QMutex sourceMutex;
UsageClock::Source &source()
{
    // Built on first use, so it is ready even when another static initialiser asks for the time.
    static UsageClock::Source instance;
    return instance;
}

const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}
} // namespace

QDateTime UsageClock::now()
{
    Source current;
    {
        // The source is copied under the lock but called outside it, so a source that itself uses
        // UsageClock cannot deadlock.
        QMutexLocker locker(&sourceMutex);
        current = source();
    }
    return current ? current().toLocalTime() : QDateTime::currentDateTime();
}

void UsageClock::setSourceForTesting(Source replacement)
{
    QMutexLocker locker(&sourceMutex);
    source() = std::move(replacement);
}

double UsageClock::referenceSeconds(const QDateTime &dateTime)
{
    return double(referenceDate().msecsTo(dateTime)) / 1000.0;
}

QDateTime UsageClock::fromReferenceSeconds(double seconds)
{
    return referenceDate().addMSecs(qint64(seconds * 1000.0)).toLocalTime();
}

double UsageClock::unixSeconds(const QDateTime &dateTime) { return double(dateTime.toMSecsSinceEpoch()) / 1000.0; }
