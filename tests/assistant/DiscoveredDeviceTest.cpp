/*
 * Checks how a list of discovered devices grows by merging and what texts, icons and rates its
 * entries report. The merge steps run in order on a single list, so the kinds expected after a
 * step depend on the steps before it. The text cases instead compare independent entries, each
 * built by hand and not yet queried. The gateway test keeps hold of its device objects and changes
 * them after the merge, so an entry has to read its device when asked and not keep a copy of the
 * values.
 */
#include "CADiscoveredDevice.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "SnmpDiscoverableDevice.h"
#include "UpnpDeviceDescription.h"
#include "UpnpThroughput.h"
#include "VQUPnPDevice.h"

#include <gtest/gtest.h>

namespace {
// Passing another type leaves the SNMP host and community in place, so a merge step can show that
// the type alone keeps a target out of the list.
ConfigurationTargetRef storedSnmp(const QString &host, const QString &type = QStringLiteral("snmp"))
{
    ConfigurationTargetRef target = ConfigurationTarget::create();
    target->setValue(Keys::TargetType, type);
    target->setValue(Keys::SnmpHostname, host);
    target->setValue(Keys::SnmpCommunity, QStringLiteral("public"));
    return target;
}

// Reduces a list to its kind numbers in list order, so one comparison covers count, order and
// kind. In the expectations 2 and 3 are the manual entries, 0 is an SNMP device and 1 a gateway.
QList<qint64> kinds(const CADiscoveredDeviceList &list)
{
    QList<qint64> out;
    for (const CADiscoveredDeviceRef &entry : list)
        out << entry->deviceType();
    return out;
}
} // namespace

// The list merges: each step adds only what is missing, in order.
TEST(DiscoveredDevices, MergeTable)
{
    using D = CADiscoveredDevice;
    // One change to the shared list and the state it must leave behind. Moving or removing a step
    // changes what the later ones should expect.
    struct Step {
        const char *name;
        std::function<void(CADiscoveredDeviceList &)> apply;
        QList<qint64> expected;
        // Manual entries don't count as content: {2, 3} is still empty, and the first 0 makes the
        // list non-empty.
        bool empty;
    };
    // Stored targets point at an address nothing answers on (TEST-NET): their query only times out.
    const std::vector<Step> steps {
        {"manual options", [](auto &l) { D::addManualOptions(l); }, {2, 3}, true},
        {"manual options again", [](auto &l) { D::addManualOptions(l); }, {2, 3}, true},
        {"sweep find", [](auto &l) { D::addSnmpDevice(SnmpDiscoverableDevice::create(QStringLiteral("192.0.2.7")), l); },
         {2, 3, 0}, false},
        {"same address again",
         [](auto &l) { D::addSnmpDevice(SnmpDiscoverableDevice::create(QStringLiteral("192.0.2.7")), l); }, {2, 3, 0}, false},
        {"stored target of a listed host", [](auto &l) { D::addConfigurationTarget(*storedSnmp(QStringLiteral("192.0.2.7")), l); },
         {2, 3, 0}, false},
        {"stored target of another type",
         [](auto &l) { D::addConfigurationTarget(*storedSnmp(QStringLiteral("192.0.2.8"), QStringLiteral("upnp")), l); },
         {2, 3, 0}, false},
        {"stored target without host", [](auto &l) { D::addConfigurationTarget(*storedSnmp(QString()), l); }, {2, 3, 0}, false},
        {"stored target of a new host", [](auto &l) { D::addConfigurationTarget(*storedSnmp(QStringLiteral("192.0.2.9")), l); },
         {2, 3, 0, 0}, false},
        {"no gateways", [](auto &l) { D::mergeUpnpList(l, QList<std::shared_ptr<VQUPnPDevice>> {}); }, {2, 3, 0, 0}, false},
    };
    CADiscoveredDeviceList list;
    EXPECT_TRUE(D::isListEmpty(list));
    // The checks don't stop the loop, so one wrong merge also shows up as failures in the steps
    // after it.
    for (const Step &step : steps) {
        step.apply(list);
        EXPECT_EQ(kinds(list), step.expected) << step.name;
        EXPECT_EQ(D::isListEmpty(list), step.empty) << step.name;
    }
    EXPECT_TRUE(list.at(2)->wasDiscovered());
    EXPECT_FALSE(list.at(3)->wasDiscovered());
    EXPECT_TRUE(D::isEntryInList(list, D::ManualSnmpEntry));
    EXPECT_FALSE(D::isEntryInList(list, D::UpnpGateway));
}

// What the cell shows of each kind before any answer.
TEST(DiscoveredDevices, TextsTable)
{
    auto agent = SnmpDiscoverableDevice::create(QStringLiteral("192.0.2.7"));
    const CADiscoveredDeviceRef unqueried = CADiscoveredDevice::initWithSnmpDevice(agent);
    auto described = SnmpDiscoverableDevice::create(QStringLiteral("192.0.2.8"));
    // With a description set, it becomes the title and the address moves to the second line. The
    // host name appears in none of the expected texts.
    described->setTextDescription(QStringLiteral("Office switch"));
    described->setHostname(QStringLiteral("switch.lan"));
    const CADiscoveredDeviceRef named = CADiscoveredDevice::initWithSnmpDevice(described);
    const CADiscoveredDeviceRef manualSnmp = CADiscoveredDevice::initAsSnmpManualAddEntry();
    const CADiscoveredDeviceRef manualLocal = CADiscoveredDevice::initAsLocalInterfaceAddEntry();
    // 9 is none of the kinds 0 to 3 used in these tests. It goes through the constructor directly
    // to reach what each accessor returns for a kind it doesn't know.
    const CADiscoveredDeviceRef unknownKind = std::make_shared<CADiscoveredDevice>(9);

    // The optional columns tell "no value" from an empty string. The plain QString columns can't,
    // since a null and an empty QString compare equal.
    struct Row {
        CADiscoveredDeviceRef entry;
        std::optional<QString> primary;
        QString secondary;
        QString right;
        std::optional<QString> icon;
        std::optional<QString> status;
    };
    const std::vector<Row> rows {
        {unqueried, QStringLiteral("192.0.2.7"), QStringLiteral("(no description)"), QStringLiteral("0 interfaces"),
         QStringLiteral("icon_badge_snmp"), QStringLiteral("icon_red_bullet")},
        {named, QStringLiteral("Office switch"), QStringLiteral("192.0.2.8"), QStringLiteral("0 interfaces"),
         QStringLiteral("icon_badge_snmp"), QStringLiteral("icon_red_bullet")},
        {manualSnmp, QStringLiteral("Add Network Device"), QStringLiteral("Monitor an SNMP-capable device."), QString(),
         QStringLiteral("icon_add_snmp_device"), std::nullopt},
        {manualLocal, QStringLiteral("Add Local Interface"), QStringLiteral("Monitor a local network interface on this computer."),
         QString(), QStringLiteral("icon_add_local_interface"), std::nullopt},
        {unknownKind, std::nullopt, QString(), QStringLiteral("(unknown)"), std::nullopt, std::nullopt},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(r.entry->primaryText(), r.primary);
        EXPECT_EQ(r.entry->secondaryText(), r.secondary);
        EXPECT_EQ(r.entry->rightSideText(), r.right);
        EXPECT_EQ(r.entry->deviceTypeIcon(), r.icon);
        EXPECT_EQ(r.entry->statusIcon(), r.status);
    }
    // A known kind without figures gives a rate text that exists but is empty, while an unknown
    // kind gives none at all, so a caller has to test the result before using it.
    EXPECT_TRUE(unqueried->inRate()->isEmpty());
    EXPECT_TRUE(manualLocal->outRate()->isEmpty());
    EXPECT_FALSE(unknownKind->inRate());
    EXPECT_FALSE(unqueried->hasData());

    auto noName = SnmpDiscoverableDevice::create(QString());
    EXPECT_EQ(CADiscoveredDevice::initWithSnmpDevice(noName)->primaryText(), QStringLiteral("(unknown address)"));
}

namespace {
// Builds a gateway with no services or child devices. The udn is derived from the name, so two
// calls with "Router A" give distinct objects that share both name and udn.
std::shared_ptr<VQUPnPDevice> gateway(const QString &name)
{
    UpnpDeviceDescription::Identity identity;
    identity.udn = QStringLiteral("uuid:") + name;
    identity.friendlyName = name;
    auto description = std::make_shared<UpnpDeviceDescription>(
        identity, QUrl(QStringLiteral("http://127.0.0.1:1/rootDesc.xml")),
        QList<std::shared_ptr<UpnpServiceDescription>> {}, QList<std::shared_ptr<UpnpDeviceDescription>> {});
    auto device = std::make_shared<VQUPnPDevice>(description, nullptr);
    // The test feeds its readings through this object later, so it must be attached before
    // throughputData() is used.
    device->setThroughputData(std::make_shared<UpnpThroughput>());
    return device;
}
} // namespace

TEST(DiscoveredDevices, GatewaysMergeOnceAndShowTheirThroughput)
{
    const auto first = gateway(QStringLiteral("Router A"));
    const auto second = gateway(QStringLiteral("Router B"));
    CADiscoveredDeviceList list;
    CADiscoveredDevice::addManualOptions(list);
    CADiscoveredDevice::mergeUpnpList(list, {first});
    // The second merge brings the first gateway again: one entry is added, not two, and the
    // earlier one keeps its place.
    CADiscoveredDevice::mergeUpnpList(list, {first, second});
    EXPECT_EQ(kinds(list), (QList<qint64> {2, 3, 1, 1}));
    EXPECT_FALSE(CADiscoveredDevice::isListEmpty(list));
    // Another device object of the same name is another gateway.
    EXPECT_FALSE(CADiscoveredDevice::isUpnpDeviceInList(*gateway(QStringLiteral("Router A")), list));

    const CADiscoveredDeviceRef entry = list.at(2);
    EXPECT_EQ(entry->primaryText(), QStringLiteral("Router A"));
    EXPECT_EQ(entry->rightSideText(), QString());
    EXPECT_EQ(entry->deviceTypeIcon(), QStringLiteral("icon_badge_upnp"));
    // Set after the merge, yet the entry shows both values, joined by a comma. The second gateway
    // has no attributes and falls back to the placeholder.
    first->setDeviceAttribute(QStringLiteral("externalip"), QStringLiteral("198.51.100.4"));
    first->setDeviceAttribute(QStringLiteral("connectionstatus"), QStringLiteral("Connected"));
    EXPECT_EQ(entry->secondaryText(), QStringLiteral("198.51.100.4, Connected"));
    EXPECT_EQ(list.at(3)->secondaryText(), QStringLiteral("(no additional info available)"));

    // Bullets: nothing read yet, one direction, both, error.
    EXPECT_EQ(entry->statusIcon(), QStringLiteral("icon_yellow_bullet"));
    const quint64 second_ = 1000000000ull;
    first->throughputData()->addReading(5000, 0, 10 * second_);
    EXPECT_EQ(entry->statusIcon(), QStringLiteral("icon_yellow_bullet"));
    // One second after the first reading, in has gone from 5000 to 9000 and out from 0 to 3000.
    // Movement in both directions turns the bullet green.
    first->throughputData()->addReading(9000, 3000, 11 * second_);
    EXPECT_EQ(entry->statusIcon(), QStringLiteral("icon_green_bullet"));
    EXPECT_TRUE(entry->inRate()->string().endsWith(QStringLiteral("↓")));
    EXPECT_TRUE(entry->outRate()->string().endsWith(QStringLiteral("↑")));
    // The error outranks the traffic: the readings that gave green are still there, but the bullet
    // turns red.
    first->controlPointDevice()->setHasError(true);
    EXPECT_EQ(entry->statusIcon(), QStringLiteral("icon_red_bullet"));
}
