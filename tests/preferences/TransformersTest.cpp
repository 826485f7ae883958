/*
 * Tests the named converters that turn stored settings and records into the texts, images and
 * indices shown in the preferences. SetUp() registers the converters, and the helper t() then
 * looks one up by name and applies it to a QVariant, so most tests take the same path as a caller
 * who knows only the name. Some converters depend on their input alone, while others also read the
 * running targets or Configuration, so those tests set up a StubHost or a setting first. Column
 * functions are called directly where a field number has to be varied. An invalid QVariant as the
 * result means that there is nothing to show.
 */
#include "KTLatency.h"
#include "PreferenceTransformers.h"
#include "PreferencesFixture.h"
#include "ValueTransformerRegistry.h"

#include <gtest/gtest.h>

namespace {
// One table row: the converter's registered name, the value fed in and the value it must return.
struct MappingCase {
    const char *transformer;
    QVariant input;
    QVariant expected;
};

class TransformersTest : public PreferencesFixture
{
protected:
    // Registration has to come before the first call of t(), since an unregistered name gives an
    // invalid result instead of an error.
    void SetUp() override
    {
        PreferencesFixture::SetUp();
        PreferenceTransformers::registerAll();
    }
    static QVariant t(const char *name, const QVariant &v)
    {
        return ValueTransformerRegistry::transform(QString::fromLatin1(name), v);
    }
};

TEST_F(TransformersTest, EveryNamedConverterIsRegistered)
{
    const QStringList names{
        "NumberToFormattedStringValueTransformer", "ConfigurationTargetToStringTransformer",
        "ConfigurationTargetTypeToTabIndexTransformer", "SnmpVersionToTextTransformer", "SnmpVersionToImageTransformer",
        "NthNopDisabledValueTransformer", "ConnectionQualityDescriptionTransformer",
        "SpecificHostnameDisabledValueTransformer", "ConfigTargetUuidStatusToImageTransformer",
        "ConfigTarget64BitCounterToTextTransformer", "ConfigTargetLocalInterfaceNameTransformer",
        "ConfigTargetUuidErrorMessageTransformer", "ConfigTargetIsInternetGatewayTextTransformer",
        "ConfigTargetIsInternetGatewayBoolTransformer", "ThisComputerImageTransformer",
        "UsageTriggersTableThresholdTransformer", "UsageTriggersTableActionTransformer",
        "UsageTriggersTablePeriodTransformer", "UsageTriggersTableQuotaTypeTransformer",
        "UsageTriggersTableIconTransformer", "ConnectionQualityAlertsTableIconTransformer",
        "ConnectionQualityAlertsTableDescriptionTransformer",
        "ConnectionQualityAlertsTableDisplayActionIconTransformer",
        "ConnectionQualityAlertsTableEmailActionIconTransformer",
        "ConnectionQualityAlertsTableWebhookActionIconTransformer",
        "ConnectionQualityManualLatencyEnabledTransformer", "SnmpVersionToTabIndexTransformer"};
    for (const QString &name : names)
        EXPECT_TRUE(ValueTransformerRegistry::isRegistered(name)) << name.toStdString();
    // An unknown name is not fatal: the result is an invalid QVariant, which a caller can tell
    // apart from an empty text.
    EXPECT_FALSE(t("NoSuchTransformer", 1).isValid());
}

TEST_F(TransformersTest, ConstantMappings)
{
    // The fallbacks matter as much as the regular values. The version text accepts only the
    // numbers 0 to 2 here: 3, the string "2" and a missing value all give version 1, so a string
    // is not converted to a number. A whole double does count as its integer, as 2.0 shows for the
    // NTH-NOP converter. The size text divides by 1024: 1536 / 1024 = 1.5 KB.
    const QList<MappingCase> cases{
        {"SnmpVersionToTextTransformer", 0, QStringLiteral("SNMP Version 1")},
        {"SnmpVersionToTextTransformer", 1, QStringLiteral("SNMP Version 2c")},
        {"SnmpVersionToTextTransformer", 2, QStringLiteral("SNMP Version 3")},
        {"SnmpVersionToTextTransformer", 3, QStringLiteral("SNMP Version 1")},
        {"SnmpVersionToTextTransformer", QStringLiteral("2"), QStringLiteral("SNMP Version 1")},
        {"SnmpVersionToTextTransformer", QVariant(), QStringLiteral("SNMP Version 1")},
        {"SnmpVersionToImageTransformer", 7, QStringLiteral("icon_badge_snmp_large")},
        {"SnmpVersionToTabIndexTransformer", 2, 1},
        {"SnmpVersionToTabIndexTransformer", 1, 0},
        {"NthNopDisabledValueTransformer", 2, 1},
        {"NthNopDisabledValueTransformer", 2.0, 1},
        {"NthNopDisabledValueTransformer", 3, 0},
        {"SpecificHostnameDisabledValueTransformer", 3, 1},
        {"SpecificHostnameDisabledValueTransformer", 2, 0},
        {"ConnectionQualityManualLatencyEnabledTransformer", 7, 1},
        {"ConnectionQualityManualLatencyEnabledTransformer", 6, 0},
        {"ConfigurationTargetTypeToTabIndexTransformer", QStringLiteral("snmp"), 1},
        {"ConfigurationTargetTypeToTabIndexTransformer", QStringLiteral("upnp"), 1},
        {"ConfigurationTargetTypeToTabIndexTransformer", QStringLiteral("local"), 1},
        {"ConfigurationTargetTypeToTabIndexTransformer", QStringLiteral("connectionquality"), 2},
        {"ConfigurationTargetTypeToTabIndexTransformer", QStringLiteral("unknown-bandwidth"), 0},
        {"ConfigurationTargetTypeToTabIndexTransformer", QVariant(), 0},
        {"NumberToFormattedStringValueTransformer", 1536.0, QStringLiteral("1.5 KB")},
        {"NumberToFormattedStringValueTransformer", QVariantList{}, QStringLiteral("Unknown value")},
    };
    for (const MappingCase &c : cases)
        EXPECT_EQ(t(c.transformer, c.input), c.expected)
            << c.transformer << " with " << c.input.toString().toStdString();
    // A missing number stays missing, whereas a value of the wrong kind, such as the empty list
    // above, becomes "Unknown value".
    EXPECT_FALSE(t("NumberToFormattedStringValueTransformer", QVariant()).isValid());
}

TEST_F(TransformersTest, TargetRecordsBecomeTheirDisplayTexts)
{
    // Each record shows the first text it can offer: the first has a description, which wins over
    // its hostname, and the other two have none, so the friendly name or the hostname takes its
    // place.
    const QVariantList records{
        QVariantMap{{"TargetDescription", "Router"}, {"TargetType", "snmp"}, {"SnmpHostname", "10.0.0.1"}},
        QVariantMap{{"TargetType", "upnp"}, {"UpnpDeviceFriendlyName", "Gateway"}},
        QVariantMap{{"TargetType", "snmp"}, {"SnmpHostname", "10.0.0.2"}},
    };
    // A list goes in and a list of the same length and order comes out, held in one QVariant. A
    // value that holds no records gives a single text instead.
    EXPECT_EQ(t("ConfigurationTargetToStringTransformer", records),
              QVariant(QVariantList{QStringLiteral("Router"), QStringLiteral("Gateway"), QStringLiteral("10.0.0.2")}));
    EXPECT_EQ(t("ConfigurationTargetToStringTransformer", 5), QVariant(QStringLiteral("unknown")));
}

TEST_F(TransformersTest, LiveTargetsByUuid)
{
    StubHost host;
    // refs keeps the order of the stored records, so index 0 is U1 and index 1 is U2.
    const ConfigurationTargetList refs = storeTargets({record("U1", "snmp", "Router"), record("U2", "local", "Mac")});
    // The pointer is kept so that the test can change the stub's code and error later. The second
    // stub is reached through host.targets instead, where it is at index 1 because it was started
    // second.
    std::shared_ptr<StubTarget> router = host.run(refs.at(0));
    host.run(refs.at(1));

    // Unknown target.
    EXPECT_EQ(t("ConfigTargetUuidStatusToImageTransformer", "nope"), QVariant(QStringLiteral("icon_yellow_bullet")));
    // Each converter has its own answer for a uuid that no running target carries: a target that
    // is not found reads as still starting, a counter as a dash, and the gateway and quality texts
    // stay empty.
    EXPECT_EQ(t("ConfigTargetUuidErrorMessageTransformer", "nope"), QVariant(QStringLiteral("Starting ...")));
    EXPECT_EQ(t("ConfigTarget64BitCounterToTextTransformer", "nope"), QVariant(QStringLiteral("-")));
    EXPECT_EQ(t("ConfigTargetIsInternetGatewayTextTransformer", "nope"), QVariant(QString()));
    EXPECT_FALSE(t("ConfigTargetIsInternetGatewayBoolTransformer", "nope").toBool());
    // The input is a number and not a uuid, and it ends in the same text as a local target without
    // an interface name.
    EXPECT_EQ(t("ConfigTargetLocalInterfaceNameTransformer", 42), QVariant(QStringLiteral("(unknown interface)")));
    EXPECT_EQ(t("ConnectionQualityDescriptionTransformer", "nope"), QVariant(QString()));

    // Code 42 has no image of its own and gives the yellow bullet, the same as a target that is
    // not running. The target list differs here: its rows show grey for 42.
    const QList<QPair<quint64, QString>> statuses{{0, "icon_green_bullet"}, {2, "icon_green_bullet"},
                                                  {3, "icon_yellow_bullet"}, {4, "icon_yellow_bullet"},
                                                  {5, "icon_red_bullet"},    {6, "icon_grey_bullet"},
                                                  {7, "icon_grey_bullet"},   {42, "icon_yellow_bullet"}};
    for (const auto &s : statuses) {
        router->code = s.first;
        EXPECT_EQ(t("ConfigTargetUuidStatusToImageTransformer", "U1"), QVariant(s.second)) << s.first;
    }
    // The message comes from the running target itself, so a change to the stub is visible at the
    // next call without registering anything again.
    router->error = QStringLiteral("Timeout");
    EXPECT_EQ(t("ConfigTargetUuidErrorMessageTransformer", "U1"), QVariant(QStringLiteral("Timeout")));
    // A stub is not an SNMP kind: no counter reader.
    EXPECT_EQ(t("ConfigTarget64BitCounterToTextTransformer", "U1"), QVariant(QStringLiteral("-")));

    EXPECT_EQ(t("ConfigTargetIsInternetGatewayTextTransformer", "U1"), QVariant(QStringLiteral("No")));
    // The flag runs opposite to the text: it is 1 while the target is not the gateway and 0 once
    // it is. For an unknown uuid it is false as well, so 0 alone does not prove that a target is
    // the gateway.
    EXPECT_EQ(t("ConfigTargetIsInternetGatewayBoolTransformer", "U1"), QVariant(1));
    Configuration::set(QStringLiteral("InternetGatewayTargetUuid"), QStringLiteral("U1"));
    EXPECT_EQ(t("ConfigTargetIsInternetGatewayTextTransformer", "U1"), QVariant(QStringLiteral("Yes")));
    EXPECT_EQ(t("ConfigTargetIsInternetGatewayBoolTransformer", "U1"), QVariant(0));
    EXPECT_EQ(t("ConfigTargetIsInternetGatewayTextTransformer", "U2"), QVariant(QStringLiteral("No")));

    // A local target without an interface name, then with one the system does not know.
    EXPECT_EQ(t("ConfigTargetLocalInterfaceNameTransformer", "U2"), QVariant(QStringLiteral("(unknown interface)")));
    // The name is set on the running target's own configuration, and the converter picks it up
    // from there. An interface the system cannot describe is shown under its raw name.
    host.targets.at(1)->configuration()->setValue(QStringLiteral("LocalInterfaceName"), QStringLiteral("cvnone9"));
    EXPECT_EQ(t("ConfigTargetLocalInterfaceNameTransformer", "U2"), QVariant(QStringLiteral("cvnone9")));
}

TEST_F(TransformersTest, UsageTriggerColumns)
{
    struct Case {
        QVariantMap trigger;
        int field;
        QVariant expected;
    };
    // The numbers are indices into lists of texts: unit 0 reads as GB, action 1 as an email and
    // period 1 as off-peak.
    const QVariantMap email{{"UsageTriggerThresholdValue", 50}, {"UsageTriggerThresholdUnit", 0},
                            {"UsageTriggerAction", 1},          {"UsageTriggerEmailTo", "x@example.org"},
                            {"UsageTriggerPeriod", 1}};
    // There is no period in this record, and the expected "Peak" shows that a missing period
    // counts as index 0.
    const QVariantMap script{{"UsageTriggerThresholdValue", 80}, {"UsageTriggerThresholdUnit", 2},
                             {"UsageTriggerAction", 2}, {"UsageTriggerScriptFilename", "/usr/local/bin/alert"}};
    // Each index here lies outside its list, once above and once below, while the threshold itself
    // is valid. The value 5 is therefore still shown, only without a unit.
    const QVariantMap outOfRange{{"UsageTriggerThresholdValue", 5}, {"UsageTriggerThresholdUnit", 7},
                                 {"UsageTriggerAction", 9}, {"UsageTriggerPeriod", -1}};
    // An empty record behaves like action 0, a notification. An action out of range loses its text
    // but keeps the notification icon, so the two columns do not fall back in the same way.
    const QList<Case> cases{
        {email, 0, QStringLiteral(">50GB")},
        {email, 1, QStringLiteral("Off-Peak")},
        {email, 2, QStringLiteral("Send an email to x@example.org")},
        {email, 4, QStringLiteral("icon_email")},
        {script, 0, QStringLiteral(">80%")},
        {script, 1, QStringLiteral("Peak")},
        {script, 2, QStringLiteral("Run a script /usr/local/bin/alert")},
        {script, 4, QStringLiteral("icon_script")},
        {QVariantMap{}, 2, QStringLiteral("Display a notification")},
        {QVariantMap{}, 4, QStringLiteral("icon_notification")},
        // Indices outside their lists show nothing, never another entry.
        {outOfRange, 0, QStringLiteral(">5")},
        {outOfRange, 1, QString()},
        {outOfRange, 2, QString()},
        {outOfRange, 4, QStringLiteral("icon_notification")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PreferenceTransformers::usageTriggerColumn(c.field, c.trigger), c.expected)
            << c.field << " " << c.expected.toString().toStdString();
    // A field number without a column gives an invalid value, not an empty text.
    EXPECT_FALSE(PreferenceTransformers::usageTriggerColumn(5, email).isValid());
    // The quota column takes its value from this setting and not from the trigger: neither record
    // has a quota entry, and the result follows the setting from 0 to 1.
    Configuration::set(QStringLiteral("UsageMonitorQuotaType"), 0);
    EXPECT_EQ(t("UsageTriggersTableQuotaTypeTransformer", email), QVariant(0));
    Configuration::set(QStringLiteral("UsageMonitorQuotaType"), 1);
    EXPECT_EQ(t("UsageTriggersTableQuotaTypeTransformer", script), QVariant(1));
}

TEST_F(TransformersTest, AlertColumns)
{
    // The defaults of a new alert are the base of the cases below: unreachable for 1 minute, a
    // latency limit of 100 ms, and the display notification as an active action.
    QVariantMap fresh = Configuration::newCQAlert();
    EXPECT_EQ(fresh.value("ConnectionQualityAlertUuid").toString().size(), 36);
    struct Case {
        QVariantMap alert;
        const char *icon;
        const char *description;
    };
    // Builds a variant of the new alert. A valid value replaces the entry and an invalid one
    // removes the key, which lets a case describe a record that lacks a setting. Each call changes
    // its own copy, so fresh stays as it was.
    const auto with = [&](std::initializer_list<std::pair<const char *, QVariant>> changes) {
        QVariantMap a = fresh;
        for (const auto &c : changes) {
            if (c.second.isValid())
                a.insert(QString::fromLatin1(c.first), c.second);
            else
                a.remove(QString::fromLatin1(c.first));
        }
        return a;
    };
    // A time of 0 is still a time and is printed. A time that is not a number, such as "soon",
    // drops the duration from the text, and a missing latency limit shortens the text to "Exceed
    // latency".
    const QList<Case> cases{
        {fresh, "icon_connectioninterupted_24", "Target is unreachable for 1 minute(s)"},
        {with({{"ConnectionQualityAlertCondition", 2}}), "icon_connectionrestored_24", "Target becomes reachable again"},
        {with({{"ConnectionQualityAlertCondition", 3}, {"ConnectionQualityAlertConditionSlightCongestTime", 0}}),
         "icon_slightcongestion_24", "Slight congestion for 0 minute(s)"},
        {with({{"ConnectionQualityAlertCondition", 4}, {"ConnectionQualityAlertConditionHeavyCongestTime", 90}}),
         "icon_heavycongestion_24", "Heavy congestion for 90 minute(s)"},
        {with({{"ConnectionQualityAlertCondition", 5}}), "icon_slightcongestion_24", "Exceeds 100 ms latency for 1 minute(s)"},
        {with({{"ConnectionQualityAlertCondition", 5}, {"ConnectionQualityAlertConditionExceedLatency", QVariant()}}),
         "icon_slightcongestion_24", "Exceed latency"},
        {with({{"ConnectionQualityAlertCondition", 6}}), "icon_slightcongestion_24", "Normal congestion for 1 minute(s)"},
        {with({{"ConnectionQualityAlertConditionUnreachableTime", QStringLiteral("soon")}}), "icon_connectioninterupted_24",
         "Target is unreachable"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(t("ConnectionQualityAlertsTableIconTransformer", c.alert), QVariant(QString::fromLatin1(c.icon)));
        EXPECT_EQ(t("ConnectionQualityAlertsTableDescriptionTransformer", c.alert),
                  QVariant(QString::fromLatin1(c.description)));
    }
    EXPECT_EQ(t("ConnectionQualityAlertsTableDisplayActionIconTransformer", fresh),
              QVariant(QStringLiteral("icon_computerscreen_16")));
    EXPECT_FALSE(t("ConnectionQualityAlertsTableEmailActionIconTransformer", fresh).isValid());
    // Turns all three actions round compared with the new alert, so that each icon is seen to
    // follow its own flag.
    QVariantMap actions = with({{"ConnectionQualityAlertActionSendEmail", true},
                                {"ConnectionQualityAlertActionCallWebhook", true},
                                {"ConnectionQualityAlertActionDisplayNotification", false}});
    EXPECT_EQ(t("ConnectionQualityAlertsTableEmailActionIconTransformer", actions),
              QVariant(QStringLiteral("icon_emailatsymbol_16")));
    EXPECT_EQ(t("ConnectionQualityAlertsTableWebhookActionIconTransformer", actions), QVariant(QStringLiteral("icon_url_16")));
    EXPECT_FALSE(t("ConnectionQualityAlertsTableDisplayActionIconTransformer", actions).isValid());
    // No valid condition: every cell is empty, actions included.
    for (const QVariant &condition : {QVariant(0), QVariant(7), QVariant(2.5), QVariant()}) {
        // Starts from the record with active actions, so an empty action cell can only come from
        // the condition. Valid conditions are the whole numbers 1 to 6; 0 and 7 lie just outside,
        // and 2.5 is not rounded to 2.
        QVariantMap bad = actions;
        bad.insert("ConnectionQualityAlertCondition", condition);
        for (int field = 1; field <= 5; ++field)
            EXPECT_FALSE(PreferenceTransformers::alertColumn(field, bad).isValid()) << field;
    }
    EXPECT_FALSE(t("ConnectionQualityAlertsTableIconTransformer", QStringLiteral("not a record")).isValid());
}

TEST_F(TransformersTest, LatencyScaleChoices)
{
    const QVariantList choices = KTLatency().latencyScalingChoices();
    // Stops the test here on a wrong count, because the lookup at index 8 below needs the full
    // list.
    ASSERT_EQ(choices.size(), 11);
    EXPECT_EQ(choices.first().toMap().value("label").toString(), QStringLiteral("Automatic"));
    // The automatic choice is stored as 0, which no fixed scale can use.
    EXPECT_EQ(choices.first().toMap().value("value").toLongLong(), 0);
    const QVariantMap oneSecond = choices.at(8).toMap();
    EXPECT_EQ(oneSecond.value("label").toString(), QStringLiteral("Up to 1s"));
    EXPECT_EQ(oneSecond.value("value").toLongLong(), 10000000);
    // The choices end at five times the value of the one-second entry.
    EXPECT_EQ(choices.last().toMap().value("value").toLongLong(), 50000000);
    // A default-constructed KTLatency has no hops to offer.
    EXPECT_TRUE(KTLatency().nthHopChoices().isEmpty());
}
} // namespace
