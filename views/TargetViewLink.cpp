/*
 * Forwards the views' questions to a weakly held target. Each answer locks the target afresh and
 * falls back to an empty value or the LatencyColors default when it is gone, so a view may keep
 * asking. The four congestion and loss colours share configuredColor, which reads the
 * configuration on each call, so no value is cached here.
 */
#include "TargetViewLink.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "ConnectionQualityMonitoredTarget.h"
#include "MonitoredTarget.h"

TargetViewLink::TargetViewLink(const std::shared_ptr<MonitoredTarget> &target) : target_(target) {}

ConfigurationTargetRef TargetViewLink::configuration() const
{
    // The local handle keeps the target alive between the test and the call; the other getters
    // follow the same pattern.
    const std::shared_ptr<MonitoredTarget> t = target();
    return t ? t->configuration() : nullptr;
}

double TargetViewLink::maxBandwidth() const
{
    const std::shared_ptr<MonitoredTarget> t = target();
    return t ? double(t->maxBandwidth()) : 0.0;
}

std::shared_ptr<GraphDataArray> TargetViewLink::connectionQualityDataArray() const
{
    const std::shared_ptr<MonitoredTarget> t = target();
    return t ? t->connectionQualityDataArray() : nullptr;
}

const LatencyColors *TargetViewLink::latencyColors() const
{
    const std::shared_ptr<MonitoredTarget> t = target();
    // The pointer is to this link, not to the target, so it stays valid after the target goes; the
    // colours then come from the defaults.
    return t && t->isConnectionQualityTarget() ? this : nullptr;
}

KTColor TargetViewLink::configuredColor(const QString &key, const KTColor &fallback) const
{
    const ConfigurationTargetRef config = configuration();
    if (!config || !config->contains(key))
        return fallback;
    // A stored value that yields no colour is treated like a missing key.
    return Configuration::getColor(config->value(key)).value_or(fallback);
}

KTColor TargetViewLink::normalCongestionColor() const
{
    // The qualified name calls the base version directly; an unqualified call would come back to
    // this override without end.
    return configuredColor(Keys::ConnectionQualityNormalCongestionColor, LatencyColors::normalCongestionColor());
}

KTColor TargetViewLink::slightCongestionColor() const
{
    return configuredColor(Keys::ConnectionQualitySlightCongestionColor, LatencyColors::slightCongestionColor());
}

KTColor TargetViewLink::heavyCongestionColor() const
{
    return configuredColor(Keys::ConnectionQualityHeavyCongestionColor, LatencyColors::heavyCongestionColor());
}

KTColor TargetViewLink::packetLossColor() const
{
    return configuredColor(Keys::ConnectionQualityPacketLossColor, LatencyColors::packetLossColor());
}

qint64 TargetViewLink::minimumLatencyMicroseconds() const
{
    const std::shared_ptr<MonitoredTarget> t = target();
    return t ? t->minimumLatencyMicroseconds() : LatencyColors::minimumLatencyMicroseconds();
}

std::pair<qint64, qint64> TargetViewLink::congestionLatencies(qint64 minimumMicroseconds) const
{
    // Casting an empty handle gives null, so a vanished target and one of another kind both get
    // the base thresholds.
    if (const auto quality = std::dynamic_pointer_cast<ConnectionQualityMonitoredTarget>(target()))
        return quality->getCongestionLatencies(minimumMicroseconds);
    return LatencyColors::congestionLatencies(minimumMicroseconds);
}
