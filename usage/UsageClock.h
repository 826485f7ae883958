#pragma once

#include <QDateTime>
#include <functional>

// The wall clock of the usage accounting (reset dates, periods, data-log
// rows). Tests replace it; everything else reads the system's local time.
class UsageClock
{
public:
    UsageClock() = delete;

    using Source = std::function<QDateTime()>;

    // Now, in local time.
    static QDateTime now();
    // An empty source goes back to the system clock.
    static void setSourceForTesting(Source source);

    // Seconds since the 2001 reference date (UTC), as stored in the metadata.
    static double referenceSeconds(const QDateTime &dateTime);
    static QDateTime fromReferenceSeconds(double seconds);
    // Seconds since 1970, as the data log stores them.
    static double unixSeconds(const QDateTime &dateTime);
};
