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

    // The text the data log writes for a state code; empty for 0 and unknown codes.
    static QString bandwidthStateText(qint64 code);
    static QString connectionQualityStateText(qint64 code);
};
