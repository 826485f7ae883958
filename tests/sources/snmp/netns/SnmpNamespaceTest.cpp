/*
 * Checks interface counter readings and address sweeps against SNMP agents that run in real
 * network namespaces. The suite setup builds the links and starts both agents once, storing them
 * in file-level variables that the tests share; a test runs only when that setup reached its end.
 * The first test reads counters and states through the meter, once per protocol version. The
 * others hand a list of candidate addresses to the discovery controller, let the event loop run
 * until the sweep has finished and no probe is in flight, then compare what the recording delegate
 * heard with the addresses that have an agent.
 */
#include "LogCapture.h"
#include "SnmpAutoDiscoverController.h"
#include "SnmpIfEnumerator.h"
#include "SnmpIfMeter.h"
#include "SnmpTestAgent.h"

#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <set>

// The executable runs in a network namespace of its own (run-in-netns.sh).
// A second namespace, held by a sleeping child, is the "far side": a veth
// pair joins them on 10.47.0.0/29 and 10.47.1.0/26, and an agent in the far
// namespace answers on 10.47.0.2 and 10.47.0.5 only. A second agent answers
// on this namespace's 127.0.0.1:161 ("localhost"). Another veth pair in the
// far namespace has one end administratively down.
namespace {
// Runs one command, waiting up to ten seconds. A failure is recorded as a test failure with the
// command's output and also returned, so a chain joined by && stops at the first step that fails.
bool run(const QStringList &command)
{
    QProcess process;
    // Error output is merged in because tools such as ip explain a failure there, and readAll()
    // below must pick it up.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    process.waitForFinished(10000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << qPrintable(command.join(QLatin1Char(' '))) << ": " << process.readAll().toStdString();
        return false;
    }
    return true;
}

// Process id of the holder as text; it names the far namespace both for nsenter and for moving v1
// with ip.
QString farSide;
std::unique_ptr<QProcess> holder;
std::unique_ptr<SnmpTestAgent> farAgent;
std::unique_ptr<SnmpTestAgent> localAgent;
// Becomes true only after both agents have started. The suite setup merely returns when something
// fails, so SetUp() relies on this flag to fail the tests.
bool ready = false;

// Prefixes a command so that it runs in the far network namespace; only the network is switched,
// files and processes stay shared. An empty command gives the bare prefix, which is what the far
// agent's start is given.
QStringList inFar(QStringList command)
{
    return QStringList{QStringLiteral("nsenter"), QStringLiteral("-t"), farSide, QStringLiteral("-n")} + command;
}

class Recorder : public QObject, public SnmpAutoDiscoverDelegateProtocol
{
    Q_OBJECT
    Q_INTERFACES(SnmpAutoDiscoverDelegateProtocol)
public:
    // Static, so that it can still be read after a recorder is destroyed; the last test depends on
    // that.
    static std::atomic<int> calls;
    QStringList found;
    QList<QPair<quint64, quint64>> progress;
    int finished = 0;
    void snmpAutoDiscoverDeviceWasFound(const std::shared_ptr<SnmpDiscoverableDevice> &device) override
    {
        ++calls;
        found << device->ipAddress();
    }
    void snmpAutoDiscoverProgressUpdate(quint64 scanned, quint64 total) override
    {
        ++calls;
        progress << qMakePair(scanned, total);
    }
    void snmpAutoDiscoverDidFinish() override
    {
        ++calls;
        ++finished;
    }
};
std::atomic<int> Recorder::calls{0};

// Candidates for a sweep: localhost, then every address from first to last inclusive. So 1 to 6
// gives 7 devices and 1 to 62 gives 63, the totals the tests expect.
SnmpAutoDiscoverController::Devices subnet(const QString &prefix, int first, int last)
{
    SnmpAutoDiscoverController::Devices devices{SnmpDiscoverableDevice::create(QStringLiteral("localhost"))};
    for (int i = first; i <= last; ++i)
        devices << SnmpDiscoverableDevice::create(prefix + QString::number(i));
    return devices;
}

bool allProbesDone(const SnmpAutoDiscoverController &controller)
{
    return controller.probesInFlight() == 0;
}
} // namespace

class SnmpNamespaceTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariable("CORVANE_TEST_NETNS") != QLatin1String("1"))
            return;
        holder = std::make_unique<QProcess>();
        // A namespace lasts while a process lives in it. Without a fork option unshare turns into
        // the sleep itself, so the holder's process id is that of a process inside the new
        // namespace.
        holder->start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("sleep"), QStringLiteral("600")});
        if (!holder->waitForStarted())
            return;
        // waitForStarted() only tells that unshare is running, not that it has made its namespace
        // yet. Without the pause the steps below could still enter or target the old one.
        QThread::msleep(200);
        farSide = QString::number(holder->processId());
        const bool ok = run({"ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1"})
            && run({"ip", "link", "set", "v1", "netns", farSide})
            && run({"ip", "addr", "add", "10.47.0.1/29", "dev", "v0"})
            && run({"ip", "addr", "add", "10.47.1.1/26", "dev", "v0"}) && run({"ip", "link", "set", "v0", "up"})
            && run(inFar({"ip", "link", "set", "lo", "up"}))
            && run(inFar({"ip", "addr", "add", "10.47.0.2/29", "dev", "v1"}))
            && run(inFar({"ip", "addr", "add", "10.47.0.5/29", "dev", "v1"}))
            && run(inFar({"ip", "link", "set", "v1", "up"}))
            && run(inFar({"ip", "link", "add", "d0", "type", "veth", "peer", "name", "d1"}))
            && run(inFar({"ip", "link", "set", "d0", "up"}));
        if (!ok)
            return;
        // The two system names let a test tell which agent answered.
        const QString farConfiguration = QStringLiteral("rocommunity public 10.47.0.0/29\n"
                                                        "rwcommunity private 10.47.0.0/29\n"
                                                        "sysname far-agent\n");
        farAgent = std::make_unique<SnmpTestAgent>();
        localAgent = std::make_unique<SnmpTestAgent>();
        ready = farAgent->start(farConfiguration, {"udp:10.47.0.2:161", "udp:10.47.0.5:161"}, inFar({}))
            && localAgent->start(QStringLiteral("rocommunity public 127.0.0.1\nsysname local-agent\n"),
                                 {"udp:127.0.0.1:161"});
    }

    static void TearDownTestSuite()
    {
        // The agents go first, while the namespace the far one runs in is still held. All three
        // pointers may be null here, when the setup returned early.
        farAgent.reset();
        localAgent.reset();
        if (holder) {
            holder->kill();
            holder->waitForFinished();
            holder.reset();
        }
    }

protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("CORVANE_TEST_NETNS") != QLatin1String("1"))
            GTEST_SKIP() << "needs root and a network namespace of its own (run through run-in-netns.sh)";
        ASSERT_TRUE(ready) << "the namespaces or agents could not be set up";
    }

    // Asks the far agent for the index of the interface with this name, since indexes are handed
    // out by the kernel and cannot be written into the test.
    static qint64 indexOf(const QString &name)
    {
        ConfigurationTarget configuration({{QStringLiteral("SnmpVersion"), 1},
                                           {QStringLiteral("SnmpHostname"), QStringLiteral("10.47.0.2")},
                                           {QStringLiteral("SnmpCommunity"), QStringLiteral("public")},
                                           {QStringLiteral("SnmpTimeout"), 1.0},
                                           {QStringLiteral("SnmpLookupInterfaceByName"), true},
                                           {QStringLiteral("InterfaceName"), name},
                                           {QStringLiteral("InterfaceIndex"), -1}});
        Snmp snmp;
        snmp.initWithConfigurationTarget(configuration);
        return snmp.getInterfaceIndex(configuration);
    }
};

TEST_F(SnmpNamespaceTest, CountersOfARouterInterfaceAndAnInterfaceThatIsDown)
{
    const qint64 v1 = indexOf(QStringLiteral("v1"));
    const qint64 d1 = indexOf(QStringLiteral("d1"));
    ASSERT_GT(v1, 0);
    ASSERT_GT(d1, 0);
    // Traffic across the link, then a fresh interface table.
    Snmp writer;
    // Uses the community that the far agent's configuration allows to write; "public" is read-only
    // there.
    writer.initWithSnmpVersion(Snmp::V2c, QStringLiteral("10.47.0.2"), QStringLiteral("private"), 0, 0, 0, {}, {}, {}, 1);
    // The requests are themselves the traffic: they arrive through v1, whose incoming counters
    // must be above 0 below.
    for (int i = 0; i < 5; ++i)
        writer.get({QStringLiteral("SNMPv2-MIB::sysUpTime.0")}, false);
    writer.setUpdateInterval();
    QThread::msleep(1500);

    // The 64-bit counter type does not exist in SNMPv1, so only the V2c meter can report
    // high-capacity counters.
    struct Case {
        quint64 version;
        bool highCapacity;
    } cases[] = {{Snmp::V2c, true}, {Snmp::V1, false}};
    for (const Case &c : cases) {
        SnmpIfMeter meter;
        meter.initWithSnmpVersion(c.version, QStringLiteral("10.47.0.2"), QStringLiteral("public"), 0, 0, 0, {}, {}, {},
                                  1);
        meter.setInterfaceIndex(QString::number(v1));
        meter.get();
        EXPECT_EQ(meter.supportsHighCapacityCounters(), c.highCapacity) << c.version;
        EXPECT_EQ(meter.statusText(), QStringLiteral("Good response received"));
        ASSERT_TRUE(meter.inOctets().has_value());
        EXPECT_GT(meter.inOctets()->toLongLong(), 0);
        EXPECT_GT(meter.inUcastPackets()->toLongLong(), 0);

        SnmpIfMeter down;
        down.initWithSnmpVersion(c.version, QStringLiteral("10.47.0.2"), QStringLiteral("public"), 0, 0, 0, {}, {}, {}, 1);
        down.setInterfaceIndex(QString::number(d1));
        down.get();
        EXPECT_EQ(down.adminStatus(), QStringLiteral("down(2)"));
        EXPECT_EQ(down.statusText(), QStringLiteral("Interface down"));
        EXPECT_EQ(down.status(), 5u);
        EXPECT_TRUE(down.hasError());
        // An interface that is down is an error, yet its counters are still read.
        EXPECT_TRUE(down.inOctets().has_value());
    }
}

TEST_F(SnmpNamespaceTest, SweepFindsExactlyTheAgentsThatAnswer)
{
    SnmpAutoDiscoverController controller(subnet(QStringLiteral("10.47.0."), 1, 6));
    Recorder recorder;
    controller.setDelegate(&recorder);
    controller.startDiscovery();
    QStringList order;
    for (const auto &device : controller.discoverableDevices())
        order << device->ipAddress();
    EXPECT_EQ(order, QStringList({"localhost", "10.47.0.6", "10.47.0.1", "10.47.0.5", "10.47.0.2", "10.47.0.4",
                                  "10.47.0.3"}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.finished == 1 && allProbesDone(controller); }, 30000));
    // Leaves time for a surplus callback to arrive before the counts are checked.
    TestSupport::spin(100);
    const std::set<QString> found(recorder.found.begin(), recorder.found.end());
    EXPECT_EQ(found, (std::set<QString>{"localhost", "10.47.0.2", "10.47.0.5"}));
    // The set above hides duplicates; this count shows that no device was reported twice.
    EXPECT_EQ(recorder.found.size(), 3);
    ASSERT_EQ(recorder.progress.size(), 7);
    EXPECT_EQ(recorder.progress.last(), qMakePair(quint64(7), quint64(7)));
    for (qsizetype i = 1; i < recorder.progress.size(); ++i)
        EXPECT_LE(recorder.progress.at(i - 1).first, recorder.progress.at(i).first) << "progress never goes backwards";
    for (const auto &device : controller.discoverableDevices()) {
        // Set for silent addresses too, so it marks a device as probed, not as found.
        EXPECT_TRUE(device->snmpSysInfo()) << qPrintable(device->ipAddress());
        if (device->ipAddress() == QLatin1String("localhost")) {
            EXPECT_EQ(device->snmpSysInfo()->sysName(), QStringLiteral("local-agent"));
            EXPECT_EQ(device->hostname(), QStringLiteral("localhost"));
        }
        if (device->ipAddress() == QLatin1String("10.47.0.5")) {
            EXPECT_EQ(device->snmpSysInfo()->sysName(), QStringLiteral("far-agent"));
        }
    }

    // A second sweep after a stop probes everything again in the same order.
    controller.stopDiscovery();
    // The finished count is not cleared, which is why the next wait is for 2.
    recorder.found.clear();
    recorder.progress.clear();
    controller.startDiscovery();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.finished == 2 && allProbesDone(controller); }, 30000));
    TestSupport::spin(100);
    EXPECT_EQ(recorder.found.size(), 3);
    EXPECT_EQ(recorder.progress.last(), qMakePair(quint64(7), quint64(7)));
}

TEST_F(SnmpNamespaceTest, SweepKeepsAtMostFiftyProbesInFlight)
{
    SnmpAutoDiscoverController controller(subnet(QStringLiteral("10.47.1."), 1, 62));
    Recorder recorder;
    controller.setDelegate(&recorder);
    controller.startDiscovery();
    quint64 most = 0;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            // The peak is sampled each time the condition is evaluated. Expecting exactly the
            // maximum shows that 63 candidates fill the limit as well as respect it.
            most = std::max(most, controller.probesInFlight());
            return recorder.finished == 1 && allProbesDone(controller);
        },
        60000));
    TestSupport::spin(100);
    EXPECT_EQ(most, SnmpAutoDiscoverController::MaximumProbesInFlight);
    EXPECT_EQ(recorder.progress.size(), 63);
    EXPECT_EQ(recorder.found, QStringList({"localhost"}));
}

TEST_F(SnmpNamespaceTest, StoppedSweepStartsNoMoreProbesAndAGoneDelegateIsNeverCalled)
{
    SnmpAutoDiscoverController controller(subnet(QStringLiteral("10.47.1."), 1, 62));
    auto recorder = std::make_unique<Recorder>();
    controller.setDelegate(recorder.get());
    controller.startDiscovery();
    // Stops midway: enough probes are running to outlive the delegate, while others of the 63 have
    // not begun.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller.probesInFlight() >= 10; }, 5000));
    controller.stopDiscovery();
    // The owner goes away while probes still run.
    recorder.reset();
    // Taken after the recorder is gone, so any later callback would raise the count.
    const int callsBefore = Recorder::calls;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return allProbesDone(controller); }, 30000));
    TestSupport::spin(300);
    EXPECT_EQ(Recorder::calls, callsBefore);
    int started = 0;
    // Counts the devices whose probe was started, before or after the stop.
    for (const auto &device : controller.discoverableDevices())
        started += device->snmpSysInfo() ? 1 : 0;
    EXPECT_LE(started, 50);
    EXPECT_LT(started, 63);
}

#include "SnmpNamespaceTest.moc"
