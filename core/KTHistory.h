#pragma once

#include <QtGlobal>
#include <memory>
#include <optional>

class KTLogger;

// A target's long-term history store (bandwidth or connection quality) with
// its data log. The usage library provides the real stores; this base keeps
// nothing and has no data log.
class KTHistory
{
public:
    virtual ~KTHistory();

    // The bytes one poll counted in each direction (nothing for a failed
    // read, a first reading or a discontinuity), the scale factor and whole
    // seconds since the previous reading. Called on the main queue.
    virtual void addDeltas(std::optional<quint64> inBytes, std::optional<quint64> outBytes, double scalingFactor,
                           qint64 refreshIntervalSecs);
    // One latency sample in microseconds (-1 for a lost answer) and whole
    // seconds since the previous sample. Called on the main queue.
    virtual void add(qint64 responseTimeMicroseconds, qint64 refreshIntervalSecs);
    // Forget the previous readings and the current bucket's running figures.
    virtual void reset();
    // The minute tick: writes the rows that are due. Called on a background queue.
    virtual void performTip();
    // Writes all levels at once, without the due tests (before sleep and at quit).
    virtual void tipAllBuckets();
    // Usage measured after an absence, spread over the missed periods; the
    // data log counts it too. Negative amounts insert nothing.
    virtual void addMissingUsage(double inBytes, double outBytes, bool estimated);
    // The target's data log, made together with the store; null when there is none.
    virtual std::shared_ptr<KTLogger> logger() const;
};
