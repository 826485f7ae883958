/*
 * Default target lookups, and empty bodies for the optional operations. The gateway and
 * usage-monitor lookups both end in monitoredTargetForUuid(), which scans monitoredTargets()
 * afresh at each call, so overriding that one method redirects all three.
 */
#include "PreferencesHost.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"

PreferencesHost::~PreferencesHost() = default;

std::shared_ptr<MonitoredTarget> PreferencesHost::monitoredTargetForUuid(const QString &uuid) const
{
    // An empty uuid names no target; without this check it would match a record whose own
    // TargetUuid is empty.
    if (uuid.isEmpty())
        return nullptr;
    for (const std::shared_ptr<MonitoredTarget> &target : monitoredTargets()) {
        const ConfigurationTargetRef configuration = target->configuration();
        // Targets without a configuration are skipped, and the first of duplicates wins.
        if (configuration && configuration->stringValue(Keys::TargetUuid) == uuid)
            return target;
    }
    return nullptr;
}

std::shared_ptr<MonitoredTarget> PreferencesHost::getInternetGatewayMonitoredTarget() const
{
    return monitoredTargetForUuid(Configuration::getString(Keys::InternetGatewayTargetUuid));
}

std::shared_ptr<MonitoredTarget> PreferencesHost::usageMonitorTarget() const
{
    return getInternetGatewayMonitoredTarget();
}

void PreferencesHost::quantizeMainWindowWidth() {}
void PreferencesHost::setForceDoubleGridWidthResize(bool) {}
void PreferencesHost::closeHistoryWindow(const std::shared_ptr<MonitoredTarget> &) {}
void PreferencesHost::quit() {}
void PreferencesHost::monitorThisMac() {}
void PreferencesHost::installCorvaneEnabler() {}

void PreferencesHost::readLocalAgentState(LocalAgentStateHandler) {}
void PreferencesHost::preferencesWindowClosed() {}
