#pragma once

#include "GraphTargetFigures.h"
#include "LatencyColors.h"
#include "MonitoredTargetLink.h"

#include <memory>

class MonitoredTarget;

// The views' face of one real monitored target: the figures the real-time
// graph and its scale strip read, what the small views read, and, for a
// connection-quality target, its own congestion colours and thresholds.
// It holds the target weakly: once the target is gone (a reload dropped
// it) every answer is the empty one and nothing of the target is called.
// Whoever shows the target owns the link; the views hold it weakly.
class TargetViewLink : public GraphTargetFigures, public MonitoredTargetLink
{
public:
    explicit TargetViewLink(const std::shared_ptr<MonitoredTarget> &target);
    ~TargetViewLink() override;

    static std::shared_ptr<TargetViewLink> create(const std::shared_ptr<MonitoredTarget> &target);

    std::shared_ptr<MonitoredTarget> target() const { return target_.lock(); }

    // GraphTargetFigures.
    bool hasError() const override;
    quint64 numberFormat() const override;
    double inboundMaxBandwidth() const override;
    double outboundMaxBandwidth() const override;
    double maxBandwidth() const override;
    qint64 minimumLatencyMicroseconds() const override;

    // MonitoredTargetLink.
    ConfigurationTargetRef configuration() const override;
    std::shared_ptr<GraphDataArray> connectionQualityDataArray() const override;
    const LatencyColors *latencyColors() const override;

    // The congestion colours of a connection-quality target as a shared
    // object for the graph (which holds it weakly); null for other kinds.
    std::shared_ptr<LatencyColors> sharedLatencyColors() const { return latencyColors_; }

private:
    std::weak_ptr<MonitoredTarget> target_;
    std::shared_ptr<LatencyColors> latencyColors_;
};

// The congestion colours, floor and thresholds of one connection-quality
// target, read from the target at every call (held weakly; the defaults
// once it is gone).
class TargetLatencyColors : public LatencyColors
{
public:
    explicit TargetLatencyColors(const std::shared_ptr<MonitoredTarget> &target);

    KTColor normalCongestionColor() const override;
    KTColor slightCongestionColor() const override;
    KTColor heavyCongestionColor() const override;
    KTColor packetLossColor() const override;
    qint64 minimumLatencyMicroseconds() const override;
    std::pair<qint64, qint64> congestionLatencies(qint64 minimumMicroseconds) const override;

private:
    std::weak_ptr<MonitoredTarget> target_;
};
