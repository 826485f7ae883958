/*
 * Checks the local interface model without needing a particular network device. The configuration
 * tests cover which interface name is chosen and how raw status values and failed readings are
 * represented. The row tests build rows from attribute maps, then feed one row made-up counters
 * and times to follow its rates, totals and stored previous values. A row's graph is created later
 * on the main queue, so tests that use it wait for it first. The last test lists the machine's
 * real interfaces and checks only what holds on any host.
 */
#include "CAInterface.h"
#include "InterfaceStatus.h"
#include "LocalInterface.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {
// Times passed to the refresh are in nanoseconds.
constexpr quint64 Second = 1000000000ull;

// Returns a row whose graph already exists, since the refresh test reads miniGraph() without a
// null check. The wait uses EXPECT because ASSERT cannot be used in a function that returns a
// value.
CAInterfaceRef deviceRow()
{
    const CAInterfaceRef row = CAInterface::initWithInterfaceAttributes(
        {{LocalInterface::LOCAL_GETINTERFACES_INTERFACEBSDNAME(), QStringLiteral("eth0")}}, CAInterface::LocalInterfaceRow);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return row->miniGraph() != nullptr; }, 2000));
    return row;
}
} // namespace

TEST(LocalInterfaceConfiguration, ChoosesTheInterfaceFromTheConfiguration)
{
    LocalInterface unconfigured(QVariantMap {});
    EXPECT_FALSE(unconfigured.interfaceName().has_value());
    EXPECT_FALSE(unconfigured.followsPrimaryInterface());
    EXPECT_EQ(unconfigured.getInterfaceStatus(), InterfaceStatus::NotConfigured);
    EXPECT_EQ(unconfigured.errorString(), QStringLiteral("Not configured"));
    EXPECT_TRUE(unconfigured.hasError());
    EXPECT_FALSE(unconfigured.queryInterfaceStatistics());
    EXPECT_EQ(unconfigured.networkData(), NetworkData()); // nothing read, nothing failed
    EXPECT_FALSE(unconfigured.lastReadFailed());
    EXPECT_FALSE(unconfigured.refreshPrimaryInterface());

    // "LocalInterfaceAuto" counts only as a number; a text falls back to the name.
    LocalInterface textAuto(QVariantMap {{"LocalInterfaceAuto", QStringLiteral("1")}, {"LocalInterfaceName", "eth7"}});
    EXPECT_FALSE(textAuto.followsPrimaryInterface());
    EXPECT_EQ(textAuto.interfaceName(), QStringLiteral("eth7"));
    LocalInterface falseAuto(QVariantMap {{"LocalInterfaceAuto", 0}, {"LocalInterfaceName", "eth8"}});
    EXPECT_EQ(falseAuto.interfaceName(), QStringLiteral("eth8"));
    // Only a text is accepted as a name; the number 5 leaves the interface unset.
    LocalInterface numberName(QVariantMap {{"LocalInterfaceName", 5}});
    EXPECT_FALSE(numberName.interfaceName().has_value());
    LocalInterface fromRecord(*ConfigurationTarget::create({{"LocalInterfaceName", "eth9"}}));
    EXPECT_EQ(fromRecord.interfaceName(), QStringLiteral("eth9"));
    // A true flag wins over the stored name. Which interface comes out depends on the machine, so
    // the test can only rule out the stored one.
    LocalInterface automatic(QVariantMap {{"LocalInterfaceAuto", true}, {"LocalInterfaceName", "eth9"}});
    EXPECT_TRUE(automatic.followsPrimaryInterface());
    EXPECT_NE(automatic.interfaceName(), QStringLiteral("eth9"));

    // A name with no friendlier form known comes back unchanged.
    EXPECT_EQ(LocalInterface::getFriendlyNameForInterface(QStringLiteral("utun3")), QStringLiteral("utun3"));
}

TEST(LocalInterfaceConfiguration, StatusValuesAndFailedReadings)
{
    EXPECT_EQ(interfaceStatusFromRaw(0), InterfaceStatus::Active);
    EXPECT_EQ(interfaceStatusFromRaw(2), InterfaceStatus::Reserved);
    EXPECT_EQ(interfaceStatusFromRaw(3), InterfaceStatus::NotConfigured);
    // Values outside the known range give an empty result, not a default status.
    EXPECT_FALSE(interfaceStatusFromRaw(4).has_value());
    EXPECT_FALSE(interfaceStatusFromRaw(-1).has_value());
    EXPECT_EQ(int(InterfaceStatus::DownOrInactive), 1);

    const NetworkData failed = NetworkData::failed();
    // Read as a signed number, each counter of a failed reading is -1, so it differs from a true
    // reading of 0.
    EXPECT_EQ(qint64(failed.inBytes), -1);
    EXPECT_EQ(qint64(failed.outBytes), -1);
    EXPECT_EQ(qint64(failed.inPackets), -1);
    EXPECT_EQ(qint64(failed.outPackets), -1);
}

TEST(InterfaceRows, RowsFromAttributes)
{
    // Attributes arrive as texts or numbers, and both are accepted: the index is the text "3", the
    // type the number 6. The byte count needs more than 32 bits.
    const CAInterfaceRef snmp = CAInterface::initWithInterfaceAttributes(
        {{"IF-MIB::ifIndex", "3"}, {"IF-MIB::ifType", 6}, {"IF-MIB::ifInOctets", "123456789012"},
         {"IF-MIB::ifNumber.0", 4}, {"IF-MIB::ifOperStatus", "up"}},
        CAInterface::SnmpInterface);
    EXPECT_EQ(snmp->interfaceType(), CAInterface::SnmpInterface);
    EXPECT_EQ(snmp->ifIndex(), QStringLiteral("3"));
    EXPECT_EQ(snmp->ifIndexValue(), 3);
    EXPECT_EQ(snmp->ifDescr(), QStringLiteral("(no description)"));
    EXPECT_EQ(snmp->ifInOctets(), 123456789012ull);
    // A counter absent from the attributes stays empty instead of becoming 0.
    EXPECT_FALSE(snmp->ifOutOctets().has_value());
    EXPECT_EQ(snmp->interfaceCount(), 4);
    EXPECT_FALSE(snmp->ifMtu().isValid());
    EXPECT_FALSE(snmp->inBytesSec().has_value());
    EXPECT_FALSE(snmp->miniGraph()); // made later, on the main queue

    const CAInterfaceRef local = CAInterface::initWithInterfaceAttributes(
        {{LocalInterface::LOCAL_GETINTERFACES_INTERFACEFULLNAME(), "Ethernet"},
         {LocalInterface::LOCAL_GETINTERFACES_INTERFACEBSDNAME(), "eth0"},
         {LocalInterface::LOCAL_GETINTERFACES_INTERFACEADDRESS(), "10.0.0.2"},
         {LocalInterface::LOCAL_GETINTERFACES_INTERFACETYPE(), "Ethernet"},
         {LocalInterface::LOCAL_GETINTERFACES_INTERFACEACTIVE(), true}},
        CAInterface::LocalInterfaceRow);
    // The device name, not the full name, serves as the description; rows are looked up by it
    // further down.
    EXPECT_EQ(local->ifDescr(), QStringLiteral("eth0"));
    EXPECT_EQ(local->ifFullName(), QStringLiteral("Ethernet"));
    EXPECT_EQ(local->ifPhysAddress(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(local->ifType().toString(), QStringLiteral("Ethernet"));
    // The one active flag sets both the administrative and the operational status.
    EXPECT_EQ(local->ifAdminStatus().toString(), QStringLiteral("up"));
    EXPECT_EQ(local->ifOperStatus().toString(), QStringLiteral("up"));
    const CAInterfaceRef inactive = CAInterface::initWithInterfaceAttributes(
        {{LocalInterface::LOCAL_GETINTERFACES_INTERFACEACTIVE(), false}}, CAInterface::LocalInterfaceRow);
    EXPECT_EQ(inactive->ifDescr(), QStringLiteral("(no description)"));
    EXPECT_EQ(inactive->ifOperStatus().toString(), QStringLiteral("down"));

    const CAInterfaceList rows {snmp, local, inactive};
    EXPECT_EQ(CAInterface::locateExistingInterfaceName(rows, QStringLiteral("eth0")), local);
    // Two rows carry this placeholder text, and the first in the list is returned.
    EXPECT_EQ(CAInterface::locateExistingInterfaceName(rows, QStringLiteral("(no description)")), snmp);
    // The comparison is case-sensitive, and no match gives null.
    EXPECT_EQ(CAInterface::locateExistingInterfaceName(rows, QStringLiteral("ETH0")), nullptr);

    // The graphs appear only once the main queue runs, so both are awaited before they are read.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return snmp->miniGraph() && local->miniGraph(); }, 2000));
    EXPECT_EQ(local->miniGraph()->inDataArray().dataType(), quint64(GraphDataArray::Bandwidth));
    EXPECT_TRUE(local->miniGraph()->outDataArray().isEmpty());

    // A row dropped before the main queue runs is simply not given a graph.
    std::weak_ptr<CAInterface> gone = CAInterface::initWithInterfaceAttributes({}, CAInterface::AutomaticRow);
    TestSupport::spin(20);
    // This also shows that the queued work does not keep the row alive.
    EXPECT_TRUE(gone.expired());
}

TEST(InterfaceRows, RefreshTurnsCountersIntoRatesAndTotals)
{
    const CAInterfaceRef row = deviceRow();
    const quint64 t0 = 1000 * Second;

    // The first refresh primes.
    LocalInterface::refreshInterfaceRow(*row, NetworkData(5000000, 1000000, 10, 10), t0);
    // With no earlier counters there is no difference to divide, so the rates are 0 and the totals
    // stay unset.
    EXPECT_EQ(row->inBytesSec(), 0.0);
    EXPECT_EQ(row->outBytesSec(), 0.0);
    EXPECT_FALSE(row->totalBytesIn().has_value());
    EXPECT_EQ(row->ifInOctets(), 5000000u);
    EXPECT_EQ(row->previousInOctets(), 5000000u);
    EXPECT_EQ(row->previousAbsTime(), t0);
    EXPECT_TRUE(row->miniGraph()->inDataArray().isEmpty());
    // The graph series has taken the counter as its base but holds no sample yet.
    EXPECT_EQ(row->miniGraph()->inDataArray().previousValue(), 5000000);

    // One second later, 2,000,000 more bytes in and 500,000 out.
    LocalInterface::refreshInterfaceRow(*row, NetworkData(7000000, 1500000, 20, 20), t0 + Second);
    EXPECT_DOUBLE_EQ(*row->inBytesSec(), 2000000.0);
    EXPECT_DOUBLE_EQ(*row->outBytesSec(), 500000.0);
    // Totals count from the priming reading, not from the counter's own 5000000.
    EXPECT_EQ(row->totalBytesIn(), 2000000u);
    EXPECT_EQ(row->totalBytesOut(), 500000u);
    ASSERT_EQ(row->miniGraph()->inDataArray().data().size(), 1u);
    EXPECT_DOUBLE_EQ(row->miniGraph()->inDataArray().data().front(), 2000000.0);

    // Half a second later the out counter restarted: that direction gets 0 and no total.
    LocalInterface::refreshInterfaceRow(*row, NetworkData(8000000, 1000, 30, 30), t0 + Second + Second / 2);
    // 1000000 bytes in half a second; the total grows by those bytes, from 2000000 to 3000000.
    EXPECT_DOUBLE_EQ(*row->inBytesSec(), 2000000.0);
    EXPECT_EQ(row->outBytesSec(), 0.0);
    EXPECT_EQ(row->totalBytesIn(), 3000000u);
    EXPECT_EQ(row->totalBytesOut(), 500000u);
    // The lower counter is still kept as the new base, so the direction can recover on a later
    // refresh.
    EXPECT_EQ(row->previousOutOctets(), 1000u);

    // Seven seconds of silence: no rates, totals or readings; the previous counters are cleared.
    const quint64 late = t0 + 8 * Second + Second / 2;
    LocalInterface::refreshInterfaceRow(*row, NetworkData(9000000, 2000, 40, 40), late);
    // The rate from before the gap remains in place, as do the totals.
    EXPECT_DOUBLE_EQ(*row->inBytesSec(), 2000000.0);
    EXPECT_EQ(row->totalBytesIn(), 3000000u);
    // The zeroed previous counters make the next refresh prime again, so bytes that crossed during
    // the gap are never counted as one huge rate.
    EXPECT_EQ(row->previousInOctets(), 0u);
    EXPECT_EQ(row->previousOutOctets(), 0u);
    EXPECT_EQ(row->previousAbsTime(), late);
    // The reading that ended the gap is not stored: this is still the 8000000 from before, not
    // 9000000.
    EXPECT_EQ(row->ifInOctets(), 8000000u);
    // The next refresh shows 0 again and primes.
    LocalInterface::refreshInterfaceRow(*row, NetworkData(9500000, 2500, 50, 50), late + Second);
    EXPECT_EQ(row->inBytesSec(), 0.0);
    EXPECT_EQ(row->totalBytesIn(), 3000000u);
    EXPECT_EQ(row->previousInOctets(), 9500000u);

    // Exactly five whole seconds is not yet a gap.
    LocalInterface::refreshInterfaceRow(*row, NetworkData(10500000, 3500, 60, 60), late + 6 * Second + Second / 2);
    EXPECT_NEAR(*row->inBytesSec(), 1000000.0 / 5.5, 1e-6);
}

TEST(InterfaceRows, TheChooserListStartsWithTheAutomaticRow)
{
    const CAInterfaceList rows = LocalInterface::getLocalInterfaces({}, nullptr);
    // Stops here on an empty list, because first() needs at least one row.
    ASSERT_FALSE(rows.isEmpty());
    const CAInterfaceRef automatic = rows.first();
    EXPECT_EQ(automatic->interfaceType(), CAInterface::AutomaticRow);
    EXPECT_EQ(automatic->ifDescr(), QStringLiteral("Automatic"));
    EXPECT_EQ(automatic->ifFullName(), QStringLiteral("Primary"));
    EXPECT_EQ(automatic->ifPhysAddress(), QStringLiteral("Automatically choose the primary, preferred interface"));
    EXPECT_EQ(automatic->viewController(), nullptr);
    // The remaining rows depend on the machine and there may be none, so only their type and the
    // absence of the loopback device are checked.
    for (int i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows.at(i)->interfaceType(), CAInterface::LocalInterfaceRow);
        EXPECT_NE(rows.at(i)->ifDescr(), QStringLiteral("lo"));
    }
    LocalInterface::refreshInterfaceXferSpeeds(rows);
    // The refresh passes over the automatic row, which therefore never receives a time.
    EXPECT_FALSE(automatic->previousAbsTime().has_value());
}
