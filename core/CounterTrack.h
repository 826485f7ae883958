#pragma once

#include <QtGlobal>
#include <optional>

// The rules for one cumulative counter (bytes or packets in one direction)
// read again and again from a router, a gateway or the kernel. Counters are
// unsigned values of 32 or 64 bits. Growth is traffic, however large. A
// reading below the previous one is a wrap at the counter's width when the
// growth that implies is possible (less than half the counter's range, and
// for a 32-bit counter within what a known link carries in the time);
// otherwise, and whenever the source itself says so (an agent restart, a
// counter discontinuity), it is a discontinuity: the reading starts the
// counter again and nothing is counted. 0 is a reading like any other;
// "not primed" is a state of its own.
class CounterTrack
{
public:
    enum class Width { Bits32, Bits64 };
    enum class Outcome {
        Primed,        // no previous reading: this one starts the counter
        Counted,       // delta holds what the counter grew by
        Wrapped,       // counted across a wrap at the counter's width
        Discontinuity, // restarted from this reading; nothing counted
    };
    struct Step {
        Outcome outcome = Outcome::Primed;
        quint64 delta = 0;
        quint64 elapsedNs = 0; // since the previous reading (0 when primed)
        bool counted() const { return outcome == Outcome::Counted || outcome == Outcome::Wrapped; }
    };

    // The ceiling's rate when the link speed is not known (400 Gbit/s).
    static constexpr quint64 UnknownSpeedCeilingBytesPerSecond = 50'000'000'000ull;

    // One reading taken at atNs (monotonic). linkBitsPerSecond 0 means
    // unknown; sourceDiscontinuity is the source's own word that its counters
    // restarted since the previous reading.
    Step next(quint64 reading, quint64 atNs, Width width, quint64 linkBitsPerSecond, bool sourceDiscontinuity);
    // Forgets the previous reading: the next one primes.
    void reset();
    bool isPrimed() const { return previous_.has_value(); }
    std::optional<quint64> previous() const { return previous_; }

    // The largest wrap of a 32-bit counter accepted over elapsedNs on a link of the given speed.
    static quint64 ceilingBytes(quint64 elapsedNs, quint64 linkBitsPerSecond);

private:
    std::optional<quint64> previous_;
    quint64 previousAtNs_ = 0;
};
