/*
 * Adapts an aggregate hop to what a spark graph reads. Series and minimum latency are asked of the
 * hop at each call, while the member link is fixed at construction. A null hop gives null pointers
 * and 0.
 */
#include "DashboardHopLink.h"

#include "ConnectionQualityMonitoredTarget.h"
#include "DashboardTarget.h"
#include "TargetViewLink.h"

DashboardHopLink::DashboardHopLink(std::shared_ptr<DashboardTarget> hop) : hop_(std::move(hop))
{
    if (hop_)
        if (const DashboardTarget::TargetRef member = hop_->monitoredTarget())
            member_ = std::make_shared<TargetViewLink>(member);
}

DashboardHopLink::~DashboardHopLink() = default;

std::shared_ptr<MonitoredTargetLink> DashboardHopLink::monitoredTarget() const { return member_; }

std::shared_ptr<GraphDataArray> DashboardHopLink::dataArray() const { return hop_ ? hop_->dataArray() : nullptr; }

qint64 DashboardHopLink::minimumLatencyMicroseconds() const
{
    return hop_ ? hop_->minimumLatencyMicroseconds() : 0;
}
