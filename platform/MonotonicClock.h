#pragma once

#include <QtGlobal>

// The host's monotonic clock. Ticks are nanoseconds of CLOCK_BOOTTIME, so time
// spent asleep counts as elapsed. The timebase (numer/denom nanoseconds per
// tick) is 1/1 on Linux; tests may replace it to exercise the conversions.
class MonotonicClock
{
public:
    struct Timebase {
        quint32 numer = 1;
        quint32 denom = 1;
    };

    static quint64 ticks();
    static quint64 nowNanoseconds();
    static Timebase timebase();
    static void setTimebaseForTesting(Timebase timebase);
    static void resetTimebase();
};
