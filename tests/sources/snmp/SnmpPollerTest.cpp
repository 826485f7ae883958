#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "LogCapture.h"
#include "MonotonicClock.h"
#include "SnmpAgentFixture.h"
#include "SnmpIfEnumerator.h"
#include "SnmpIfMeter.h"
#include "SnmpIfOctetWalk.h"
#include "SnmpLibrary.h"
#include "SnmpPlainInterfaceRow.h"
#include "SnmpSysInfo.h"

#include <QDir>
#include <QThread>
#include <gtest/gtest.h>

class SnmpPollerTest : public SnmpAgentFixture
{
protected:
    void SetUp() override
    {
        SnmpAgentFixture::SetUp();
        // Traffic on the loopback so that its counters are above zero.
        Snmp warmUp;
        configureCommunity(warmUp, Snmp::V2c);
        for (int i = 0; i < 5; ++i)
            warmUp.get({QStringLiteral("SNMPv2-MIB::sysUpTime.0")}, false);
    }
};

TEST_F(SnmpPollerTest, MeterUsesHighCapacityCountersOverV2cAndV3)
{
    for (int version : {1, 2}) {
        SnmpIfMeter meter;
        if (version == 1)
            configureCommunity(meter, Snmp::V2c);
        else
            configureV3(meter, 2, 1, 1, QStringLiteral("shauser"), QStringLiteral("shapassword1"),
                        QStringLiteral("aespassword1"));
        meter.setInterfaceIndex(QStringLiteral("1"));
        ASSERT_TRUE(meter.initialseSnmpSession());
        const qint64 requests = countGetRequests([&] { meter.get(); });
        // A v3 session's first request, which learns the agent's engine, is
        // asked again with the session's own keys.
        EXPECT_EQ(requests, version == 2 ? 3 : 2) << version;
        EXPECT_TRUE(meter.haveQueriedMetadata());
        EXPECT_TRUE(meter.supportsHighCapacityCounters()) << version;
        EXPECT_FALSE(meter.hasError()) << qPrintable(meter.errorMessage().value_or(QString()));
        ASSERT_TRUE(meter.inOctets().has_value());
        EXPECT_GT(meter.inOctets()->toLongLong(), 0);
        EXPECT_GT(meter.outUcastPackets()->toLongLong(), 0);
        EXPECT_EQ(meter.adminStatus(), QStringLiteral("up(1)"));
        EXPECT_EQ(meter.operStatus(), QStringLiteral("up(1)"));
        EXPECT_EQ(countGetRequests([&] { meter.get(); }), 1);
    }
}

TEST_F(SnmpPollerTest, MeterReads32BitCountersOverV1)
{
    SnmpIfMeter meter;
    configureCommunity(meter, Snmp::V1);
    meter.setInterfaceIndex(QStringLiteral("1"));
    meter.get();
    EXPECT_TRUE(meter.haveQueriedMetadata());
    EXPECT_FALSE(meter.supportsHighCapacityCounters());
    EXPECT_FALSE(meter.highCapacityProbeFailed());
    EXPECT_FALSE(meter.hasError());
    ASSERT_TRUE(meter.inOctets().has_value());
    EXPECT_GT(meter.inOctets()->toLongLong(), 0);
    EXPECT_GT(meter.inUcastPackets()->toLongLong(), 0);
}

TEST_F(SnmpPollerTest, MeterReadingIsSplitByTheBatchSize)
{
    SnmpIfMeter meter;
    configureCommunity(meter, Snmp::V2c);
    meter.setInterfaceIndex(QStringLiteral("1"));
    meter.get();
    Configuration::set(Keys::SnmpMaxOidsPerQuery, qint64(4));
    EXPECT_EQ(countGetRequests([&] { meter.get(); }), 2);
    EXPECT_FALSE(meter.hasError());
}

TEST_F(SnmpPollerTest, FailedProbeIsRetriedAfterARefreshAndFailedReadingClearsCounters)
{
    SnmpIfMeter meter;
    configureCommunity(meter, Snmp::V2c);
    meter.setInterfaceIndex(QStringLiteral("1"));
    meter.get();
    ASSERT_TRUE(meter.inOctets().has_value());

    SnmpIfMeter unreachable;
    unreachable.initWithSnmpVersion(Snmp::V2c, QStringLiteral("127.0.0.1:%1").arg(SnmpTestAgent::freeUdpPort()),
                                    QStringLiteral("public"), 0, 0, 0, {}, {}, {}, 0.1f);
    unreachable.setInterfaceIndex(QStringLiteral("1"));
    unreachable.get();
    EXPECT_TRUE(unreachable.haveQueriedMetadata());
    EXPECT_FALSE(unreachable.supportsHighCapacityCounters());
    EXPECT_TRUE(unreachable.highCapacityProbeFailed());
    EXPECT_EQ(unreachable.statusText(), QStringLiteral("No response"));
    EXPECT_FALSE(unreachable.inOctets().has_value());
    EXPECT_FALSE(unreachable.outUcastPackets().has_value());

    // The agent is back (here: the poller points at it) and the device
    // information refresh succeeded: the next reading probes again.
    configureCommunity(unreachable, Snmp::V2c);
    unreachable.initialseSnmpSession();
    unreachable.retryHighCapacityProbeIfFailed();
    EXPECT_EQ(countGetRequests([&] { unreachable.get(); }), 2);
    EXPECT_TRUE(unreachable.supportsHighCapacityCounters());
    EXPECT_FALSE(unreachable.highCapacityProbeFailed());
    // A decided poller is not probed again.
    unreachable.retryHighCapacityProbeIfFailed();
    EXPECT_EQ(countGetRequests([&] { unreachable.get(); }), 1);
}

TEST(SnmpIfMeterDecision, AllFourCountersMustBeAboveZero)
{
    auto record = [](const char *name, const char *value) {
        return Snmp::Record{{QStringLiteral("oidName"), QString::fromUtf8(name)},
                            {QStringLiteral("oidValue"), QString::fromUtf8(value)}};
    };
    const Snmp::Records all = {record("IF-MIB::ifHCInOctets", "10"), record("IF-MIB::ifHCOutOctets", "20"),
                               record("IF-MIB::ifHCInUcastPkts", "3"), record("IF-MIB::ifHCOutUcastPkts", "4"),
                               record("IF-MIB::ifMtu", "1500")};
    SnmpIfMeter meter;
    EXPECT_TRUE(meter.doesResponseContain64BitCounters(all));
    EXPECT_EQ(meter.inOctets(), QStringLiteral("10"));
    Snmp::Records zero = all;
    zero[2] = record("IF-MIB::ifHCInUcastPkts", "0");
    EXPECT_FALSE(meter.doesResponseContain64BitCounters(zero));
    Snmp::Records exception = all;
    exception[1] = record("IF-MIB::ifHCOutOctets", "");
    EXPECT_FALSE(meter.doesResponseContain64BitCounters(exception));
    EXPECT_FALSE(meter.doesResponseContain64BitCounters(all.mid(0, 3)));

    meter.processResultDictionary({record("IF-MIB::ifAdminStatus", "up(1)"), record("IF-MIB::ifOperStatus", "down(2)"),
                                   record("IF-MIB::ifInOctets", "5")});
    EXPECT_TRUE(meter.isInterfaceDown());
    EXPECT_EQ(meter.inOctets(), QStringLiteral("5"));
    EXPECT_EQ(meter.outOctets(), QStringLiteral("20"));
}

TEST_F(SnmpPollerTest, SysInfoQueriesTheSystemGroupAndAnInterface)
{
    SnmpSysInfo probe;
    EXPECT_EQ(probe.sysDesc(), QStringLiteral(""));
    configureCommunity(probe, Snmp::V1);
    probe.setInterfaceIndex(-1);
    std::optional<bool> result;
    EXPECT_EQ(countGetRequests([&] { result = probe.query(); }), 1);
    EXPECT_TRUE(*result);
    EXPECT_EQ(probe.statusText(), QStringLiteral("Good response received"));
    EXPECT_FALSE(probe.sysDesc().value_or(QString()).isEmpty());
    EXPECT_EQ(probe.sysLocation(), QStringLiteral("Test bench"));
    EXPECT_GE(probe.interfaceCount(), 1u);
    EXPECT_FALSE(probe.interfaceName().has_value());

    for (quint64 version : {quint64(Snmp::V1), quint64(Snmp::V2c)}) {
        probe.setSnmpVersion(version);
        probe.setInterfaceIndex(1);
        probe.initialseSnmpSession();
        EXPECT_TRUE(probe.query());
        EXPECT_EQ(probe.interfaceName(), QStringLiteral("lo"));
        EXPECT_EQ(probe.statusText(), QStringLiteral("Good response received"));
        EXPECT_FALSE(probe.isInterfaceDown());
    }

    // An interface that does not exist answers no counters.
    probe.setInterfaceIndex(4242);
    EXPECT_TRUE(probe.query());
    EXPECT_EQ(probe.statusText(), QStringLiteral("Interface appears inactive"));
    EXPECT_EQ(probe.status(), 4u);

    SnmpSysInfo silent;
    EXPECT_FALSE(silent.queryWithHostname(QStringLiteral("127.0.0.1:%1").arg(SnmpTestAgent::freeUdpPort()),
                                          QStringLiteral("public"), -1, 0, 2, {}, {}, 0.1f));
    EXPECT_EQ(silent.statusText(), QStringLiteral("No response"));
    EXPECT_FALSE(silent.sysDesc().has_value());
}

TEST_F(SnmpPollerTest, InterfaceListWithAddressesAndLiveRates)
{
    auto configuration = ConfigurationTarget::create({{QStringLiteral("SnmpVersion"), 1},
                                                      {QStringLiteral("SnmpHostname"), host()},
                                                      {QStringLiteral("SnmpCommunity"), QStringLiteral("public")},
                                                      {QStringLiteral("SnmpTimeout"), 0.5}});
    SnmpSysInfo probe;
    probe.initWithConfigurationTarget(*configuration);
    QObject owner;
    const SnmpSysInfo::Rows rows = probe.getInterfacesListWithConfigurationTarget(*configuration, &owner);
    SnmpIfEnumerator enumerator;
    enumerator.initWithConfigurationTarget(*configuration);
    enumerator.enumerate();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.size(), enumerator.snmpIfs().size());
    auto lo = std::dynamic_pointer_cast<SnmpPlainInterfaceRow>(rows.first());
    ASSERT_TRUE(lo);
    EXPECT_EQ(lo->ifIndex(), QStringLiteral("1"));
    EXPECT_EQ(lo->ipAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(lo->viewController(), &owner);
    const QVariantMap attributes = lo->attributes();
    EXPECT_EQ(attributes.value(QStringLiteral("IF-MIB::ifDescr")).toString(), QStringLiteral("lo"));
    EXPECT_EQ(attributes.value(QStringLiteral("IF-MIB::ifType")).toString(), QStringLiteral("softwareLoopback(24)"));
    EXPECT_EQ(attributes.value(QStringLiteral("IF-MIB::ifOperStatus")).toString(), QStringLiteral("up(1)"));
    EXPECT_EQ(attributes.size(), 11);

    // First refresh primes, second gives rates and totals.
    probe.refreshInterfacesXferSpeeds({lo});
    EXPECT_FALSE(lo->inBytesSec().has_value());
    EXPECT_FALSE(lo->totalBytesIn().has_value());
    EXPECT_EQ(lo->miniGraphSamples().size(), 1);
    EXPECT_EQ(lo->hcCounters(), QStringLiteral("Yes"));
    EXPECT_EQ(lo->snmpVersion(), 1u);
    // The agent refreshes its interface counters once a second.
    QThread::msleep(1200);
    probe.refreshInterfacesXferSpeeds({lo});
    ASSERT_TRUE(lo->inBytesSec().has_value());
    EXPECT_GT(*lo->inBytesSec(), 0);
    EXPECT_GT(*lo->totalBytesIn(), 0u);

    // A pause of 6 seconds or more restarts the rate computation.
    lo->setPreviousAbsTime(MonotonicClock::nowNanoseconds() - 10'000'000'000ULL);
    const quint64 total = *lo->totalBytesIn();
    probe.refreshInterfacesXferSpeeds({lo});
    EXPECT_EQ(lo->previousInOctets(), 0u);
    EXPECT_EQ(lo->totalBytesIn(), total);
    probe.refreshInterfacesXferSpeeds({lo});
    EXPECT_EQ(lo->totalBytesIn(), total);
    EXPECT_GT(lo->previousInOctets().value_or(0), 0u);
    QThread::msleep(1200);
    probe.refreshInterfacesXferSpeeds({lo});
    EXPECT_GT(*lo->totalBytesIn(), total);

    // More than 50 rows are left alone.
    SnmpSysInfo::Rows many;
    for (int i = 0; i < 51; ++i)
        many << std::make_shared<SnmpPlainInterfaceRow>(QVariantMap{{QStringLiteral("IF-MIB::ifIndex"), QStringLiteral("1")}});
    probe.refreshInterfacesXferSpeeds(many);
    EXPECT_FALSE(many.first()->previousAbsTime().has_value());
}

TEST_F(SnmpPollerTest, OctetWalkAnswersByIndex)
{
    SnmpIfOctetWalk walk;
    configureCommunity(walk, Snmp::V2c);
    walk.get();
    EXPECT_TRUE(walk.highCapacityForIndex(QStringLiteral("1")));
    EXPECT_EQ(walk.inOctetsForIndex(QStringLiteral("1")), walk.findOidInIfOctetsArray(QStringLiteral("IF-MIB::ifHCInOctets.1")));
    EXPECT_FALSE(walk.inOctetsForIndex(QStringLiteral("4242")).has_value());

    SnmpIfOctetWalk v1;
    configureCommunity(v1, Snmp::V1);
    v1.get();
    EXPECT_FALSE(v1.highCapacityForIndex(QStringLiteral("1")));
    EXPECT_EQ(v1.outOctetsForIndex(QStringLiteral("1")), v1.findOidInIfOctetsArray(QStringLiteral("IF-MIB::ifOutOctets.1")));
}

TEST(SnmpSysInfoHelpers, PrivateAddressesScaleFactorAndIndexes)
{
    struct Case {
        const char *address;
        bool isPrivate;
    } cases[] = {{"172.15.0.1", false}, {"100.64.0.1", false}, {"172.31.255.1", true},
                 {"10.0.0.1", true},    {"192.168.1.1", true}, {"192.169.1.1", false}};
    for (const Case &c : cases)
        EXPECT_EQ(SnmpSysInfo::isRfc1918(QString::fromUtf8(c.address)), c.isPrivate) << c.address;

    SnmpSysInfo probe;
    ConfigurationTarget automatic({{QStringLiteral("AutomaticScaling"), 1}});
    probe.setSysDesc(QStringLiteral("Apple AirPort Extreme"));
    probe.setInterfaceName(QStringLiteral("mgi1"));
    EXPECT_EQ(probe.getDeviceScaleFactor(automatic).toDouble(), 0.5);
    probe.setInterfaceName(QStringLiteral("mgi2"));
    EXPECT_EQ(probe.getDeviceScaleFactor(automatic).toDouble(), 1.0);
    ConfigurationTarget manual({{QStringLiteral("AutomaticScaling"), 0}, {QStringLiteral("ScaleFactor"), 8.0}});
    EXPECT_EQ(probe.getDeviceScaleFactor(manual).toDouble(), 8.0);
    EXPECT_EQ(probe.getDeviceScaleFactor(ConfigurationTarget()).toDouble(), 1.0);

    EXPECT_EQ(SnmpIfEnumerator::indexFromName(QStringLiteral("IF-MIB::ifDescr.12")), 12);
    EXPECT_EQ(SnmpIfEnumerator::indexFromName(QStringLiteral("IF-MIB::ifDescr")), 0);
    EXPECT_EQ(SnmpIfEnumerator::indexFromName(QStringLiteral("IF-MIB::ifDescr.")), 0);
}

TEST_F(SnmpPollerTest, LibraryStaysOutOfThePerUserFolder)
{
    Snmp snmp;
    configureV3(snmp, 2, 1, 1, QStringLiteral("shauser"), QStringLiteral("shapassword1"), QStringLiteral("aespassword1"));
    ASSERT_TRUE(snmp.get({QStringLiteral("SNMPv2-MIB::sysName.0")}, false).has_value());
    EXPECT_FALSE(QDir(QDir::homePath() + QStringLiteral("/.snmp")).exists());
    EXPECT_TRUE(QDir(SnmpLibrary::configurationDirectory()).exists());
    EXPECT_TRUE(SnmpLibrary::configurationDirectory().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
}
