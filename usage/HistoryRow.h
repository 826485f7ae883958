#pragma once

#include <QtGlobal>

// One stored row of a history level. A bandwidth level uses the byte
// counts and the estimated mark, a connection-quality level the mean
// response time and the loss fraction.
struct HistoryRow {
    double dateTime = 0;              // seconds since the reference date
    qint64 bytesIn = 0;
    qint64 bytesOut = 0;
    bool estimated = false;
    qint64 averageResponseTime = 0;   // microseconds
    float packetLossPercentage = 0.0f; // a fraction, 0.0 to 1.0

    bool operator==(const HistoryRow &) const = default;
};
