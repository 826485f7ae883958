#pragma once

#include "LatencyColors.h"
#include "MonitoredTargetLink.h"

#include <memory>

class MonitoredTarget;

// A monitored target as the small views read it: its configuration, its
// maximum bandwidth, its latency series and, for a connection-quality
// target, its own congestion colours and thresholds. Holds the target
// weakly; once the target is gone it answers nothing.
class TargetViewLink : public MonitoredTargetLink, public LatencyColors
{
public:
    explicit TargetViewLink(const std::shared_ptr<MonitoredTarget> &target);

    std::shared_ptr<MonitoredTarget> target() const { return target_.lock(); }

    // MonitoredTargetLink
    ConfigurationTargetRef configuration() const override;
    double maxBandwidth() const override;
    std::shared_ptr<GraphDataArray> connectionQualityDataArray() const override;
    const LatencyColors *latencyColors() const override;

    // LatencyColors: the target's configured colours and detected minimum.
    KTColor normalCongestionColor() const override;
    KTColor slightCongestionColor() const override;
    KTColor heavyCongestionColor() const override;
    KTColor packetLossColor() const override;
    qint64 minimumLatencyMicroseconds() const override;
    std::pair<qint64, qint64> congestionLatencies(qint64 minimumMicroseconds) const override;

private:
    KTColor configuredColor(const QString &key, const KTColor &fallback) const;

    std::weak_ptr<MonitoredTarget> target_;
};
