#pragma once

#include <QtGlobal>
#include <memory>

class KTLogger;

// A target's long-term history store (bandwidth or connection quality) with
// its data log. The usage library provides the real stores; this base keeps
// nothing and has no data log.
class KTHistory
{
public:
    virtual ~KTHistory();

    // Raw cumulative readings (-1 for a failed read), the scale factor and
    // whole seconds since the previous poll. Called on the main queue.
    virtual void add(qint64 inBytes, qint64 outBytes, double scalingFactor, qint64 refreshIntervalSecs);
    // One latency sample of a connection-quality target (microseconds, -1 for
    // a lost answer) and whole seconds since the previous one. Main queue.
    virtual void add(qint64 latencyMicroseconds, qint64 refreshIntervalSecs);
    // Forget the previous readings and the current bucket's running figures.
    virtual void reset();
    // The target's data log, made together with the store; null when there is none.
    virtual std::shared_ptr<KTLogger> logger() const;
};
