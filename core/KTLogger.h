#pragma once

#include <QString>

// A target's data log (CSV lines of samples and state changes). The history
// store makes it; the usage library provides the real one. This base writes
// nothing. Called on the main queue.
class KTLogger
{
public:
    virtual ~KTLogger();

    // State codes 0..10 of a bandwidth target and 0..6 of a connection-quality target.
    virtual void writeBandwidthStateChange(qint64 code);
    virtual void writeConnectionQualityStateChange(qint64 code);

    // The figures between two periodic rows, fed by the history store with
    // the same values as its running bucket: positive byte deltas, and every
    // latency sample in microseconds (-1 for a lost answer).
    virtual void addBytes(qint64 inBytes, qint64 outBytes);
    virtual void addLatencySample(qint64 responseTimeMicroseconds);
    // Whether a periodic row is due; asked from the history's minute tick on
    // a background queue, so it only reads.
    virtual bool isLogWriteDue() const;
    // The periodic row (queued on the main queue by the history store).
    virtual void writeLog();

    // The text the data log writes for a state code; empty for 0 and unknown codes.
    static QString bandwidthStateText(qint64 code);
    static QString connectionQualityStateText(qint64 code);
};
