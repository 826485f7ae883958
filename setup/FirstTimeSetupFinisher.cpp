/*
 * Carries out the setup's choices by adding targets to the stored list and writing the settings
 * that refer to them by UUID. The steps build on each other: the gateway search must see a router
 * added just before it, and the usage monitor needs the gateway found. StoredTargets holds the
 * working list that the steps share, while names() lets a repeated setup keep dashboard targets
 * that still run. The host callbacks are optional and are tested before use.
 */
#include "FirstTimeSetupFinisher.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DashboardViewController.h"
#include "DefaultInternetEndpoints.h"
#include "TargetKeys.h"

#include <array>

namespace {

// Working copy of the stored target list, read once at construction. Each append() writes the
// whole list back, so a change made to the stored list by other code in the meantime would be
// overwritten.
class StoredTargets
{
public:
    StoredTargets() : list_(Configuration::getConfigurationTargets(0)) {}
    const ConfigurationTargetList &list() const { return list_; }
    // The target must be completely filled in before this call, because the list is written out
    // immediately.
    void append(const ConfigurationTargetRef &target, ConfigurationTargetList &added)
    {
        list_ << target;
        added << target;
        Configuration::writeConfigurationTargetsToSharedUserDefaults(list_);
    }

private:
    ConfigurationTargetList list_;
};

// True when the setting holds a UUID and the host confirms a running target for it. An empty
// setting, a UUID whose target is gone or an absent callback gives false, and the caller then
// creates a new target.
bool names(const FirstTimeSetupFinisher::Host &host, const QString &uuidSetting)
{
    const QString uuid = Configuration::getString(uuidSetting);
    return !uuid.isEmpty() && host.monitoredTargetExists && host.monitoredTargetExists(uuid);
}

} // namespace

ConfigurationTargetList FirstTimeSetupFinisher::apply(FirstTimeSetupChoices &choices, const std::optional<Router> &router,
                                                      const Host &host)
{
    StoredTargets targets;
    ConfigurationTargetList added;

    // 1. The router chosen on the search page; one the list already holds is not added again.
    if (choices.addRouterMonitor && router && router->copyToConfiguration) {
        // Only a "upnp" target with the same UDN counts as a duplicate. An empty UDN matches
        // nothing, so such a router is added on each run.
        bool stored = false;
        for (const ConfigurationTargetRef &t : targets.list())
            stored = stored || (!router->udn.isEmpty() && t->stringValue(Keys::TargetType) == TargetKeys::TypeUpnp &&
                                t->stringValue(Keys::UpnpDeviceUuid) == router->udn);
        if (!stored) {
            ConfigurationTargetRef t = Configuration::newConfigurationTargetWithDefaults(TargetKeys::TypeUpnp);
            router->copyToConfiguration(*t);
            // An unset name and an empty one both lead to "Internet Router"; the optional is
            // dereferenced only when it holds a non-empty name.
            t->setValue(Keys::TargetDescription, router->friendlyName.value_or(QString()).isEmpty()
                                                     ? QStringLiteral("Internet Router")
                                                     : *router->friendlyName);
            t->setValue(Keys::ShowInMenubar, true);
            targets.append(t, added);
        }
    }

    // 2. The Internet gateway: the last "snmp" or "upnp" target of the list.
    std::optional<QString> gateway;
    // There is no break, so the last match wins: with snmp A, local B and upnp C, the setting is
    // written with A and then with C. A router added in step 1 sits at the end of the list and
    // therefore takes precedence. Without a match the stored gateway setting stays as it was.
    for (const ConfigurationTargetRef &t : targets.list()) {
        const QString type = t->stringValue(Keys::TargetType);
        if ((type == TargetKeys::TypeSnmp || type == TargetKeys::TypeUpnp) && t->value(Keys::TargetUuid).isValid()) {
            gateway = t->stringValue(Keys::TargetUuid);
            Configuration::set(Keys::InternetGatewayTargetUuid, *gateway);
        }
    }

    // 3. The usage monitor.
    if (choices.enableUsageMonitor) {
        // With no gateway there is nothing to count, so both usage settings keep their earlier
        // values instead of being turned on.
        if (gateway) {
            Configuration::set(Keys::UsageMonitorEnabled, true);
            Configuration::set(Keys::UsageMonitorConfigurationTargetUuid, *gateway);
        }
    } else {
        Configuration::set(Keys::UsageMonitorEnabled, false);
        Configuration::set(Keys::UsageMonitorConfigurationTargetUuid, QVariant());
    }

    // 4. The dashboard and its targets; running ones stay in use.
    if (choices.enableInternetDashboard) {
        Configuration::set(Keys::DashboardEnabled, true);
        // One dashboard target: the setting that holds its UUID, the function that makes it, and
        // whether it gets view mode 1 and a place in the menu bar.
        struct Hop {
            const QString &setting;
            ConfigurationTargetRef (*make)();
            bool detailed;
        };
        const std::array<Hop, 3> hops{{
            {Keys::DashboardLocalInterfaceCTUuid, &DashboardViewController::createLocalInterfaceMonitor, false},
            {Keys::DashboardLocalNetworkCTUuid, &DashboardViewController::createLocalNetworkLatencyMonitor, false},
            {Keys::DashboardISPCTUuid, &DashboardViewController::createIspLatencyMonitor, true},
        }};
        for (const Hop &hop : hops) {
            if (names(host, hop.setting))
                continue;
            ConfigurationTargetRef t = hop.make();
            // A maker may return null; the hop is then skipped and its setting is left alone.
            if (!t)
                continue;
            if (hop.detailed) {
                t->setValue(Keys::ViewMode, qint64(1));
                t->setValue(Keys::ShowInMenubar, true);
            }
            targets.append(t, added);
            // The UUID is recorded after the append, so the setting does not point to a target
            // that is not stored yet.
            Configuration::set(hop.setting, t->stringValue(Keys::TargetUuid));
        }
        const std::array<std::pair<const QString &, const QString &>, 3> endpoints{{
            {Keys::DashboardInternet1Name, Keys::DashboardInternet1CTUuid},
            {Keys::DashboardInternet2Name, Keys::DashboardInternet2CTUuid},
            {Keys::DashboardInternet3Name, Keys::DashboardInternet3CTUuid},
        }};
        // The dashboard's default endpoint table, in its listed order.
        const QStringList defaultNames = DefaultInternetEndpoints::names();
        int k = 0;
        for (const auto &[nameSetting, uuidSetting] : endpoints) {
            // The position advances before any skip, so each slot keeps its own default: if the
            // second endpoint is already running, the third still gets entry 2 of the table, not
            // entry 1.
            const int position = k++;
            if (names(host, uuidSetting))
                continue;
            // The default replaces a name stored earlier for this slot; a slot beyond the end of
            // the table keeps its stored name.
            if (position < defaultNames.size())
                Configuration::set(nameSetting, defaultNames.at(position));
            // A stored name that is no host name or address gets no target.
            ConfigurationTargetRef t = DashboardViewController::createInternetLatencyMonitor(Configuration::getString(nameSetting));
            if (!t)
                continue;
            targets.append(t, added);
            Configuration::set(uuidSetting, t->stringValue(Keys::TargetUuid));
        }
    } else {
        // This changes the caller's choices as well, and step 5 then stores false.
        choices.enablePeriodicNetworkQuality = false;
    }

    // 5. The periodic network-quality test.
    Configuration::set(Keys::DashboardPeriodicNetworkQualityEnabled, choices.enablePeriodicNetworkQuality);

    // 6. Launch at login is only ever turned on here.
    if (choices.launchAtStartup && host.enableLaunchAtLogin)
        host.enableLaunchAtLogin();
    // Holds only targets created in this call, in the order they were stored; it is empty when
    // nothing had to be added.
    return added;
}
