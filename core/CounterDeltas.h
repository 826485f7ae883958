#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// What one poll counted, direction by direction, after the counter rules
// (CounterTrack): the growth of each counter since the previous reading, or
// nothing when there is nothing to count (the first reading, a
// discontinuity). The raw readings ride along for the stores that compare
// with a reading kept from an earlier run.
struct CounterDeltas {
    bool failed = true; // the read failed; nothing else is valid
    quint64 rawInBytes = 0;
    quint64 rawOutBytes = 0;
    quint64 rawInPackets = 0;
    quint64 rawOutPackets = 0;
    std::optional<quint64> inBytes;
    std::optional<quint64> outBytes;
    std::optional<quint64> inPackets;
    std::optional<quint64> outPackets;
    // No earlier reading in this run: the raw readings may be compared with
    // ones kept from before.
    bool firstReading = false;
    // Time between the two readings compared (0 for a first reading).
    quint64 elapsedNs = 0;
    // Which counters were read (an interface's name); empty when the
    // source cannot tell. A first reading of other counters than the kept
    // ones is never compared with them.
    QString source;
};
