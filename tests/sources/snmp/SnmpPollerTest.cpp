/*
 * Exercises SNMP polling against a test agent: a per-interface meter, a device information query,
 * an interface list with live rates, and a walk of octet counters. The fixture provides the agent,
 * the session settings and a way to count the GET requests made inside a lambda, so many tests
 * judge caching, batching and retries by the number of requests rather than by values alone. A
 * typical test sets version and credentials, names an interface, polls once so the poller settles
 * its choice of counters, then polls again and compares. Silent devices are imitated by a free UDP
 * port with a short timeout. The plain TEST cases need no agent and feed values straight into the
 * decision and parsing helpers.
 */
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

// Each test starts with an agent that has already answered a few requests, and uses interface
// index 1, the loopback, as the one whose counters are known to move.
class SnmpPollerTest : public SnmpAgentFixture
{
protected:
    // The base set-up runs first because the warm-up requests need the agent and its address. The
    // warm-up uses a client of its own, so the pollers under test start without a session or a
    // counter decision.
    void SetUp() override
    {
        SnmpAgentFixture::SetUp();
        // Traffic on the loopback so that its counters are above zero.
        Snmp warmUp;
        configureCommunity(warmUp, Snmp::V2c);
        for (int i = 0; i < 5; ++i)
            warmUp.get({QStringLiteral("SNMPv2-MIB::sysUpTime.0")}, false);
    }
    // version 1: v2c; 2: v3 authPriv (SHA, AES).
    static void configureMeterOfInterface1(SnmpIfMeter &meter, int version)
    {
        // Just 1 selects the community session; any other number takes the v3 branch. The index is
        // set for both, and no session is opened here, so a caller can still test the state before
        // the first request.
        if (version == 1)
            configureCommunity(meter, Snmp::V2c);
        else
            configureV3(meter, 2, 1, 1, QStringLiteral("shauser"), QStringLiteral("shapassword1"),
                        QStringLiteral("aespassword1"));
        meter.setInterfaceIndex(QStringLiteral("1"));
    }
};

// The first get() costs two requests, one to probe for the 64-bit counters and one to read; v3
// adds one, giving 3. The second get() costs 1 for both versions, which shows that the probe
// result and the v3 engine data are kept in the meter.
TEST_F(SnmpPollerTest, MeterUsesHighCapacityCountersOverV2cAndV3)
{
    for (int version : {1, 2}) {
        SnmpIfMeter meter;
        configureMeterOfInterface1(meter, version);
        ASSERT_TRUE(meter.initialseSnmpSession());
        const qint64 requests = countGetRequests([&] { meter.get(); });
        // A v3 session's first request, which learns the agent's engine, is
        // asked again with the session's own keys.
        EXPECT_EQ(requests, version == 2 ? 3 : 2) << version;
        EXPECT_TRUE(meter.haveQueriedMetadata());
        EXPECT_TRUE(meter.supportsHighCapacityCounters()) << version;
        EXPECT_FALSE(meter.hasError()) << qPrintable(meter.errorMessage().value_or(QString()));
        // An assertion rather than an expectation, since the next line dereferences the optional.
        ASSERT_TRUE(meter.inOctets().has_value());
        EXPECT_GT(meter.inOctets()->toLongLong(), 0);
        EXPECT_GT(meter.outUcastPackets()->toLongLong(), 0);
        EXPECT_EQ(meter.adminStatus(), QStringLiteral("up(1)"));
        EXPECT_EQ(meter.operStatus(), QStringLiteral("up(1)"));
        EXPECT_EQ(countGetRequests([&] { meter.get(); }), 1);
    }
}

// A reading sent ahead (with the other polls of a tick) is what the next
// get() reads, without a request of its own; dropped, or followed by a
// request for something else, it answers no later reading.
TEST_F(SnmpPollerTest, AReadingSentAheadIsReadOnceAndOnlyByTheSameRequest)
{
    for (int version : {1, 2}) {
        SCOPED_TRACE(version == 1 ? "v2c" : "v3 authPriv");
        SnmpIfMeter meter;
        configureMeterOfInterface1(meter, version);
        // Sending ahead needs an open session and reports false without one, rather than opening
        // it. The first get() below does open it.
        EXPECT_FALSE(meter.sendRequestAhead({Snmp::oidFromDotted(u"1.3.6.1.2.1.1.3.0")})) << "no session yet";
        meter.get(); // the probe and a first reading of its own
        ASSERT_FALSE(meter.hasError()) << qPrintable(meter.errorMessage().value_or(QString()));
        const quint64 before = meter.inOctetsCount().value_or(0);

        meter.sendReadingAhead();
        // While one request is outstanding a second is refused, and the first stays usable: the
        // get() that follows still consumes it with 0 new requests.
        EXPECT_FALSE(meter.sendRequestAhead({Snmp::oidFromDotted(u"1.3.6.1.2.1.1.3.0")})) << "one at a time";
        EXPECT_EQ(countGetRequests([&] { meter.get(); }), 0) << "the answer was under way";
        // A non-zero time tells that the last reading came from a request sent ahead. It goes back
        // to 0 when a reading had to ask for itself, as after the drop below.
        EXPECT_NE(meter.requestSentAheadAtNs(), 0u);
        EXPECT_FALSE(meter.hasError());
        // Equality is allowed because the agent updates its interface counters once a second, so
        // two quick readings may return the same number.
        EXPECT_GE(meter.inOctetsCount().value_or(0), before);
        EXPECT_EQ(meter.operStatus(), QStringLiteral("up(1)"));

        meter.sendReadingAhead();
        meter.dropRequestAhead();
        EXPECT_EQ(countGetRequests([&] { meter.get(); }), 1) << "dropped: the reading asks again";
        EXPECT_EQ(meter.requestSentAheadAtNs(), 0u);

        // A different request comes between sending ahead and reading. It must get its own answer,
        // not the interface counters under way, and it also uses up the pending reading, so the
        // next get() costs 1 request again.
        meter.sendReadingAhead();
        const std::optional<Snmp::Values> other = meter.getOids({Snmp::oidFromDotted(u"1.3.6.1.2.1.1.3.0")});
        ASSERT_TRUE(other.has_value());
        EXPECT_EQ((*other)[0].kind, Snmp::Value::Number) << "answered for what it asked";
        EXPECT_EQ(meter.requestSentAheadAtNs(), 0u);
        EXPECT_EQ(countGetRequests([&] { meter.get(); }), 1) << "the reading sent ahead was no answer for it";
        EXPECT_FALSE(meter.hasError());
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
    // Version 1 cannot carry 64-bit counters, so falling back to 32 bits is a settled decision and
    // not a failed probe. The distinction matters because a failed probe may be retried later.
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
    // The limit is lowered after the first get(), so the probe is outside the count. With 4
    // identifiers per query a reading takes 2 requests, which means it asks for more than 4 and at
    // most 8.
    Configuration::set(Keys::SnmpMaxOidsPerQuery, qint64(4));
    EXPECT_EQ(countGetRequests([&] { meter.get(); }), 2);
    EXPECT_FALSE(meter.hasError());
}

TEST_F(SnmpPollerTest, FailedProbeIsRetriedAfterARefreshAndFailedReadingClearsCounters)
{
    SnmpIfMeter meter;
    configureCommunity(meter, Snmp::V2c);
    meter.setInterfaceIndex(QStringLiteral("1"));
    // A normal reading first proves that the agent answers, so the failure below comes from the
    // unused port and not from the bench.
    meter.get();
    ASSERT_TRUE(meter.inOctets().has_value());

    SnmpIfMeter unreachable;
    unreachable.initWithSnmpVersion(Snmp::V2c, QStringLiteral("127.0.0.1:%1").arg(SnmpTestAgent::freeUdpPort()),
                                    QStringLiteral("public"), 0, 0, 0, {}, {}, {}, 0.1f);
    unreachable.setInterfaceIndex(QStringLiteral("1"));
    unreachable.get();
    // A probe without an answer still counts as done, with the failure kept in a separate flag.
    // That flag is what lets the retry call tell "no answer" from "answered, 32-bit counters".
    EXPECT_TRUE(unreachable.haveQueriedMetadata());
    EXPECT_FALSE(unreachable.supportsHighCapacityCounters());
    EXPECT_TRUE(unreachable.highCapacityProbeFailed());
    EXPECT_EQ(unreachable.statusText(), QStringLiteral("No response"));
    EXPECT_FALSE(unreachable.inOctets().has_value());
    EXPECT_FALSE(unreachable.outUcastPackets().has_value());

    // The agent is back (here: the poller points at it) and the device
    // information refresh succeeded: the next reading probes again.
    configureCommunity(unreachable, Snmp::V2c);
    // The poller already holds a session for the silent port, so the session is opened again after
    // the settings change and before the next reading.
    unreachable.initialseSnmpSession();
    unreachable.retryHighCapacityProbeIfFailed();
    // Two requests again, the repeated probe and the reading, just as on a first get().
    EXPECT_EQ(countGetRequests([&] { unreachable.get(); }), 2);
    EXPECT_TRUE(unreachable.supportsHighCapacityCounters());
    EXPECT_FALSE(unreachable.highCapacityProbeFailed());
    // A decided poller is not probed again.
    unreachable.retryHighCapacityProbeIfFailed();
    EXPECT_EQ(countGetRequests([&] { unreachable.get(); }), 1);
}

TEST(SnmpIfMeterDecision, AllFourCountersMustBeAboveZero)
{
    using R = SnmpIfMeter::Reading;
    // The order is in octets, out octets, two packet counters, then admin status, oper status and
    // up time. An empty optional stands for a value the agent did not give, which differs from
    // zero.
    const R all{10, 20, 3, 4, {}, {}, {}, {}};
    struct Case {
        const char *what;
        R probe;
        bool highCapacity;
    } cases[] = {
        {"all four above zero", all, true},
        {"a counter at zero", R{10, 20, 0, 4, {}, {}, {}, {}}, false},
        {"a counter answered with an exception", R{10, {}, 3, 4, {}, {}, {}, {}}, false},
        {"nothing answered", R{}, false},
    };
    for (const Case &c : cases) {
        SnmpIfMeter meter;
        EXPECT_EQ(meter.doesResponseContain64BitCounters(c.probe), c.highCapacity) << c.what;
        // The probe's values are stored whatever the decision, so even a rejected probe leaves its
        // in octets readable. Comparing optionals also covers the empty case, where both sides
        // hold nothing.
        EXPECT_EQ(meter.inOctetsCount(), c.probe.inOctets) << c.what;
    }

    SnmpIfMeter meter;
    meter.doesResponseContain64BitCounters(all);
    // Admin status 1 with oper status 2 is an enabled interface that is down. Up time 100 is the
    // first one seen, so there is nothing to compare it with and no discontinuity is reported.
    meter.processReading(R{5, {}, 1, 1, 1, 2, 100, {}});
    EXPECT_TRUE(meter.isInterfaceDown());
    EXPECT_EQ(meter.inOctets(), QStringLiteral("5"));
    EXPECT_FALSE(meter.outOctets().has_value()) << "a counter left out is no reading, not the last one";
    EXPECT_EQ(meter.adminStatus(), QStringLiteral("up(1)"));
    EXPECT_EQ(meter.operStatus(), QStringLiteral("down(2)"));
    EXPECT_FALSE(meter.counterDiscontinuity());
    // Up time goes from 100 to 50, which means the agent restarted and its counters may have begun
    // again; a difference against the previous reading would be meaningless.
    meter.processReading(R{6, 6, 1, 1, 1, 1, 50, {}});
    EXPECT_TRUE(meter.counterDiscontinuity()) << "the agent's up time fell";
    EXPECT_FALSE(meter.isInterfaceDown());
}

TEST(SnmpOidText, DottedNumbersOnly)
{
    // A single leading dot is accepted and dropped. One bad part rejects the whole text, so
    // "1.3.x" gives an empty identifier and not {1, 3}. Each part must fit 32 bits: 4294967295 is
    // the largest, and the last case is one above it. Symbolic names are not resolved here.
    const struct {
        const char *text;
        Snmp::Oid oid;
    } cases[] = {
        {"1.3.6.1.2.1.1.3.0", {1, 3, 6, 1, 2, 1, 1, 3, 0}},
        {".1.3.6", {1, 3, 6}},
        {"12", {12}},
        {"", {}},
        {"1..3", {}},
        {"1.3.x", {}},
        {"IF-MIB::ifInOctets.1", {}},
        {"1.-3", {}},
        {"1.4294967296", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Snmp::oidFromDotted(QString::fromUtf8(c.text)), c.oid) << c.text;
}

TEST_F(SnmpPollerTest, ValuesAreMatchedToTheAskedIdentifiers)
{
    // Answers in a batch are matched by identifier, whatever their order or
    // kind; split batches keep the asked order.
    for (qint64 batch : {8, 1}) {
        // With 8 the five identifiers fit in one request; with 1 each travels alone. The results
        // must be the same both ways.
        Configuration::set(Keys::SnmpMaxOidsPerQuery, batch);
        Snmp client;
        configureCommunity(client, Snmp::V2c);
        const std::vector<Snmp::Oid> asked = {
            Snmp::oidFromDotted(u"1.3.6.1.2.1.2.2.1.10.1"),   // ifInOctets.1
            Snmp::oidFromDotted(u"1.3.6.1.2.1.1.3.0"),        // sysUpTime.0
            Snmp::oidFromDotted(u"1.3.6.1.2.1.2.2.1.10.999"), // no such interface
            Snmp::oidFromDotted(u"1.3.6.1.2.1.2.2.1.8.1"),    // ifOperStatus.1
            Snmp::oidFromDotted(u"1.3.6.1.2.1.1.1.0"),        // sysDescr.0: a text
        };
        const std::optional<Snmp::Values> values = client.getOids(asked);
        ASSERT_TRUE(values.has_value()) << qPrintable(client.errorMessage().value_or(QString()));
        // One value per identifier asked, including those without an answer, so callers can index
        // the result by position.
        ASSERT_EQ(values->size(), asked.size());
        EXPECT_EQ((*values)[0].kind, Snmp::Value::Number) << batch;
        EXPECT_GT((*values)[0].number, 0u);
        EXPECT_EQ((*values)[1].kind, Snmp::Value::Number);
        // Under v2c a missing instance is marked in its own value and leaves the others in the
        // request intact.
        EXPECT_EQ((*values)[2].kind, Snmp::Value::Exception);
        EXPECT_EQ((*values)[3].kind, Snmp::Value::Number);
        EXPECT_EQ((*values)[3].number, 1u) << "the loopback is up";
        EXPECT_EQ((*values)[4].kind, Snmp::Value::Other);
    }

    Snmp silent;
    silent.initWithSnmpVersion(Snmp::V2c, QStringLiteral("127.0.0.1:%1").arg(SnmpTestAgent::freeUdpPort()),
                               QStringLiteral("public"), 0, 0, 0, {}, {}, {}, 0.1f);
    // With no answer at all the result is an empty optional, not a list of exceptions, so a dead
    // device can be told from a missing object.
    EXPECT_FALSE(silent.getOids({Snmp::oidFromDotted(u"1.3.6.1.2.1.1.3.0")}).has_value());
    EXPECT_TRUE(silent.hasError());
}

TEST_F(SnmpPollerTest, SysInfoQueriesTheSystemGroupAndAnInterface)
{
    SnmpSysInfo probe;
    // Before a query the description is an empty string; after a failed query, at the end of this
    // test, it has no value.
    EXPECT_EQ(probe.sysDesc(), QStringLiteral(""));
    configureCommunity(probe, Snmp::V1);
    // Index -1 asks for the system group without an interface, which is why the interface name
    // stays unset below.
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
        // The version belongs to the session, so a new one is opened after changing it.
        probe.initialseSnmpSession();
        EXPECT_TRUE(probe.query());
        EXPECT_EQ(probe.interfaceName(), QStringLiteral("lo"));
        EXPECT_EQ(probe.statusText(), QStringLiteral("Good response received"));
        EXPECT_FALSE(probe.isInterfaceDown());
    }

    // An interface that does not exist answers no counters.
    probe.setInterfaceIndex(4242);
    // The session is still v2c from the last round, so the missing interface does not fail the
    // query: it returns true and the problem shows in the status alone.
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
    // Declared before the rows that point to it, so it is destroyed after them.
    QObject owner;
    const SnmpSysInfo::Rows rows = probe.getInterfacesListWithConfigurationTarget(*configuration, &owner);
    SnmpIfEnumerator enumerator;
    enumerator.initWithConfigurationTarget(*configuration);
    enumerator.enumerate();
    ASSERT_FALSE(rows.isEmpty());
    // An independent enumeration must find the same number of interfaces, so the list neither
    // drops nor repeats one.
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
    // 51 is the first size over the limit. The unset time on the first row shows that the refresh
    // skipped the list as a whole, not just the rows beyond 50.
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
    // The lookup by index must return the entry of the 64-bit column; over v1 below, the same
    // lookup goes to the 32-bit column.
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
    // Automatic scaling depends on both the description and the interface name: with the same
    // device, mgi1 is halved and mgi2 is not. Manual mode takes the configured factor as it is,
    // and an empty configuration gives 1.0.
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
    // A name without a trailing number gives 0, which is no valid interface index, so callers can
    // use it as "none".
    EXPECT_EQ(SnmpIfEnumerator::indexFromName(QStringLiteral("IF-MIB::ifDescr")), 0);
    EXPECT_EQ(SnmpIfEnumerator::indexFromName(QStringLiteral("IF-MIB::ifDescr.")), 0);
}

TEST_F(SnmpPollerTest, LibraryStaysOutOfThePerUserFolder)
{
    Snmp snmp;
    configureV3(snmp, 2, 1, 1, QStringLiteral("shauser"), QStringLiteral("shapassword1"), QStringLiteral("aespassword1"));
    // A v3 request is completed first so that the library has been loaded and used before the
    // folders are checked.
    ASSERT_TRUE(snmp.get({QStringLiteral("SNMPv2-MIB::sysName.0")}, false).has_value());
    EXPECT_FALSE(QDir(QDir::homePath() + QStringLiteral("/.snmp")).exists());
    EXPECT_TRUE(QDir(SnmpLibrary::configurationDirectory()).exists());
    EXPECT_TRUE(SnmpLibrary::configurationDirectory().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
}
