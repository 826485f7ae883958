/*
 * Keeps the installed functions in one process-wide record that the setters overwrite and the
 * getters read. Nothing here calls them: a caller fetches a function and must test it first, since
 * invoking an empty std::function throws. There is no locking.
 */
#include "PreferencesServices.h"

namespace {
struct Services {
    PreferencesServices::AssistantRunner assistant;
    PreferencesServices::DashboardTargetMakers dashboard;
    PreferencesServices::UsageAdjustRunner usageAdjust;
    PreferencesServices::LaunchAtLogin launchAtLogin;
};

// Built on first use, so installing a function from another file's static initialiser does not
// depend on initialisation order.
Services &services()
{
    static Services s;
    return s;
}
} // namespace

void PreferencesServices::setAssistantRunner(AssistantRunner runner) { services().assistant = std::move(runner); }
bool PreferencesServices::hasAssistant() { return bool(services().assistant); }
PreferencesServices::AssistantRunner PreferencesServices::assistantRunner() { return services().assistant; }

void PreferencesServices::setDashboardTargetMakers(DashboardTargetMakers makers)
{
    services().dashboard = std::move(makers);
}
// Refers to the live record, so a later set or reset shows through it; the runner getters return
// copies.
const PreferencesServices::DashboardTargetMakers &PreferencesServices::dashboardTargetMakers()
{
    return services().dashboard;
}

void PreferencesServices::setUsageAdjustRunner(UsageAdjustRunner runner) { services().usageAdjust = std::move(runner); }
PreferencesServices::UsageAdjustRunner PreferencesServices::usageAdjustRunner() { return services().usageAdjust; }

void PreferencesServices::setLaunchAtLogin(LaunchAtLogin launch) { services().launchAtLogin = std::move(launch); }
const PreferencesServices::LaunchAtLogin &PreferencesServices::launchAtLogin() { return services().launchAtLogin; }

void PreferencesServices::resetToDefaults() { services() = Services{}; }
