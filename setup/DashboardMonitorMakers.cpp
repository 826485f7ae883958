/*
 * Builds new target configurations for the stretches of the path from this computer to an Internet
 * endpoint. Each maker starts from the defaults of its target type and then overrides the
 * description, the view mode and, for latency targets, the mode and the hops to measure. The
 * latency makers share latencyMonitor() for their common part. Nothing here stores a target; the
 * caller receives the reference and has to do that.
 */
#include "DashboardMonitorMakers.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "ConnectionQualityMonitorConfig.h"
#include "DefaultInternetEndpoints.h"
#include "TargetKeys.h"

#include <QSysInfo>

namespace {

// The hop options go into the configuration as integers, so the enum is converted explicitly.
qint64 what(ConnectionQualityMonitorWhatOptions w) { return qint64(w); }

ConfigurationTargetRef latencyMonitor(const QString &description)
{
    ConfigurationTargetRef t = Configuration::newConfigurationTargetWithDefaults(TargetKeys::TypeConnectionQuality);
    t->setValue(Keys::TargetDescription, description);
    t->setValue(Keys::ViewMode, qint64(0));
    return t;
}

// Dual mode goes with two hops: the makers that call this also fill both
// ConnectionQualityMonitorWhat and ConnectionQualityMonitorWhat2.
void setDual(const ConfigurationTargetRef &t)
{
    t->setValue(Keys::ConnectionQualityMonitorMode, qint64(ConnectionQualityMonitorModeOptions::Dual));
}

} // namespace

ConfigurationTargetRef DashboardMonitorMakers::createLocalInterfaceMonitor()
{
    ConfigurationTargetRef t = Configuration::newConfigurationTargetWithDefaults(TargetKeys::TypeLocal);
    const QString host = QSysInfo::machineHostName();
    t->setValue(QStringLiteral("LocalInterfaceAuto"), true);
    // A host called studio gives "This Mac ('studio')"; an empty host name gives "This Mac ('This
    // Mac')", so the quotes are never left empty.
    t->setValue(Keys::TargetDescription,
                QStringLiteral("This Mac ('%1')").arg(host.isEmpty() ? QStringLiteral("This Mac") : host));
    t->setValue(Keys::ViewMode, qint64(0));
    return t;
}

ConfigurationTargetRef DashboardMonitorMakers::createLocalNetworkLatencyMonitor()
{
    ConfigurationTargetRef t = latencyMonitor(QStringLiteral("Mac to Router"));
    t->setValue(Keys::ConnectionQualityMonitorMode, qint64(ConnectionQualityMonitorModeOptions::Single));
    t->setValue(Keys::ConnectionQualityMonitorWhat, what(ConnectionQualityMonitorWhatOptions::LocalNetwork));
    return t;
}

ConfigurationTargetRef DashboardMonitorMakers::createIspLatencyMonitor()
{
    ConfigurationTargetRef t = latencyMonitor(QStringLiteral("Router to ISP"));
    setDual(t);
    t->setValue(Keys::ConnectionQualityMonitorWhat, what(ConnectionQualityMonitorWhatOptions::LocalNetwork));
    t->setValue(Keys::ConnectionQualityMonitorWhat2, what(ConnectionQualityMonitorWhatOptions::Isp));
    return t;
}

ConfigurationTargetRef DashboardMonitorMakers::createInternetLatencyMonitor(const QString &endpointName)
{
    ConfigurationTargetRef t = latencyMonitor(QStringLiteral("ISP to ") + endpointName);
    const QString host = DefaultInternetEndpoints::hostNameFor(endpointName);
    setDual(t);
    t->setValue(Keys::ConnectionQualityMonitorWhat, what(ConnectionQualityMonitorWhatOptions::Isp));
    t->setValue(Keys::ConnectionQualityMonitorWhat2, what(ConnectionQualityMonitorWhatOptions::Internet));
    // When the lookup yields no host, the endpoint name itself becomes the address of the second
    // hop, so a custom name such as myserver is used directly.
    t->setValue(Keys::ConnectionQualityMonitorAddress2, host.isEmpty() ? endpointName : host);
    return t;
}

QStringList DashboardMonitorMakers::defaultInternetEndpointNames() { return DefaultInternetEndpoints::names(); }
