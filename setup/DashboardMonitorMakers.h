#pragma once

#include "ConfigurationTarget.h"

#include <QStringList>

// The Internet dashboard's standard targets as new configuration
// dictionaries, each with a fresh "TargetUuid" and the per-target defaults.
class DashboardMonitorMakers
{
public:
    DashboardMonitorMakers() = delete;

    // "local" target for the preferred interface, "This Mac ('<name>')".
    static ConfigurationTargetRef createLocalInterfaceMonitor();
    // "Mac to Router": the router hop.
    static ConfigurationTargetRef createLocalNetworkLatencyMonitor();
    // "Router to ISP": router hop and provider hop.
    static ConfigurationTargetRef createIspLatencyMonitor();
    // "ISP to <name>": provider hop and the endpoint's host (the name itself
    // when it is not one of the default endpoints).
    static ConfigurationTargetRef createInternetLatencyMonitor(const QString &endpointName);
    // Display names of the default endpoints, in table order.
    static QStringList defaultInternetEndpointNames();
};
