#pragma once

#include <QtGlobal>

// What the graph views need to know of the monitored target they show, beyond
// its series, configuration record and colours: the error state, the number
// format and the limit figures. The target (or an adapter over it) implements
// this; views hold it weakly.
class GraphTargetFigures
{
public:
    virtual ~GraphTargetFigures() = default;

    virtual bool hasError() const = 0;
    // 1 latency (microseconds), 8 rates in steps of 1024, 10 rates in steps of 1000.
    virtual quint64 numberFormat() const = 0;
    // Bytes per second.
    virtual double inboundMaxBandwidth() const = 0;
    virtual double outboundMaxBandwidth() const = 0;
    virtual double maxBandwidth() const = 0;
    // The floor latency of a connection-quality target, 0 for other kinds.
    virtual qint64 minimumLatencyMicroseconds() const = 0;
};
