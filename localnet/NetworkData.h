#pragma once

#include <QtGlobal>
#include <limits>

// The four cumulative 64-bit counters of one interface.
struct NetworkData {
    quint64 inBytes = 0;
    quint64 outBytes = 0;
    quint64 inPackets = 0;
    quint64 outPackets = 0;

    NetworkData() = default;
    NetworkData(quint64 inBytes, quint64 outBytes, quint64 inPackets, quint64 outPackets)
        : inBytes(inBytes), outBytes(outBytes), inPackets(inPackets), outPackets(outPackets)
    {
    }

    // The readings of a failed read: every counter is -1 once taken as a
    // signed 64-bit value.
    static NetworkData failed()
    {
        constexpr quint64 minusOne = std::numeric_limits<quint64>::max();
        return {minusOne, minusOne, minusOne, minusOne};
    }

    bool operator==(const NetworkData &) const = default;
};
