/*
 * Reads the boot-time clock as one nanosecond count, and keeps a replaceable tick ratio packed
 * into a single atomic, so that a reader cannot pair a new numerator with an old denominator.
 */
#include "MonotonicClock.h"

#include <atomic>
#include <ctime>

namespace {
std::atomic<quint64> timebaseOverride{0}; // numer << 32 | denom, 0 = none
}

quint64 MonotonicClock::ticks()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return quint64(ts.tv_sec) * 1000000000ull + quint64(ts.tv_nsec);
}

// Ticks already are nanoseconds, so a replaced timebase does not change this value.
quint64 MonotonicClock::nowNanoseconds() { return ticks(); }

MonotonicClock::Timebase MonotonicClock::timebase()
{
    const quint64 packed = timebaseOverride.load(std::memory_order_relaxed);
    if (packed == 0)
        return Timebase{};
    return Timebase{quint32(packed >> 32), quint32(packed & 0xffffffffu)};
}

void MonotonicClock::setTimebaseForTesting(Timebase tb)
{
    timebaseOverride.store((quint64(tb.numer) << 32) | tb.denom);
}

void MonotonicClock::resetTimebase() { timebaseOverride.store(0); }
