/*
 * Checks what the end of the first-time setup writes: which targets are created and stored, and
 * which settings point to them. Each test prepares the configuration, builds a Host that answers
 * whether a target is already running, and calls FirstTimeSetupFinisher::apply() with the choices
 * and an optional router. The returned list is then compared with the stored targets and with the
 * uuids in the settings. All of this goes through the one shared Configuration, so the tests set
 * the keys they depend on before the call.
 */
#include "FirstTimeSetupFinisher.h"
#include "SetupFixture.h"
#include "DashboardViewController.h"
#include "DefaultInternetEndpoints.h"
#include "TargetKeys.h"

#include <QSet>

namespace {

// Adds nothing to its base; it gives these tests a suite name of their own.
class FinisherTest : public ConfigurationFixture
{
};

// Puts a target into the configuration as if it had been there before the setup. The setting holds
// one list of maps, so the existing targets are read, the new one is appended and the whole list
// is written back; writing only the new one would drop the others.
ConfigurationTargetRef stored(const QString &type)
{
    ConfigurationTargetRef t = Configuration::newConfigurationTargetWithDefaults(type);
    QVariantList list;
    for (const ConfigurationTargetRef &s : Configuration::getConfigurationTargets(0))
        list << s->toMap();
    list << t->toMap();
    Configuration::set(Keys::ConfigurationTargets, list);
    return t;
}

// A discovered router as the setup would hand it over. Called without arguments it gives the same
// device each time, which the rerun test needs.
FirstTimeSetupFinisher::Router router(const QString &udn = QStringLiteral("uuid:gw-1"),
                                      const QString &name = QStringLiteral("Home Gateway"))
{
    FirstTimeSetupFinisher::Router r;
    r.friendlyName = name;
    r.udn = udn;
    // Captured by value, because the function is called long after router() has returned and its
    // arguments are gone.
    r.copyToConfiguration = [udn, name](ConfigurationTarget &t) {
        t.setValue(Keys::UpnpDeviceUuid, udn);
        t.setValue(Keys::UpnpDeviceFriendlyName, name);
    };
    return r;
}

// Reduces a list to its target types in order, so that a whole outcome can be compared in one
// line.
QStringList types(const ConfigurationTargetList &list)
{
    QStringList out;
    for (const ConfigurationTargetRef &t : list)
        out << t->stringValue(Keys::TargetType);
    return out;
}

QString uuidOf(const ConfigurationTargetList &list, int i) { return list.at(i)->stringValue(Keys::TargetUuid); }

// Where the record differs from a fresh one of the maker's, but for its
// uuid, the menu-bar flag (its default depends on the stored list) and the
// listed keys; empty when it does not.
std::string differences(const ConfigurationTargetRef &record, const ConfigurationTargetRef &fresh, QStringList changed = {})
{
    QVariantMap a = record->toMap();
    QVariantMap b = fresh->toMap();
    // The list was passed by value, so these additions do not reach the caller.
    changed << Keys::TargetUuid << Keys::ShowInMenubar;
    for (const QString &key : changed) {
        a.remove(key);
        b.remove(key);
    }
    std::string out;
    // Walks over the keys of both maps, so a key present on one side only is found too; its
    // missing partner reads as an invalid value. Each difference adds a piece like "key: 1 vs 0;
    // ", which the failure message then shows.
    for (const QString &key : QSet<QString>(a.keyBegin(), a.keyEnd()) + QSet<QString>(b.keyBegin(), b.keyEnd()))
        if (a.value(key) != b.value(key))
            out += key.toStdString() + ": " + a.value(key).toString().toStdString() + " vs " +
                   b.value(key).toString().toStdString() + "; ";
    return out;
}

// The order in which the dashboard's targets are added: local interface, local network, provider,
// then the three internet endpoints. The tests reach single targets by their offset in this list,
// so a change of order has to be followed there.
const QStringList DashboardTypes{QStringLiteral("local"), QStringLiteral("connectionquality"),
                                 QStringLiteral("connectionquality"), QStringLiteral("connectionquality"),
                                 QStringLiteral("connectionquality"), QStringLiteral("connectionquality")};

} // namespace

// A table of first-run choices against the targets and settings they write.
TEST_F(FinisherTest, ChoicesTable)
{
    // One row of the table: what is chosen and found, then what must come out. A row's choose
    // function changes only what departs from the default choices.
    struct Case {
        const char *name;
        std::function<void(FirstTimeSetupChoices &)> choose;
        bool withRouter;
        QString storedType; // a target stored before the setup ran
        QStringList addedTypes;
        bool gatewayIsRouter; // else the stored target, or absent when none qualifies
        // No value means the setup must leave the setting as it found it, which is different from
        // switching it off.
        std::optional<bool> usageEnabled;
        // The value in effect afterwards, which can differ from the choice made.
        bool periodicQuality;
        bool launchTurnedOn;
    };
    // The router comes before the dashboard's targets, so it is the first of the added ones.
    const QStringList routerAndDashboard = QStringList{QStringLiteral("upnp")} + DashboardTypes;
    // Adding the router is the one choice that is off by default, so the first row only has to
    // switch that on. In the second row a router is found but not chosen: no gateway is set and
    // the usage monitor is left alone. In the third the router is chosen but none was found, so
    // the stored snmp target serves as gateway instead.
    const std::vector<Case> cases{
        {"defaults with a router", [](FirstTimeSetupChoices &c) { c.addRouterMonitor = true; }, true, {},
         routerAndDashboard, true, true, true, true},
        {"router found but not chosen", [](FirstTimeSetupChoices &) {}, true, {}, DashboardTypes, false, std::nullopt,
         true, true},
        {"no router, stored snmp is the gateway", [](FirstTimeSetupChoices &c) { c.addRouterMonitor = true; }, false,
         QStringLiteral("snmp"), DashboardTypes, false, true, true, true},
        {"stored upnp before the new router: router wins", [](FirstTimeSetupChoices &c) { c.addRouterMonitor = true; },
         true, QStringLiteral("upnp"), routerAndDashboard, true, true, true, true},
        {"no usage monitor",
         [](FirstTimeSetupChoices &c) {
             c.addRouterMonitor = true;
             c.enableUsageMonitor = false;
         },
         true, {}, routerAndDashboard, true, false, true, true},
        {"no dashboard: no periodic test either",
         [](FirstTimeSetupChoices &c) {
             c.addRouterMonitor = true;
             // The periodic test is left switched on here; the row expects it to go off because
             // the dashboard it belongs to is off.
             c.enableInternetDashboard = false;
         },
         true, {}, {QStringLiteral("upnp")}, true, true, false, true},
        {"no launch at login, no periodic test",
         [](FirstTimeSetupChoices &c) {
             c.addRouterMonitor = true;
             c.launchAtStartup = false;
             c.enablePeriodicNetworkQuality = false;
         },
         true, {}, routerAndDashboard, true, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The configuration outlives a row, so each one starts from a reset.
        Configuration::resetForTesting();
        // The periodic test needs a configured server, otherwise it would stay off in every row
        // for that reason alone.
        Configuration::set(QStringLiteral("NetworkQualityConfigurationURL"), QStringLiteral("https://127.0.0.1:1/config"));
        Configuration::set(Keys::ConfigurationTargets, QVariantList());
        // With these ids and flags blank, what a row finds in them afterwards was written by
        // apply().
        for (const QString &k : {Keys::InternetGatewayTargetUuid, Keys::UsageMonitorEnabled,
                                 Keys::UsageMonitorConfigurationTargetUuid, Keys::DashboardEnabled,
                                 Keys::DashboardLocalInterfaceCTUuid, Keys::DashboardLocalNetworkCTUuid,
                                 Keys::DashboardISPCTUuid, Keys::DashboardInternet1CTUuid, Keys::DashboardInternet2CTUuid,
                                 Keys::DashboardInternet3CTUuid})
            Configuration::set(k, QVariant());
        Configuration::set(Keys::DashboardEnabled, false);
        // Has to come after the target list was emptied above, or the stored target would be lost
        // again.
        ConfigurationTargetRef before = c.storedType.isEmpty() ? nullptr : stored(c.storedType);
        // Read after the reset and before apply(), as the value that a row without usageEnabled
        // must find unchanged.
        const bool usageBefore = Configuration::getBool(Keys::UsageMonitorEnabled);

        FirstTimeSetupChoices choices;
        c.choose(choices);
        int launches = 0;
        FirstTimeSetupFinisher::Host host;
        // Nothing runs yet, so no target is held back as already present.
        host.monitoredTargetExists = [](const QString &) { return false; };
        host.enableLaunchAtLogin = [&launches] { ++launches; };
        const std::optional<FirstTimeSetupFinisher::Router> r =
            c.withRouter ? std::optional<FirstTimeSetupFinisher::Router>(router()) : std::nullopt;
        // Works on choices itself and may change it, which is checked further down.
        const ConfigurationTargetList added = FirstTimeSetupFinisher::apply(choices, r, host);

        EXPECT_EQ(types(added), c.addedTypes);
        // Everything added is stored, after what was there, in order.
        const ConfigurationTargetList all = Configuration::getConfigurationTargets(0);
        // Stops the test on a wrong count, because the loop below indexes both lists.
        ASSERT_EQ(all.size(), added.size() + (before ? 1 : 0));
        for (int i = 0; i < added.size(); ++i)
            EXPECT_EQ(uuidOf(all, i + (before ? 1 : 0)), uuidOf(added, i));

        QString gateway;
        // A router added in this run is the gateway even when a upnp target was stored before it.
        // Failing that, a stored snmp or upnp target is taken, and otherwise the setting stays
        // empty.
        if (c.gatewayIsRouter)
            gateway = uuidOf(added, 0);
        else if (before && (c.storedType == QLatin1String("snmp") || c.storedType == QLatin1String("upnp")))
            gateway = before->stringValue(Keys::TargetUuid);
        EXPECT_EQ(Configuration::getString(Keys::InternetGatewayTargetUuid), gateway);
        if (!c.usageEnabled) {
            EXPECT_EQ(Configuration::getBool(Keys::UsageMonitorEnabled), usageBefore);
            EXPECT_TRUE(Configuration::getString(Keys::UsageMonitorConfigurationTargetUuid).isEmpty());
        } else {
            // The usage monitor follows the gateway when it is on and has no target when it is
            // off.
            EXPECT_EQ(Configuration::getBool(Keys::UsageMonitorEnabled), *c.usageEnabled);
            EXPECT_EQ(Configuration::getString(Keys::UsageMonitorConfigurationTargetUuid),
                      *c.usageEnabled ? gateway : QString());
        }
        EXPECT_EQ(Configuration::getBool(Keys::DashboardPeriodicNetworkQualityEnabled), c.periodicQuality);
        // The choices are corrected along with the setting, so the caller sees what really took
        // effect.
        EXPECT_EQ(choices.enablePeriodicNetworkQuality, c.periodicQuality);
        // A counter and not a flag, so that a second call would be noticed as well.
        EXPECT_EQ(launches, c.launchTurnedOn ? 1 : 0);

        // Told from the number of added targets: 7 with router and dashboard, 6 with the dashboard
        // alone, 1 with only the router.
        const bool dashboard = c.addedTypes.size() >= DashboardTypes.size();
        EXPECT_EQ(Configuration::getBool(Keys::DashboardEnabled), dashboard);
        if (c.gatewayIsRouter) {
            const ConfigurationTargetRef routerTarget = added.first();
            EXPECT_EQ(routerTarget->stringValue(Keys::TargetDescription), QStringLiteral("Home Gateway"));
            EXPECT_EQ(routerTarget->stringValue(Keys::UpnpDeviceUuid), QStringLiteral("uuid:gw-1"));
            EXPECT_TRUE(routerTarget->value(Keys::ShowInMenubar).toBool());
        }
        if (dashboard) {
            // Skips the router if there is one: 7 - 6 = 1 with it, 6 - 6 = 0 without.
            const int first = added.size() - DashboardTypes.size();
            EXPECT_EQ(Configuration::getString(Keys::DashboardLocalInterfaceCTUuid), uuidOf(added, first));
            EXPECT_EQ(Configuration::getString(Keys::DashboardLocalNetworkCTUuid), uuidOf(added, first + 1));
            EXPECT_EQ(Configuration::getString(Keys::DashboardISPCTUuid), uuidOf(added, first + 2));
            EXPECT_EQ(Configuration::getString(Keys::DashboardInternet3CTUuid), uuidOf(added, first + 5));
            // The provider hop is a detailed tile in the tray; the others keep their makers' values.
            EXPECT_EQ(added.at(first + 2)->value(Keys::ViewMode).toLongLong(), 1);
            EXPECT_TRUE(added.at(first + 2)->value(Keys::ShowInMenubar).toBool());
            EXPECT_EQ(added.at(first + 1)->value(Keys::ViewMode).toLongLong(), 0);
            EXPECT_EQ(added.at(first + 1)->stringValue(Keys::TargetDescription), QStringLiteral("This computer to Router"));
            EXPECT_EQ(added.at(first + 2)->stringValue(Keys::TargetDescription), QStringLiteral("Router to ISP"));
            EXPECT_TRUE(added.at(first)->value(QStringLiteral("LocalInterfaceAuto")).toBool());
            EXPECT_TRUE(added.at(first)->stringValue(Keys::TargetDescription).startsWith(QStringLiteral("This computer ('")));
            EXPECT_EQ(added.at(first + 3)->stringValue(Keys::TargetDescription),
                      QStringLiteral("ISP to ") + Configuration::getString(Keys::DashboardInternet1Name));
            // Made by the dashboard's own makers, as the dashboard and the preferences read them.
            EXPECT_EQ(differences(added.at(first), DashboardViewController::createLocalInterfaceMonitor()), "");
            EXPECT_EQ(differences(added.at(first + 1), DashboardViewController::createLocalNetworkLatencyMonitor()), "");
            // The view mode is left out of the comparison because the setup changes it on purpose
            // for this target, as checked above.
            EXPECT_EQ(differences(added.at(first + 2), DashboardViewController::createIspLatencyMonitor(), {Keys::ViewMode}),
                      "");
            const QStringList names = DefaultInternetEndpoints::names();
            // Endpoint e has the name at position e and follows the three local and provider
            // targets, so it stands at first + 3 + e.
            for (int e = 0; e < 3; ++e)
                EXPECT_EQ(differences(added.at(first + 3 + e),
                                      DashboardViewController::createInternetLatencyMonitor(names.at(e))),
                          "")
                    << names.at(e).toStdString();
        }
        // A set drops duplicates, so equal sizes mean that no uuid occurs twice, the target stored
        // beforehand included.
        QSet<QString> uuids;
        for (const ConfigurationTargetRef &t : all)
            uuids.insert(t->stringValue(Keys::TargetUuid));
        EXPECT_EQ(uuids.size(), all.size()) << "every target has its own TargetUuid";
    }
}

// A second run while the first run's targets run adds nothing and rewrites none of their settings.
TEST_F(FinisherTest, RerunDuplicatesNothing)
{
    Configuration::set(Keys::ConfigurationTargets, QVariantList());
    // Stands for the targets being monitored. The host refers to it by reference, so filling it
    // between the two runs changes the answers of the same host.
    QSet<QString> running;
    FirstTimeSetupFinisher::Host host;
    host.monitoredTargetExists = [&running](const QString &uuid) { return running.contains(uuid); };
    FirstTimeSetupChoices choices;
    choices.addRouterMonitor = true;
    const ConfigurationTargetList first = FirstTimeSetupFinisher::apply(choices, router(), host);
    // The router and the six targets of the dashboard.
    ASSERT_EQ(first.size(), 7);
    // From here on the host reports all targets of the first run as running.
    for (const ConfigurationTargetRef &t : first)
        running.insert(t->stringValue(Keys::TargetUuid));
    const QString isp = Configuration::getString(Keys::DashboardISPCTUuid);

    // Same choices and same router as before; only the host's answers differ.
    const ConfigurationTargetList second = FirstTimeSetupFinisher::apply(choices, router(), host);
    EXPECT_TRUE(second.isEmpty());
    EXPECT_EQ(Configuration::getConfigurationTargets(0).size(), 7);
    // An unchanged uuid shows that the setting still points to the first run's target and was not
    // given to a new one.
    EXPECT_EQ(Configuration::getString(Keys::DashboardISPCTUuid), isp);
    EXPECT_EQ(Configuration::getString(Keys::InternetGatewayTargetUuid), uuidOf(first, 0));
}

// The periodic network-quality test is never switched on without a server to measure against.
TEST_F(FinisherTest, NoPeriodicTestWithoutAResponsivenessServer)
{
    // With each of these values the setup has no server to use, so the outcome must be the same
    // for all three.
    for (const QVariant &url : {QVariant(), QVariant(QStringLiteral("")), QVariant(QStringLiteral("   "))}) {
        Configuration::set(Keys::ConfigurationTargets, QVariantList());
        Configuration::set(QStringLiteral("NetworkQualityConfigurationURL"), url);
        FirstTimeSetupFinisher::Host host;
        host.monitoredTargetExists = [](const QString &) { return false; };
        FirstTimeSetupChoices choices;
        choices.addRouterMonitor = true;
        // Makes sure that both are on by default. Were the periodic test off from the start, the
        // check below would pass without showing anything.
        ASSERT_TRUE(choices.enableInternetDashboard && choices.enablePeriodicNetworkQuality);
        FirstTimeSetupFinisher::apply(choices, router(), host);
        EXPECT_FALSE(Configuration::getBool(Keys::DashboardPeriodicNetworkQualityEnabled)) << url.toString().toStdString();
        // Only the periodic test is held back; the dashboard itself is still set up.
        EXPECT_TRUE(Configuration::getBool(Keys::DashboardEnabled));
    }
}

// Only endpoint 2 runs: 1 and 3 get new targets and the default names at their own positions.
TEST_F(FinisherTest, MissingEndpointsTakeTheirPositionsName)
{
    Configuration::set(Keys::ConfigurationTargets, QVariantList());
    // This uuid is not in the stored list. It counts as present because the host says that it
    // runs.
    Configuration::set(Keys::DashboardInternet2CTUuid, QStringLiteral("RUNNING-2"));
    // Both names differ from the defaults, which tells a name that was replaced from one that was
    // kept.
    Configuration::set(Keys::DashboardInternet1Name, QStringLiteral("Old One"));
    Configuration::set(Keys::DashboardInternet2Name, QStringLiteral("Kept Two"));
    FirstTimeSetupFinisher::Host host;
    host.monitoredTargetExists = [](const QString &uuid) { return uuid == QLatin1String("RUNNING-2"); };
    FirstTimeSetupChoices choices;
    const ConfigurationTargetList added = FirstTimeSetupFinisher::apply(choices, std::nullopt, host);
    // Five and not six: local interface, local network, provider, endpoint 1 and endpoint 3.
    ASSERT_EQ(types(added), DashboardTypes.mid(0, 5));
    const QStringList names = DefaultInternetEndpoints::names();
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(Configuration::getString(Keys::DashboardInternet1Name), names.at(0));
    // The running endpoint keeps its name, since name and target belong together.
    EXPECT_EQ(Configuration::getString(Keys::DashboardInternet2Name), QStringLiteral("Kept Two"));
    EXPECT_EQ(Configuration::getString(Keys::DashboardInternet3Name), names.at(2));
    EXPECT_EQ(Configuration::getString(Keys::DashboardInternet2CTUuid), QStringLiteral("RUNNING-2"));
    EXPECT_EQ(added.at(3)->stringValue(Keys::TargetDescription), QStringLiteral("ISP to ") + names.at(0));
    // The fifth added target is endpoint 3, so it takes the third default name. Handing out names
    // in the order of creation would give it the second.
    EXPECT_EQ(added.at(4)->stringValue(Keys::TargetDescription), QStringLiteral("ISP to ") + names.at(2));
    // The address has to follow the same position as the name, or the target would measure one
    // host under the name of another.
    EXPECT_EQ(added.at(4)->stringValue(Keys::ConnectionQualityMonitorAddress2), DefaultInternetEndpoints::hostNameFor(names.at(2)));
}
