#pragma once

#include "MonitoredTargetLink.h"

#include <QtGlobal>
#include <memory>

class GraphDataArray;

// What a spark graph reads of one hop of the Internet dashboard: the
// member target whose colours it draws in, the hop's series and the
// smallest minimum latency of its members.
class SparkGraphHopLink
{
public:
    virtual ~SparkGraphHopLink() = default;

    // The last member target; nothing without members.
    virtual std::shared_ptr<MonitoredTargetLink> monitoredTarget() const = 0;
    // The hop's own series, else the last member's latency series.
    virtual std::shared_ptr<GraphDataArray> dataArray() const = 0;
    virtual qint64 minimumLatencyMicroseconds() const = 0;
};
