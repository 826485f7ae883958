/*
 * Checks the order in which candidate addresses are swept, the ends of the range, a sweep with
 * nothing to scan, and how a device takes its settings. The order tests turn address strings into
 * devices and the result back into strings, so whole lists compare at once. The empty sweep
 * reports through a delegate that counts finish calls.
 */
#include "SnmpAutoDiscoverController.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {
SnmpAutoDiscoverController::Devices candidates(const QStringList &addresses)
{
    SnmpAutoDiscoverController::Devices devices;
    for (const QString &address : addresses)
        devices << SnmpDiscoverableDevice::create(address);
    return devices;
}

QStringList addressesOf(const SnmpAutoDiscoverController::Devices &devices)
{
    QStringList list;
    for (const auto &device : devices)
        list << device->ipAddress();
    return list;
}

class FinishRecorder : public QObject, public SnmpAutoDiscoverDelegateProtocol
{
    Q_OBJECT
    Q_INTERFACES(SnmpAutoDiscoverDelegateProtocol)
public:
    int finished = 0;
    void snmpAutoDiscoverDidFinish() override { ++finished; }
};
} // namespace

TEST(SnmpAutoDiscoverController, InterleavesFromBothEnds)
{
    // Takes alternate from the front and the back: index 0, 5, 1, 4, 2, 3 for six entries.
    EXPECT_EQ(addressesOf(SnmpAutoDiscoverController::interleaved(candidates({"localhost", ".1", ".2", ".3", ".4", ".5"}))),
              QStringList({"localhost", ".5", ".1", ".4", ".2", ".3"}));
    // With seven entries the two ends meet at index 3, so ".3" comes last and only once.
    EXPECT_EQ(addressesOf(SnmpAutoDiscoverController::interleaved(
                  candidates({"localhost", ".1", ".2", ".3", ".4", ".5", ".6"}))),
              QStringList({"localhost", ".6", ".1", ".5", ".2", ".4", ".3"}));
    EXPECT_TRUE(SnmpAutoDiscoverController::interleaved({}).isEmpty());
}

TEST(SnmpAutoDiscoverController, RangeEndsAndEmptySweep)
{
    SnmpAutoDiscoverController seven(candidates({"localhost", ".1", ".2", ".3", ".4", ".5", ".6"}));
    // The first device is the second candidate, after "localhost"; a list of one therefore has a
    // last device but no first.
    EXPECT_EQ(seven.firstDevice()->ipAddress(), QStringLiteral(".1"));
    EXPECT_EQ(seven.lastDevice()->ipAddress(), QStringLiteral(".6"));
    EXPECT_EQ(seven.totalAddresses(), 7u);

    SnmpAutoDiscoverController alone(candidates({"localhost"}));
    EXPECT_FALSE(alone.firstDevice());
    EXPECT_EQ(alone.lastDevice()->ipAddress(), QStringLiteral("localhost"));

    SnmpAutoDiscoverController::setCandidateListProvider({});
    SnmpAutoDiscoverController empty;
    EXPECT_FALSE(empty.firstDevice());
    EXPECT_FALSE(empty.lastDevice());
    FinishRecorder recorder;
    empty.setDelegate(&recorder);
    empty.startDiscovery();
    // A sweep without candidates must still report its finish, exactly once when the wait ends.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return recorder.finished == 1; }, 2000));
    EXPECT_EQ(empty.devicesScanned(), 0u);
}

TEST(SnmpDiscoverableDevice, MadeFromAConfiguration)
{
    ConfigurationTarget configuration({{QStringLiteral("SnmpHostname"), QStringLiteral("10.0.0.1")},
                                       {QStringLiteral("SnmpCommunity"), QStringLiteral("stored")},
                                       {QStringLiteral("SnmpVersion"), 1},
                                       {QStringLiteral("TargetDescription"), QStringLiteral("Router")}});
    auto device = SnmpDiscoverableDevice::createWithConfigurationTarget(configuration);
    EXPECT_EQ(device->ipAddress(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(device->community(), QStringLiteral("stored"));
    // Version 1 means v2c and differs from the default 0 checked below, so a configured value that
    // was ignored would show.
    EXPECT_EQ(device->snmpVersion(), 1);
    EXPECT_EQ(device->textDescription(), QStringLiteral("Router"));
    EXPECT_FALSE(device->snmpSysInfo());
    EXPECT_FALSE(device->scanResult());
    auto fresh = SnmpDiscoverableDevice::create(QStringLiteral("10.0.0.2"));
    EXPECT_EQ(fresh->community(), QStringLiteral("public"));
    EXPECT_EQ(fresh->snmpVersion(), 0);
}

#include "SnmpAutoDiscoverControllerTest.moc"
