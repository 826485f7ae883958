#pragma once

#include "ConfigurationTarget.h"
#include "FirstTimeSetupChoices.h"

#include <QString>
#include <functional>
#include <optional>

// Turns the setup's choices into stored targets and settings, in a fixed
// order: router target, Internet gateway, usage monitor, dashboard targets,
// periodic network-quality test, launch at login. Every target is appended
// to the stored "ConfigurationTargets" at once. Main thread.
class FirstTimeSetupFinisher
{
public:
    // The gateway chosen on the search page.
    struct Router {
        std::optional<QString> friendlyName;
        // Writes the gateway's identity into a "upnp" dictionary.
        std::function<void(ConfigurationTarget &)> copyToConfiguration;
        // The gateway's UDN; a stored "upnp" target with it is not added twice.
        QString udn;
    };
    struct Host {
        // A monitored target with this "TargetUuid" exists and runs.
        std::function<bool(const QString &uuid)> monitoredTargetExists;
        // Turns launch at login on.
        std::function<void()> enableLaunchAtLogin;
    };

    // Applies the choices; `choices` loses the periodic test when the
    // dashboard was not chosen. Returns the targets it added, in order.
    static ConfigurationTargetList apply(FirstTimeSetupChoices &choices, const std::optional<Router> &router,
                                         const Host &host);
};
