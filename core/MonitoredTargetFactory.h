#pragma once

#include "ConfigurationTarget.h"
#include "MonitoredTarget.h"

#include <QString>
#include <functional>
#include <memory>

class AppControllerInterface;

// Builds monitored targets from target configurations. The kinds live in
// their own libraries; each registers its constructor under its
// "TargetType" ("snmp", "upnp", "local", "connectionquality") when the
// application starts. A configuration of any other type, or of a type whose
// library registered nothing, gives no target.
class MonitoredTargetFactory
{
public:
    MonitoredTargetFactory() = delete;

    using KindConstructor = std::function<std::unique_ptr<MonitoredTarget>()>;

    // Only the four kinds can be registered; false for any other type name.
    // A second registration of a type replaces the first.
    static bool registerKind(const QString &targetType, KindConstructor constructor);
    static void unregisterKind(const QString &targetType);
    static bool isRegistered(const QString &targetType);

    // One target per configuration of a known kind, in configuration order;
    // stops early (with the targets built so far) once stop says so.
    static MonitoredTarget::TargetList initialiseMonitoredTargets(const ConfigurationTargetList &configurations,
                                                                   AppControllerInterface *appController,
                                                                   const std::function<bool()> &stop = {});
    // One target, or null for an unknown kind. A configuration without
    // "TargetUuid" is given one first (the caller's record changes).
    static std::shared_ptr<MonitoredTarget> initialiseMonitoredTarget(const ConfigurationTargetRef &configuration,
                                                                      AppControllerInterface *appController,
                                                                      const MonitoredTarget::TargetList &builtSoFar);
    // Rewires the i-th target with the i-th configuration (destroy, then setConfiguration).
    static void refreshMonitoredTargetsConfiguration(const MonitoredTarget::TargetList &targets,
                                                     const ConfigurationTargetList &configurations);
};
