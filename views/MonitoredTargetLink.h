#pragma once

#include "ConfigurationTarget.h"

#include <memory>

class GraphDataArray;
class LatencyColors;

// What the small views (mini graphs, spark graphs, the status lamp) read of
// a monitored target: its configuration record, its maximum bandwidth, its
// latency series and, for a connection-quality target, its latency colours.
// The monitored target (or an adapter over it) implements this; the views
// hold it weakly and draw nothing once it is gone.
class MonitoredTargetLink
{
public:
    virtual ~MonitoredTargetLink() = default;

    virtual ConfigurationTargetRef configuration() const = 0;
    // The larger of the download and upload maximum, bytes per second.
    virtual double maxBandwidth() const { return 0; }
    // The target's first latency series; nothing for a bandwidth target.
    virtual std::shared_ptr<GraphDataArray> connectionQualityDataArray() const { return {}; }
    // The congestion colours of a connection-quality target; nothing for
    // other kinds. Valid as long as the link itself.
    virtual const LatencyColors *latencyColors() const { return nullptr; }
};
