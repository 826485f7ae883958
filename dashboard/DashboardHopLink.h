#pragma once

#include "SparkGraphHopLink.h"

#include <memory>

class DashboardTarget;
class TargetViewLink;

// The aggregate Internet hop as its spark graph reads it: the hop's own
// series, drawn in the colours of its last member.
class DashboardHopLink : public SparkGraphHopLink
{
public:
    explicit DashboardHopLink(std::shared_ptr<DashboardTarget> hop);
    ~DashboardHopLink() override;

    std::shared_ptr<MonitoredTargetLink> monitoredTarget() const override;
    std::shared_ptr<GraphDataArray> dataArray() const override;
    qint64 minimumLatencyMicroseconds() const override;

private:
    std::shared_ptr<DashboardTarget> hop_;
    std::shared_ptr<TargetViewLink> member_;
};
