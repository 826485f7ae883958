#include "CounterTrack.h"

#include <limits>

quint64 CounterTrack::ceilingBytes(quint64 elapsedNs, quint64 linkBitsPerSecond)
{
    // Twice the link's speed, and at least one second's worth: the reading
    // times are the poller's, not the device's, so a short interval can
    // carry more than its share, and a reported speed may be a little low.
    // A counter restored or reset jumps by far more.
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
    if (width == Width::Bits32)
        reading &= 0xffffffffull;
    if (!previous_) {
        previous_ = reading;
        previousAtNs_ = atNs;
        return step;
    }
    step.elapsedNs = atNs > previousAtNs_ ? atNs - previousAtNs_ : 0;
    const quint64 previous = *previous_;
    previous_ = reading;
    previousAtNs_ = atNs;
    if (sourceDiscontinuity) {
        step.outcome = Outcome::Discontinuity;
        return step;
    }
    quint64 delta = 0;
    bool wrapped = false;
    if (reading >= previous) {
        delta = reading - previous;
    } else {
        wrapped = true;
        // Unsigned arithmetic wraps at 2^64 by itself; a 32-bit counter wraps at 2^32.
        delta = width == Width::Bits32 ? (0x100000000ull - previous) + reading : reading - previous;
    }
    if (delta > ceilingBytes(step.elapsedNs, linkBitsPerSecond)) {
        step.outcome = Outcome::Discontinuity;
        return step;
    }
    step.outcome = wrapped ? Outcome::Wrapped : Outcome::Counted;
    step.delta = delta;
    return step;
}

void CounterTrack::reset()
{
    previous_.reset();
    previousAtNs_ = 0;
}
