/*
 * Pins down what a MonitoredTarget says about its own state: status code and lamp, visibility,
 * number format, network address and the texts it reads from its configuration. One test asks a
 * subclass that overrides nothing; the others that need a target take it from the fixture's
 * make(), which turns a map of settings into one. Two kinds of input steer such a target: values
 * in its configuration, and plain members such as unreachable that a test sets afterwards.
 * GraphUnits is a global setting outside the target, so the test that changes it puts it back.
 */
#include "TargetFixture.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"

// The base class's answers, for a target whose kind has not replaced them.
class BareTarget : public MonitoredTarget
{
};

class StatusTest : public TargetFixture
{
};

TEST_F(StatusTest, BaseAnswersDescribeATargetWithoutAKind)
{
    const auto t = MonitoredTarget::adopt(std::make_unique<BareTarget>());
    EXPECT_FALSE(t->isReady());
    EXPECT_TRUE(t->isInitialising());
    EXPECT_TRUE(t->hasError());
    EXPECT_TRUE(t->isUnreachable());
    EXPECT_EQ(t->status(), 3u);
    EXPECT_EQ(t->errorMessage(), QStringLiteral("Unknown status"));
    EXPECT_TRUE(t->description().isNull());
    EXPECT_TRUE(t->detailedDescription().isNull());
    EXPECT_TRUE(t->detailedDescriptionPrefix().isNull());
    EXPECT_EQ(t->minimumLatencyMicroseconds(), 0);
    EXPECT_EQ(t->maximumLatencyMicroseconds(), 0);
    EXPECT_FALSE(t->isEnabled());
    EXPECT_FALSE(t->isVisible());
    EXPECT_EQ(t->viewMode(), 0);
    EXPECT_EQ(t->snmpHostname(), QStringLiteral(""));
    // QString treats null and empty as equal, so the comparison above cannot tell them apart; this
    // one demands an empty string that is not null, unlike the three null texts before it.
    EXPECT_FALSE(t->snmpHostname().isNull());
    EXPECT_TRUE(t->dataArrays().isEmpty());
    EXPECT_FALSE(t->inDataArray());
    EXPECT_FALSE(t->connectionQualityDataArray());
}

TEST(StatusCodes, LampTable)
{
    using Lamp = MonitoredTarget::StatusLamp;
    // Indexed by status code, so position is meaning: code 3 gives Yellow, code 5 gives Red, and
    // the two codes named below, 6 and 7, both give Grey.
    const Lamp lamps[] = {Lamp::Green, Lamp::Green,  Lamp::Green, Lamp::Yellow,
                          Lamp::Yellow, Lamp::Red, Lamp::Grey,  Lamp::Grey};
    for (quint64 code = 0; code < 8; ++code)
        EXPECT_EQ(MonitoredTarget::statusLamp(code), lamps[code]) << code;
    EXPECT_EQ(MonitoredTarget::StatusDisabled, 7u);
    EXPECT_EQ(MonitoredTarget::StatusUnreachable, 6u);
}

TEST_F(StatusTest, VisibilityRule)
{
    // A target shows only when enabled, past initialising and not hidden outright. Being
    // unreachable hides it only together with hideIfUnreachable, as the first and fifth rows show.
    struct Case {
        bool enabled, initialising, hideIfUnreachable, unreachable, hideAlways;
        bool visible;
    } cases[] = {
        {true, false, false, true, false, true},   // unreachable but not hidden for it
        {true, false, false, false, false, true},
        {false, false, false, false, false, false},
        {true, true, false, false, false, false},  // initialising is never visible
        {true, false, true, true, false, false},
        {true, false, true, false, false, true},
        {true, false, false, false, true, false},
    };
    for (const Case &c : cases) {
        const auto t = make({{TargetKeys::TargetEnabled, c.enabled},
                             {TargetKeys::HideIfUnreachable, c.hideIfUnreachable},
                             {TargetKeys::HideAlways, c.hideAlways}});
        t->initialising = c.initialising;
        t->unreachable = c.unreachable;
        EXPECT_EQ(t->isVisible(), c.visible) << c.enabled << c.initialising << c.hideIfUnreachable << c.unreachable
                                             << c.hideAlways;
    }
}

TEST_F(StatusTest, NumberFormatFollowsGraphUnits)
{
    struct Case {
        QVariant units;
        qint64 format;
    } cases[] = {{QVariant(), 8}, {0, 8}, {1, 10}, {2, 8}, {3, 10}, {4, 8}};
    // Units 1 and 3 give format 10, while unset, 0, 2 and 4 give 8; the connection quality target
    // answers 1 throughout.
    const auto bandwidth = make({});
    const auto quality = make({{TargetKeys::TargetType, TargetKeys::TypeConnectionQuality}});
    for (const Case &c : cases) {
        Configuration::set(Keys::GraphUnits, c.units);
        EXPECT_EQ(bandwidth->numberFormat(), c.format) << c.units.toString().toStdString();
        EXPECT_EQ(quality->numberFormat(), 1);
    }
    Configuration::set(Keys::GraphUnits, QVariant());
}

TEST_F(StatusTest, NetworkAddressPerKind)
{
    struct Case {
        QString type;
        QVariantMap values;
        // No address and an empty address are different answers: SNMP without a hostname key gives
        // nullopt, with an empty hostname it gives an empty string.
        std::optional<QString> address;
    } cases[] = {
        {"upnp", {{TargetKeys::UpnpDeviceXmlLocation, "http://192.168.1.1:5000/rootDesc.xml"}}, "192.168.1.1"},
        {"upnp", {{TargetKeys::UpnpDeviceXmlLocation, "http://[fe80::1]:49152/desc.xml"}}, "fe80::1"},
        {"upnp", {}, std::nullopt},
        {"upnp", {{TargetKeys::UpnpDeviceXmlLocation, "not a url"}}, std::nullopt},
        {"snmp", {{TargetKeys::SnmpHostname, "router.lan"}}, "router.lan"},
        {"snmp", {{TargetKeys::SnmpHostname, ""}}, ""},
        {"snmp", {}, std::nullopt},
        {"local", {{TargetKeys::SnmpHostname, "ignored"}}, ""},
        {"connectionquality", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        QVariantMap values = c.values;
        values.insert(TargetKeys::TargetType, c.type);
        const auto t = make(values);
        EXPECT_EQ(t->targetNetworkAddress(), c.address) << c.type.toStdString() << " " << values.value(TargetKeys::UpnpDeviceXmlLocation).toString().toStdString();
    }
}

TEST_F(StatusTest, ConfigurationDerivedTexts)
{
    const auto t = make({{TargetKeys::SnmpHostname, "10.0.0.1"}, {TargetKeys::ViewMode, 1}});
    EXPECT_EQ(t->snmpHostname(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(t->viewMode(), 1);
    EXPECT_TRUE(t->isEnabled());
    // A missing key counts as disabled, and the running target notices the removal at once.
    t->configuration()->remove(TargetKeys::TargetEnabled);
    EXPECT_FALSE(t->isEnabled());
}
