#pragma once

#include "GraphTargetFigures.h"
#include "LatencyColors.h"
#include "MonitoredTargetLink.h"

#include <memory>

class MonitoredTarget;

// A monitored target as the views read it: its configuration, its maximum
// bandwidth, its latency series and, for a connection-quality target, its
// own congestion colours and thresholds (the small views); its error state,
// number format and limit figures (the real-time graph and its scale
// strip). Holds the target weakly; once the target is gone it answers
// nothing (and reports an error to the graph).
class TargetViewLink : public MonitoredTargetLink, public LatencyColors, public GraphTargetFigures
{
public:
    explicit TargetViewLink(const std::shared_ptr<MonitoredTarget> &target);

    std::shared_ptr<MonitoredTarget> target() const { return target_.lock(); }

    // MonitoredTargetLink (and GraphTargetFigures for the maximum)
    ConfigurationTargetRef configuration() const override;
    double maxBandwidth() const override;
    std::shared_ptr<GraphDataArray> connectionQualityDataArray() const override;
    const LatencyColors *latencyColors() const override;

    // LatencyColors: the target's configured colours and detected minimum.
    KTColor normalCongestionColor() const override;
    KTColor slightCongestionColor() const override;
    KTColor heavyCongestionColor() const override;
    KTColor packetLossColor() const override;
    // (also the graph's floor latency)
    qint64 minimumLatencyMicroseconds() const override;
    std::pair<qint64, qint64> congestionLatencies(qint64 minimumMicroseconds) const override;

    // GraphTargetFigures
    bool hasError() const override;
    quint64 numberFormat() const override;
    double inboundMaxBandwidth() const override;
    double outboundMaxBandwidth() const override;

private:
    KTColor configuredColor(const QString &key, const KTColor &fallback) const;

    std::weak_ptr<MonitoredTarget> target_;
};
