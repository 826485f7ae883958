/*
 * Exercises how MonitoredTargetFactory turns configuration records into targets, and what a target
 * sets up when it is given its configuration. The factory picks a registered constructor by the
 * record's target type, fills in a missing UUID and hands the record to the new target, which then
 * wires up its totals, history, data series and usage triggers. Later tests give targets a new
 * configuration, reset them and look them up by UUID. Fake targets count the calls they receive,
 * and settings go through the static Configuration, so tests that change them write them back at
 * the end.
 */
#include "TargetFixture.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DispatchQueue.h"
#include "GraphDataArray.h"
#include "LogCapture.h"

#include <QRegularExpression>
#include <QUuid>

using Factory = MonitoredTargetFactory;

class FactoryTest : public TargetFixture
{
};

TEST_F(FactoryTest, PicksTheKindByExactTargetType)
{
    // The type must match exactly: other case, a trailing space, an empty string, a missing value
    // and a number all give no target.
    struct Case {
        QVariant type;
        bool builds;
    } cases[] = {
        {TargetKeys::TypeSnmp, true},  {TargetKeys::TypeUpnp, true}, {TargetKeys::TypeLocal, true},
        {TargetKeys::TypeConnectionQuality, true}, {QStringLiteral("SNMP"), false}, {QStringLiteral("Local"), false},
        {QStringLiteral("snmp "), false}, {QStringLiteral(""), false}, {QVariant(), false}, {QVariant(7), false},
    };
    for (const Case &c : cases) {
        LogCapture log;
        QVariantMap values{{TargetKeys::TargetEnabled, true}};
        // An invalid type stands for a record without the key, so nothing is inserted for it.
        if (c.type.isValid())
            values.insert(TargetKeys::TargetType, c.type);
        const auto config = ConfigurationTarget::create(values);
        const auto target = Factory::initialiseMonitoredTarget(config, &app, {});
        EXPECT_EQ(bool(target), c.builds) << c.type.toString().toStdString();
        EXPECT_TRUE(log.lines().isEmpty()) << "an unknown kind is skipped silently";
        if (target) {
            // Compares pointers: the target keeps the caller's record itself, not a copy. Other
            // tests rely on this when they edit the record through either side.
            EXPECT_EQ(target->configuration(), config);
            EXPECT_EQ(target->appController(), &app);
        }
    }
}

TEST_F(FactoryTest, KindTestsFollowTargetType)
{
    struct Case {
        QString type;
        // The bandwidth kinds are snmp, upnp and local; connection quality is the one kind outside
        // that group.
        bool bandwidth, quality, upnp, snmp, local;
    } cases[] = {
        {"snmp", true, false, false, true, false},
        {"upnp", true, false, true, false, false},
        {"local", true, false, false, false, true},
        {"connectionquality", false, true, false, false, false},
    };
    for (const Case &c : cases) {
        const auto t = make({{TargetKeys::TargetType, c.type}});
        ASSERT_TRUE(t);
        EXPECT_EQ(t->isBandwidthMonitorTarget(), c.bandwidth) << c.type.toStdString();
        EXPECT_EQ(t->isConnectionQualityTarget(), c.quality) << c.type.toStdString();
        EXPECT_EQ(t->isUpnp(), c.upnp);
        EXPECT_EQ(t->isSnmp(), c.snmp);
        EXPECT_EQ(t->isLocal(), c.local);
    }
    // A target whose type goes missing answers NO everywhere.
    const auto t = make({});
    // No setConfiguration() follows this edit, so the kind tests have to read the type from the
    // live record at the time of the call.
    t->configuration()->remove(TargetKeys::TargetType);
    EXPECT_FALSE(t->isBandwidthMonitorTarget() || t->isConnectionQualityTarget() || t->isUpnp() || t->isSnmp()
                 || t->isLocal());
}

TEST_F(FactoryTest, OnlyTheFourKindsCanBeRegistered)
{
    const auto construct = [] { return std::make_unique<FakeCounterTarget>(); };
    EXPECT_FALSE(Factory::registerKind(QStringLiteral("test"), construct));
    EXPECT_FALSE(Factory::registerKind(QStringLiteral("SNMP"), construct));
    // A known type is still refused when its constructor is null.
    EXPECT_FALSE(Factory::registerKind(TargetKeys::TypeSnmp, nullptr));
    EXPECT_TRUE(Factory::registerKind(TargetKeys::TypeSnmp, construct));
    // A known type whose library registered nothing gives no target.
    Factory::unregisterKind(TargetKeys::TypeUpnp);
    // The type is valid here, so the null result comes from the missing constructor and not from
    // the type check.
    EXPECT_FALSE(Factory::initialiseMonitoredTarget(
        ConfigurationTarget::create({{TargetKeys::TargetType, TargetKeys::TypeUpnp}}), &app, {}));
}

TEST_F(FactoryTest, MissingUuidIsGivenOneInTheCallersRecord)
{
    const auto config = ConfigurationTarget::create({{TargetKeys::TargetType, TargetKeys::TypeLocal}});
    // The target is dropped at once; the UUID read below must therefore have been written to the
    // caller's record.
    ASSERT_TRUE(Factory::initialiseMonitoredTarget(config, &app, {}));
    const QString uuid = config->stringValue(TargetKeys::TargetUuid);
    EXPECT_FALSE(QUuid::fromString(uuid).isNull()) << uuid.toStdString();
    // QUuid prints hex digits in lower case, so the factory has to convert them. Lookups by UUID
    // are case-sensitive, which makes the chosen case matter.
    EXPECT_EQ(uuid, uuid.toUpper());

    // An existing UUID is kept, even for a record of an unknown kind, and an
    // unknown kind still gets one (the record stays in the settings).
    const auto kept = ConfigurationTarget::create({{TargetKeys::TargetType, TargetKeys::TypeSnmp},
                                                   {TargetKeys::TargetUuid, QStringLiteral("abc")}});
    Factory::initialiseMonitoredTarget(kept, &app, {});
    EXPECT_EQ(kept->stringValue(TargetKeys::TargetUuid), QStringLiteral("abc"));
    const auto unknown = ConfigurationTarget::create({{TargetKeys::TargetType, QStringLiteral("other")}});
    EXPECT_FALSE(Factory::initialiseMonitoredTarget(unknown, &app, {}));
    EXPECT_TRUE(unknown->contains(TargetKeys::TargetUuid));
}

TEST_F(FactoryTest, EachTargetHasItsOwnLabelledSerialQueue)
{
    const auto a = make({});
    const auto b = make({});
    // The label ends in an upper-case UUID without the braces that QUuid adds by default.
    static const QRegularExpression label(
        QStringLiteral("^com\\.ostrel\\.Corvane\\.KTUpdateQueue-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(label.match(a->updateQueue().label()).hasMatch()) << a->updateQueue().label().toStdString();
    EXPECT_NE(a->updateQueue().label(), b->updateQueue().label());
    EXPECT_EQ(a->scaleFactor(), 1.0);

    QString seen;
    // sync() returns after the block has run, so seen is filled before it is compared.
    a->updateQueue().sync([&] { seen = DispatchQueue::currentLabel(); });
    EXPECT_EQ(seen, a->updateQueue().label());
}

TEST_F(FactoryTest, ListSkipsUnknownKindsAndQualityTargetsSeeEarlierOnes)
{
    const ConfigurationTargetList configs{
        ConfigurationTarget::create({{TargetKeys::TargetType, TargetKeys::TypeConnectionQuality}}),
        ConfigurationTarget::create({{TargetKeys::TargetType, TargetKeys::TypeSnmp}}),
        ConfigurationTarget::create({{TargetKeys::TargetType, QStringLiteral("bogus")}}),
        ConfigurationTarget::create({{TargetKeys::TargetType, TargetKeys::TypeLocal}}),
        ConfigurationTarget::create({{TargetKeys::TargetType, TargetKeys::TypeConnectionQuality}}),
    };
    const auto targets = Factory::initialiseMonitoredTargets(configs, &app);
    // Five records with one unknown type leave four targets. Fatal, because the checks below index
    // up to 3.
    ASSERT_EQ(targets.size(), 4);
    EXPECT_EQ(targets[0]->configuration(), configs[0]);
    EXPECT_EQ(targets[1]->configuration(), configs[1]);
    // From here on the positions shift by one: configs[2] was skipped, so targets[2] belongs to
    // configs[3].
    EXPECT_EQ(targets[2]->configuration(), configs[3]);
    EXPECT_EQ(targets[3]->configuration(), configs[4]);

    const auto first = std::static_pointer_cast<FakeCounterTarget>(targets[0]);
    // Tells an empty list that was handed over apart from no call at all; the first quality target
    // has nothing before it but is still told so.
    EXPECT_TRUE(first->earlierWasSet);
    EXPECT_TRUE(first->earlier.isEmpty());
    const auto last = std::static_pointer_cast<FakeCounterTarget>(targets[3]);
    // The last quality target sees every target built before it, including the other quality
    // target, but no gap for the skipped record.
    ASSERT_EQ(last->earlier.size(), 3);
    EXPECT_EQ(last->earlier[1], targets[1]);
    EXPECT_FALSE(std::static_pointer_cast<FakeCounterTarget>(targets[1])->earlierWasSet);
}

TEST_F(FactoryTest, SettingTheConfigurationWiresTotalsHistoryAndSeries)
{
    const auto config = ConfigurationTarget::create({
        {TargetKeys::TargetType, TargetKeys::TypeSnmp},
        {TargetKeys::TargetUuid, QStringLiteral("U-1")},
        {TargetKeys::GraphHistoryLength, QVariantMap{{"label", "10 minutes"}, {"value", 10}}},
    });
    // Stored before the target is built, because the target picks up its automatic maximum while
    // it is being configured. The U-1 UUID links the two.
    app.metadata.set(TargetKeys::MD_InboundBandwidthAutoMax, 5000.0, config, false);
    const auto target = std::static_pointer_cast<FakeCounterTarget>(Factory::initialiseMonitoredTarget(config, &app, {}));
    ASSERT_TRUE(target);
    // The window comes from the "value" part of the label and value map, here 10, and applies to
    // both series.
    EXPECT_EQ(target->inDataArray()->maxTimespan(), 10.0);
    EXPECT_EQ(target->outDataArray()->maxTimespan(), 10.0);
    EXPECT_EQ(target->inboundBandwidthAutoMax(), std::optional<double>(5000.0));
    // Nothing was stored for outbound, which must read as no value and not as 0.
    EXPECT_FALSE(target->outboundBandwidthAutoMax());
    ASSERT_TRUE(totalsOf(*target));
    EXPECT_FALSE(target->usageTriggers()) << "not the usage-monitor target";
    EXPECT_EQ(target->configureCalls, 1);

    // Every setting makes new totals; the history store (with its running
    // bucket) and the series stay.
    const auto totals = target->totals();
    const auto history = target->history();
    const auto inbound = target->inDataArray();
    config->remove(TargetKeys::GraphHistoryLength);
    // The same record is set again after an edit; setting it is what makes the target apply the
    // missing window.
    target->setConfiguration(config);
    EXPECT_NE(target->totals(), totals);
    EXPECT_EQ(target->history(), history);
    EXPECT_EQ(target->inDataArray(), inbound);
    EXPECT_EQ(target->inDataArray()->maxTimespan(), 0.0) << "a missing window is 0";
    EXPECT_EQ(target->configureCalls, 2);
}

TEST_F(FactoryTest, UsageMonitorTargetGetsUsageTriggers)
{
    // Both settings have to be in place before the targets are made, since triggers are decided
    // while a target is configured.
    Configuration::set(Keys::UsageMonitorEnabled, true);
    Configuration::set(Keys::InternetGatewayTargetUuid, QStringLiteral("GW"));
    const auto gateway = make({{TargetKeys::TargetUuid, QStringLiteral("GW")}});
    const auto other = make({{TargetKeys::TargetUuid, QStringLiteral("OTHER")}});
    EXPECT_TRUE(gateway->usageTriggers());
    EXPECT_FALSE(other->usageTriggers());
    Configuration::set(Keys::UsageMonitorEnabled, false);
    // Setting the unchanged record again makes the target look at the switched-off setting and
    // drop its triggers.
    gateway->setConfiguration(gateway->configuration());
    EXPECT_FALSE(gateway->usageTriggers());
    Configuration::set(Keys::UsageMonitorEnabled, QVariant());
    Configuration::set(Keys::InternetGatewayTargetUuid, QVariant());
}

TEST_F(FactoryTest, QualityTargetsHaveNoTotalsAndMayForgetTheirMinimum)
{
    const auto quality = make({{TargetKeys::TargetType, TargetKeys::TypeConnectionQuality},
                               {TargetKeys::MinimumLatencyResetOnStartup, true}});
    // Without totals there is no automatic maximum either, while the history store is still made.
    EXPECT_FALSE(quality->totals());
    EXPECT_FALSE(quality->inboundBandwidthAutoMax());
    // The reset is asked for once, during creation, and only when the record has the flag; the
    // plain target below gets none.
    EXPECT_EQ(quality->resetMinimumLatencyCalls, 1);
    EXPECT_TRUE(historyOf(*quality));

    const auto plain = make({{TargetKeys::TargetType, TargetKeys::TypeConnectionQuality}});
    EXPECT_EQ(plain->resetMinimumLatencyCalls, 0);
}

TEST_F(FactoryTest, RefreshRewiresEveryTargetInPlace)
{
    const ConfigurationTargetList first{ConfigurationTarget::create({{TargetKeys::TargetType, TargetKeys::TypeSnmp}}),
                                        ConfigurationTarget::create({{TargetKeys::TargetType, TargetKeys::TypeLocal}})};
    const auto targets = Factory::initialiseMonitoredTargets(first, &app);
    // The copies have equal contents but other addresses, so the pointer comparison below proves
    // that the new records were taken. Records and targets are paired by position.
    const ConfigurationTargetList second{first[0]->copy(), first[1]->copy()};
    Factory::refreshMonitoredTargetsConfiguration(targets, second);
    for (int i = 0; i < 2; ++i) {
        const auto t = std::static_pointer_cast<FakeCounterTarget>(targets[i]);
        EXPECT_EQ(t->configuration(), second[i]);
        EXPECT_EQ(t->destroyCalls, 1);
        // One call from creation and one from the refresh. The targets are kept and each is torn
        // down once in between.
        EXPECT_EQ(t->configureCalls, 2);
    }
}

TEST_F(FactoryTest, ResetForgetsCountersAndResetsHistoryAndPollers)
{
    const auto t = make({});
    // Each script call sets the counters that the following poll reads, so the two must stay in
    // this order.
    t->scriptBytes(1000, 1000);
    pollAt(*t, 1000);
    t->scriptBytes(2000, 2000);
    pollAt(*t, 2000);
    t->scriptBytes(2500, 2500);
    pollAt(*t, 2500);
    // Three polls leave one sample, so two of them store nothing. Resetting must keep this sample
    // and forget just the counter baseline.
    ASSERT_EQ(t->inDataArray()->data().size(), 1u);
    t->reset();
    EXPECT_EQ(t->inDataArray()->previousValue(), 0);
    EXPECT_EQ(historyOf(*t)->resets, 1);
    EXPECT_EQ(t->resetSnmpCalls, 1);
    // The next poll only primes again; the poll time was kept.
    t->scriptBytes(3000, 3000);
    pollAt(*t, 3000);
    EXPECT_EQ(t->inDataArray()->data().size(), 1u);
    // pollAt() takes milliseconds: 3000 ms is 3000000000 ns.
    EXPECT_EQ(t->previousUpdateAbsoluteTimeNano(), 3000000000ull);
}

TEST_F(FactoryTest, LookupsReturnTheFirstMatchingTarget)
{
    const auto a = make({{TargetKeys::TargetUuid, QStringLiteral("SAME")}});
    const auto b = make({{TargetKeys::TargetUuid, QStringLiteral("SAME")}});
    const auto c = make({{TargetKeys::TargetUuid, QStringLiteral("LOCAL")}});
    // The order of this list decides between a and b, which share a UUID on purpose: a comes first
    // and must win.
    app.targets = {a, b, c};
    EXPECT_EQ(MonitoredTarget::getMonitoredTargetForUuid(QStringLiteral("SAME")), a);
    EXPECT_EQ(MonitoredTarget::getMonitoredTargetForUuid(QStringLiteral("LOCAL")), c);
    // Matching is case-sensitive, and the empty UUID below finds nothing.
    EXPECT_FALSE(MonitoredTarget::getMonitoredTargetForUuid(QStringLiteral("same")));
    EXPECT_FALSE(MonitoredTarget::getMonitoredTargetForUuid(QString()));

    // No gateway UUID has been set yet, so there is no target to return.
    EXPECT_FALSE(MonitoredTarget::getInternetGateway());
    Configuration::set(Keys::InternetGatewayTargetUuid, QStringLiteral("SAME"));
    Configuration::set(Keys::DashboardLocalInterfaceCTUuid, QStringLiteral("LOCAL"));
    EXPECT_EQ(MonitoredTarget::getInternetGateway(), a);
    EXPECT_EQ(MonitoredTarget::getMacLocalInterface(), c);
    // Settings are not tied to this test's objects, so both keys are written back as invalid
    // values.
    Configuration::set(Keys::InternetGatewayTargetUuid, QVariant());
    Configuration::set(Keys::DashboardLocalInterfaceCTUuid, QVariant());
}
