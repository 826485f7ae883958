#include "TargetViewLink.h"

#include "ConnectionQualityMonitoredTarget.h"
#include "MonitoredTarget.h"

namespace {
std::shared_ptr<ConnectionQualityMonitoredTarget> qualityTarget(const std::weak_ptr<MonitoredTarget> &weak)
{
    return std::dynamic_pointer_cast<ConnectionQualityMonitoredTarget>(weak.lock());
}
} // namespace

TargetViewLink::TargetViewLink(const std::shared_ptr<MonitoredTarget> &target) : target_(target)
{
    if (target && target->isConnectionQualityTarget())
        latencyColors_ = std::make_shared<TargetLatencyColors>(target);
}

TargetViewLink::~TargetViewLink() = default;

std::shared_ptr<TargetViewLink> TargetViewLink::create(const std::shared_ptr<MonitoredTarget> &target)
{
    return std::make_shared<TargetViewLink>(target);
}

bool TargetViewLink::hasError() const
{
    const std::shared_ptr<MonitoredTarget> t = target();
    return !t || t->hasError();
}

quint64 TargetViewLink::numberFormat() const
{
    const std::shared_ptr<MonitoredTarget> t = target();
    return t ? quint64(t->numberFormat()) : 8;
}

double TargetViewLink::inboundMaxBandwidth() const
{
    const std::shared_ptr<MonitoredTarget> t = target();
    return t ? double(t->inboundMaxBandwidth()) : 0.0;
}

double TargetViewLink::outboundMaxBandwidth() const
{
    const std::shared_ptr<MonitoredTarget> t = target();
    return t ? double(t->outboundMaxBandwidth()) : 0.0;
}

double TargetViewLink::maxBandwidth() const
{
    const std::shared_ptr<MonitoredTarget> t = target();
    return t ? double(t->maxBandwidth()) : 0.0;
}

qint64 TargetViewLink::minimumLatencyMicroseconds() const
{
    const std::shared_ptr<MonitoredTarget> t = target();
    return t && t->isConnectionQualityTarget() ? t->minimumLatencyMicroseconds() : 0;
}

ConfigurationTargetRef TargetViewLink::configuration() const
{
    const std::shared_ptr<MonitoredTarget> t = target();
    return t ? t->configuration() : ConfigurationTargetRef();
}

std::shared_ptr<GraphDataArray> TargetViewLink::connectionQualityDataArray() const
{
    const std::shared_ptr<MonitoredTarget> t = target();
    return t ? t->connectionQualityDataArray() : nullptr;
}

const LatencyColors *TargetViewLink::latencyColors() const { return latencyColors_.get(); }

// ---------------------------------------------------------------- TargetLatencyColors

TargetLatencyColors::TargetLatencyColors(const std::shared_ptr<MonitoredTarget> &target) : target_(target) {}

KTColor TargetLatencyColors::normalCongestionColor() const
{
    const auto t = qualityTarget(target_);
    const std::optional<KTColor> c = t ? t->getColorsAndPositions(0, 0).normalColor : std::nullopt;
    return c.value_or(LatencyColors::normalCongestionColor());
}

KTColor TargetLatencyColors::slightCongestionColor() const
{
    const auto t = qualityTarget(target_);
    const std::optional<KTColor> c = t ? t->getColorsAndPositions(0, 0).slightColor : std::nullopt;
    return c.value_or(LatencyColors::slightCongestionColor());
}

KTColor TargetLatencyColors::heavyCongestionColor() const
{
    const auto t = qualityTarget(target_);
    const std::optional<KTColor> c = t ? t->getColorsAndPositions(0, 0).heavyColor : std::nullopt;
    return c.value_or(LatencyColors::heavyCongestionColor());
}

KTColor TargetLatencyColors::packetLossColor() const
{
    const auto t = qualityTarget(target_);
    const std::optional<KTColor> c = t ? t->getColorsAndPositions(0, 0).packetLossColor : std::nullopt;
    return c.value_or(LatencyColors::packetLossColor());
}

qint64 TargetLatencyColors::minimumLatencyMicroseconds() const
{
    const auto t = qualityTarget(target_);
    return t ? t->minimumLatencyMicroseconds() : LatencyColors::minimumLatencyMicroseconds();
}

std::pair<qint64, qint64> TargetLatencyColors::congestionLatencies(qint64 minimumMicroseconds) const
{
    const auto t = qualityTarget(target_);
    return t ? t->getCongestionLatencies(minimumMicroseconds) : LatencyColors::congestionLatencies(minimumMicroseconds);
}
