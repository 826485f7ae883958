#include "CounterTrack.h"

#include <limits>

quint64 CounterTrack::ceilingBytes(quint64 elapsedNs, quint64 linkBitsPerSecond)
{
    // Twice the link's speed, and at least one second's worth: the reading
    // times are the poller's, not the device's, so a short interval can
    // carry more than its share, and a reported speed may be a little low.
    // A 32-bit counter that restarted "wraps" by far more.
    const double bytesPerSecond =
        linkBitsPerSecond ? double(linkBitsPerSecond) / 8.0 * 2.0 : double(UnknownSpeedCeilingBytesPerSecond);
    const double seconds = std::max(double(elapsedNs) / 1e9, 1.0);
    const double ceiling = bytesPerSecond * seconds;
    return ceiling >= 1.8e19 ? std::numeric_limits<quint64>::max() : quint64(ceiling);
}

CounterTrack::Step CounterTrack::next(quint64 reading, quint64 atNs, Width width, quint64 linkBitsPerSecond,
                                      bool sourceDiscontinuity)
{
    Step step;
    // The reading is kept whole: a source first taken for 32 bits whose
    // counter then passes 2^32 (a gateway that says nothing of its width)
    // is compared in 64 bits from there on, with the true previous value.
    const quint64 raw = reading;
    if (!previous_) {
        previous_ = raw;
        previousAtNs_ = atNs;
        return step;
    }
    step.elapsedNs = atNs > previousAtNs_ ? atNs - previousAtNs_ : 0;
    quint64 previous = *previous_;
    previous_ = raw;
    previousAtNs_ = atNs;
    if (width == Width::Bits32) {
        reading &= 0xffffffffull;
        previous &= 0xffffffffull;
    }
    if (sourceDiscontinuity) {
        step.outcome = Outcome::Discontinuity;
        return step;
    }
    if (reading >= previous) {
        // Growth is traffic, however large: a link's advertised speed is
        // not a ceiling of what passes (a shaped gateway reports its
        // configured rates, a long interval carries a lot).
        step.outcome = Outcome::Counted;
        step.delta = reading - previous;
        return step;
    }
    // A fall is a wrap at the counter's width only when the growth it
    // implies is one the counter could have made: within the ceiling of a
    // known link for a 32-bit counter, and always less than half the
    // counter's range. Anything else is a restart.
    // Unsigned arithmetic wraps at 2^64 by itself; a 32-bit counter wraps at 2^32.
    const quint64 delta = width == Width::Bits32 ? (0x100000000ull - previous) + reading : reading - previous;
    const quint64 halfRange = width == Width::Bits32 ? 0x80000000ull : 0x8000000000000000ull;
    const bool plausible = delta < halfRange
        && (width == Width::Bits64 || !linkBitsPerSecond || delta <= ceilingBytes(step.elapsedNs, linkBitsPerSecond));
    if (!plausible) {
        step.outcome = Outcome::Discontinuity;
        return step;
    }
    step.outcome = Outcome::Wrapped;
    step.delta = delta;
    return step;
}

void CounterTrack::reset()
{
    previous_.reset();
    previousAtNs_ = 0;
}
