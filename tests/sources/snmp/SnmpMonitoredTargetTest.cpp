// The SNMP target kind: its answers and texts, and whole polls and probes
// against real agents on 127.0.0.1 that the tests start, stop and restart.
#include "CAInterface.h"
#include "Configuration.h"
#include "DispatchQueue.h"
#include "LogCapture.h"
#include "MainThreadWaits.h"
#include "MainWindowTicks.h"
#include "MonotonicClock.h"
#include "ProcessThreads.h"
#include "SnmpAutoDiscoverController.h"
#include "SnmpCAInterfaceRow.h"
#include "SnmpIfMeter.h"
#include "SnmpSysInfo.h"
#include "SnmpTargetHarness.h"
#include "SnmpTestAgent.h"
#include "VQNetworkInfo.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <gtest/gtest.h>

namespace {
QString onPort(quint16 port)
{
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// A loopback agent on a port that stays the same across a stop and a start.
class RestartableAgent
{
public:
    RestartableAgent() : port(SnmpTestAgent::freeUdpPort()) {}
    // The agent re-reads the kernel's counters at every request (no
    // interface-table cache), so a rate is never 0 for a stale table.
    bool start()
    {
        if (!agent.start(SnmpTestAgent::standardConfiguration(), {QStringLiteral("udp:") + host()}))
            return false;
        Snmp writer;
        writer.initWithSnmpVersion(Snmp::V2c, host(), QStringLiteral("private"), 0, 0, 0, {}, {}, {}, 0.5f);
        return !writer.set({QStringLiteral("NET-SNMP-AGENT-MIB::nsCacheTimeout.1.3.6.1.2.1.2.2")}, {QStringLiteral("i")},
                           {QStringLiteral("0")})
                    .isEmpty();
    }
    void stop() { agent.stop(); }
    void freeze() { agent.setPaused(true); }
    void thaw() { agent.setPaused(false); }
    QString host() const { return onPort(port); }

    const quint16 port;

private:
    SnmpTestAgent agent;
};

class SnmpTargetTest : public ::testing::Test
{
protected:
    SnmpTargetHarness harness;
};
} // namespace

TEST_F(SnmpTargetTest, StatusCodesAndTextsFollowTheProbeObject)
{
    // No agent is asked here: the probe object's status is set by hand.
    const auto target = SnmpTargetHarness::make(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->snmpSysInfo() && target->snmpIfMeter());
    EXPECT_EQ(target->snmpIfMeter()->interfaceIndex(), QStringLiteral("1"));
    EXPECT_EQ(target->snmpSysInfo()->interfaceIndex(), 1);

    // A new probe object has no status yet: initialising, not polled.
    EXPECT_EQ(target->status(), 3u);
    EXPECT_EQ(target->errorMessage(), QStringLiteral("Unknown status"));
    EXPECT_TRUE(target->isInitialising());
    EXPECT_FALSE(target->isReady());
    EXPECT_TRUE(target->hasError());
    EXPECT_FALSE(target->isVisible());

    struct Case {
        std::optional<QString> error; // nullopt: the probe object's error is cleared
        QString statusText;           // set directly when not empty and error is ""
        quint64 status;
        QString message;
        bool hasError;
        bool isUnreachable;
    } cases[] = {
        {std::nullopt, {}, 0, "Good response received", false, false},
        {QStringLiteral("Timeout"), {}, 5, "No response", true, true},
        {QStringLiteral("Interface down"), {}, 5, "Interface down", true, true},
        {QStringLiteral("Authentication failure (incorrect password, community or key)"), {}, 5,
         "Authentication failure", true, true},
        {QStringLiteral("Unknown user name"), {}, 5, "User not found", true, true},
        {QStringLiteral("Unknown host (router)"), {}, 3, "Hostname is unknown", true, true},
        {QStringLiteral("No Such Object available on this agent at this OID"), {}, 5,
         "The Interface appears to be invalid", true, true},
        {QString(), {}, 5, "An unknown error occured", true, true},
        // Counters at 0 are a warning; the target is polled (0 is the base its traffic counts from).
        {QString(), QStringLiteral("Interface appears inactive"), 4, "Interface appears inactive", false, false},
    };
    for (const Case &c : cases) {
        const auto probe = target->snmpSysInfo();
        if (!c.error)
            probe->clearError();
        else if (!c.statusText.isEmpty())
            probe->setStatusText(c.statusText);
        else
            probe->setError(*c.error);
        const std::string what = c.message.toStdString();
        EXPECT_EQ(target->status(), c.status) << what;
        EXPECT_EQ(target->errorMessage(), c.message) << what;
        EXPECT_EQ(target->hasError(), c.hasError) << what;
        EXPECT_EQ(target->isUnreachable(), c.isUnreachable) << what;
        EXPECT_FALSE(target->isInitialising()) << what;
        EXPECT_TRUE(target->isReady()) << what;
        EXPECT_EQ(target->isVisible(), true) << what;
    }

    // A disabled target answers 7 and "Disabled" whatever its probe object
    // says; it has both pollers but opens no session and logs nothing.
    LogCapture log;
    const auto disabled = SnmpTargetHarness::make(QStringLiteral("127.0.0.1"), {{Keys::TargetEnabled, false}});
    ASSERT_TRUE(disabled->snmpSysInfo() && disabled->snmpIfMeter());
    EXPECT_FALSE(disabled->snmpIfMeter()->hasOpenSession());
    EXPECT_FALSE(disabled->snmpSysInfo()->hasOpenSession());
    for (const std::optional<QString> &error : {std::optional<QString>(), std::optional<QString>(QStringLiteral("Timeout"))}) {
        if (error)
            disabled->snmpSysInfo()->setError(*error);
        else
            disabled->snmpSysInfo()->clearError();
        EXPECT_EQ(disabled->status(), 7u);
        EXPECT_EQ(disabled->errorMessage(), QStringLiteral("Disabled"));
        EXPECT_FALSE(disabled->isVisible());
    }
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}

TEST_F(SnmpTargetTest, DescriptionAndWatchedHost)
{
    struct Case {
        QVariantMap values;
        QString interfaceName; // given to the probe object when not empty
        QString description;
        std::optional<QString> watched;
    } cases[] = {
        {{{Keys::TargetDescription, QStringLiteral("Office router")}}, QStringLiteral("eth0"), "Office router",
         "127.0.0.1"},
        {{{Keys::TargetDescription, QString()}}, QStringLiteral("eth0"), "", "127.0.0.1"},
        {{}, QStringLiteral("eth0"), "127.0.0.1 eth0", "127.0.0.1"},
        {{}, {}, "127.0.0.1", "127.0.0.1"},
        {{{Keys::SnmpHostname, QStringLiteral("127.0.0.1:1161")}}, {}, "127.0.0.1:1161", "127.0.0.1"},
        {{{Keys::SnmpHostname, QStringLiteral("[::1]:1161")}}, QStringLiteral("lo"), "[::1]:1161 lo", "::1"},
        {{{Keys::SnmpHostname, QStringLiteral("tcp:router:161")}}, {}, "tcp:router:161", std::nullopt},
        {{{Keys::SnmpHostname, QVariant()}}, QStringLiteral("eth0"), "...", std::nullopt},
    };
    for (const Case &c : cases) {
        QVariantMap values = c.values;
        const bool noHost = values.contains(Keys::SnmpHostname) && !values.value(Keys::SnmpHostname).isValid();
        values.remove(Keys::SnmpHostname);
        const QString host = c.values.value(Keys::SnmpHostname, QStringLiteral("127.0.0.1")).toString();
        const auto target = SnmpTargetHarness::make(host, values);
        if (noHost)
            target->configuration()->remove(Keys::SnmpHostname);
        if (!c.interfaceName.isEmpty())
            target->snmpSysInfo()->setInterfaceName(c.interfaceName);
        EXPECT_EQ(target->description(), c.description) << c.description.toStdString();
        EXPECT_EQ(target->targetNetworkAddress(), c.watched) << c.description.toStdString();
    }
}

TEST_F(SnmpTargetTest, PollsDropsOutWhenTheAgentDiesAndComesBackThroughTheProbe)
{
    RestartableAgent agent;
    ASSERT_TRUE(agent.start());
    // The poll's clock runs with the host's, plus a jump the test makes.
    auto jump = std::make_shared<std::atomic<quint64>>(0);
    const auto target = SnmpTargetHarness::make(agent.host());
    target->setClock([jump] { return MonotonicClock::nowNanoseconds() + jump->load(); });
    const auto history = SnmpTargetHarness::historyOf(*target);
    ASSERT_TRUE(history);

    // Not ready before the first probe: the poll reads nothing.
    SnmpTargetHarness::poll(*target);
    EXPECT_TRUE(history->added.isEmpty());
    EXPECT_TRUE(SnmpTargetHarness::samples(target->inDataArray()).empty());

    SnmpTargetHarness::probe(*target);
    EXPECT_EQ(target->status(), 0u);
    EXPECT_EQ(target->errorMessage(), QStringLiteral("Good response received"));
    EXPECT_FALSE(target->hasError());
    EXPECT_TRUE(target->isReady());
    EXPECT_EQ(SnmpTargetHarness::stateCodes(*target), QList<qint64>({3})) << "a new target starts in error";
    EXPECT_TRUE(target->configuration()->stringValue(Keys::SnmpSystemDescription).startsWith(QLatin1String("Linux")));
    EXPECT_EQ(target->description(), agent.host() + QStringLiteral(" lo"));

    // Three polls through the base poll: the first primes, the next two give rates.
    for (int i = 0; i < 3; ++i) {
        SnmpTargetHarness::poll(*target);
        QThread::msleep(200);
    }
    ASSERT_EQ(history->added.size(), 2);
    for (const auto &added : history->added) {
        EXPECT_GT(added.in, 0);
        EXPECT_GT(added.out, 0);
    }
    const std::vector<double> rates = SnmpTargetHarness::samples(target->inDataArray());
    // The probe's error sample, then (after the priming reading) one rate.
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_EQ(rates.front(), -1.0);
    EXPECT_GT(rates.back(), 0.0);
    EXPECT_TRUE(target->hasPolledTargetSucccess());

    // The agent dies: one failed poll, and the main window stops polling.
    agent.stop();
    SnmpTargetHarness::poll(*target);
    EXPECT_TRUE(target->hasError());
    EXPECT_EQ(target->status(), 5u);
    EXPECT_EQ(target->errorMessage(), QStringLiteral("No response"));
    EXPECT_TRUE(target->isUnreachable());
    EXPECT_EQ(SnmpTargetHarness::samples(target->outDataArray()).back(), -1.0);
    EXPECT_EQ(history->added.last().in, -1);

    // Probes while it is down change nothing but fill the gap: 20 s pass.
    const double scaleBefore = target->scaleFactor();
    const size_t before = SnmpTargetHarness::samples(target->inDataArray()).size();
    jump->store(20ull * 1000000000ull);
    SnmpTargetHarness::probe(*target);
    SnmpTargetHarness::probe(*target);
    EXPECT_EQ(target->errorMessage(), QStringLiteral("No response"));
    EXPECT_FALSE(target->snmpSysInfo()->hasOpenSession())
        << "a failed probe holds no socket either: in an outage every target probes";
    EXPECT_EQ(target->scaleFactor(), scaleBefore);
    const std::vector<double> filled = SnmpTargetHarness::samples(target->inDataArray());
    const std::vector<double> times = SnmpTargetHarness::timestamps(target->inDataArray());
    ASSERT_GE(filled.size(), before + 20);
    for (size_t i = before; i < filled.size(); ++i) {
        EXPECT_EQ(filled[i], -1.0) << i;
        EXPECT_NEAR(times[i] - times[i - 1], 1e9, 1.0) << "one error sample per poll interval";
    }
    EXPECT_EQ(SnmpTargetHarness::samples(target->outDataArray()).size(), filled.size());

    // Back: the next probe brings it to health; the poll works again.
    ASSERT_TRUE(agent.start());
    SnmpTargetHarness::probe(*target);
    EXPECT_FALSE(target->hasError());
    EXPECT_EQ(target->status(), 0u);
    EXPECT_EQ(SnmpTargetHarness::stateCodes(*target), QList<qint64>({3, 5, 3}));
    EXPECT_EQ(history->recordingLogger->lines,
              QStringList({QStringLiteral("Target is up"), QStringLiteral("Target is down"), QStringLiteral("Target is up")}));
    const qsizetype addedBefore = history->added.size();
    SnmpTargetHarness::poll(*target);
    SnmpTargetHarness::poll(*target);
    ASSERT_EQ(history->added.size(), addedBefore + 2);
    EXPECT_GT(history->added.last().in, 0);
}

TEST_F(SnmpTargetTest, GoodProbeTakesScaleFactorDescriptionAndLookedUpIndexFailedProbeNothing)
{
    RestartableAgent agent;
    ASSERT_TRUE(agent.start());
    const QVariantMap values{{Keys::AutomaticScaling, 0},
                             {Keys::ScaleFactor, 2.5},
                             {Keys::SnmpLookupInterfaceByName, true},
                             {Keys::InterfaceName, QStringLiteral("lo")},
                             {Keys::InterfaceIndex, -1}};
    const auto target = SnmpTargetHarness::make(agent.host(), values);
    EXPECT_EQ(target->snmpIfMeter()->interfaceIndex(), QStringLiteral("1")) << "looked up at configuration";
    EXPECT_EQ(target->scaleFactor(), 1.0);
    SnmpTargetHarness::probe(*target);
    EXPECT_EQ(target->scaleFactor(), 2.5);
    EXPECT_EQ(target->configuration()->value(Keys::InterfaceIndex).toLongLong(), 1);
    EXPECT_EQ(target->snmpIfMeter()->interfaceIndex(), QStringLiteral("1"));
    EXPECT_TRUE(target->configuration()->contains(Keys::SnmpSystemDescription));

    // The scale factor multiplies what reaches the history store.
    SnmpTargetHarness::poll(*target);
    SnmpTargetHarness::poll(*target);
    ASSERT_FALSE(SnmpTargetHarness::historyOf(*target)->added.isEmpty());
    EXPECT_EQ(SnmpTargetHarness::historyOf(*target)->added.last().scale, 2.5);

    // No agent on this port: the probe fails and stores nothing.
    const auto silent = SnmpTargetHarness::make(onPort(SnmpTestAgent::freeUdpPort()),
                                                {{Keys::AutomaticScaling, 0}, {Keys::ScaleFactor, 2.5},
                                                 {Keys::SnmpLookupInterfaceByName, true},
                                                 {Keys::InterfaceName, QStringLiteral("lo")},
                                                 {Keys::InterfaceIndex, 7}});
    EXPECT_EQ(silent->snmpIfMeter()->interfaceIndex(), QStringLiteral("7")) << "the stored index when no agent answers";
    SnmpTargetHarness::probe(*silent);
    EXPECT_EQ(silent->errorMessage(), QStringLiteral("No response"));
    EXPECT_FALSE(silent->snmpSysInfo()->hasOpenSession()) << "a probe that found no agent holds no socket";
    EXPECT_EQ(silent->scaleFactor(), 1.0);
    EXPECT_FALSE(silent->configuration()->contains(Keys::SnmpSystemDescription));
    EXPECT_EQ(silent->configuration()->value(Keys::InterfaceIndex).toLongLong(), 7);
    EXPECT_TRUE(SnmpTargetHarness::stateCodes(*silent).isEmpty()) << "already in error: no state line";
    EXPECT_GT(silent->previousSysInfoAbsoluteTimeNano(), 0u);
}

TEST_F(SnmpTargetTest, ReconfigurationKeepsThePollersResetReplacesThem)
{
    RestartableAgent agent;
    ASSERT_TRUE(agent.start());
    const auto target = SnmpTargetHarness::make(agent.host());
    SnmpTargetHarness::probe(*target);
    ASSERT_FALSE(target->hasError());
    const auto meter = target->snmpIfMeter();
    const auto probe = target->snmpSysInfo();
    EXPECT_TRUE(meter->hasOpenSession());
    EXPECT_FALSE(probe->hasOpenSession()) << "a healthy target's probe object holds no socket";

    target->configuration()->setValue(Keys::InterfaceIndex, 2);
    target->setConfiguration(target->configuration());
    SnmpTargetHarness::drain(*target); // the pollers are re-initialised on the target's queue
    EXPECT_EQ(target->snmpIfMeter(), meter);
    EXPECT_EQ(target->snmpSysInfo(), probe);
    EXPECT_EQ(meter->interfaceIndex(), QStringLiteral("2"));
    EXPECT_EQ(probe->interfaceIndex(), 2);

    // reset() (after a wake) forgets the counters and makes new pollers: the
    // target waits for its next probe again.
    target->reset();
    SnmpTargetHarness::drain(*target);
    EXPECT_NE(target->snmpIfMeter(), meter);
    EXPECT_NE(target->snmpSysInfo(), probe);
    EXPECT_TRUE(target->snmpIfMeter()->hasOpenSession() && target->snmpSysInfo()->hasOpenSession());
    EXPECT_EQ(target->snmpIfMeter()->interfaceIndex(), QStringLiteral("2"));
    EXPECT_EQ(target->errorMessage(), QStringLiteral("Unknown status"));
    EXPECT_FALSE(target->isReady());
    SnmpTargetHarness::probe(*target);
    EXPECT_TRUE(target->isReady());

    // A disabled target keeps its pollers.
    const auto disabled = SnmpTargetHarness::make(agent.host(), {{Keys::TargetEnabled, false}});
    const auto kept = disabled->snmpSysInfo();
    disabled->resetSnmp();
    EXPECT_EQ(disabled->snmpSysInfo(), kept);
}

// A reload (every target re-configured in place, some deleted) while every
// poll waits on a frozen agent: the main thread never waits for a poll,
// the event loop keeps its timers, and the pool grows by its spare workers
// at most, however many targets wait.
TEST_F(SnmpTargetTest, AFrozenAgentHoldsNoMainThreadUpAndNoThreadPerTarget)
{
    RestartableAgent agent;
    ASSERT_TRUE(agent.start());
    std::vector<std::shared_ptr<SnmpMonitoredTarget>> targets;
    for (int i = 0; i < 60; ++i)
        targets.push_back(SnmpTargetHarness::make(agent.host(), {{Keys::SnmpTimeout, 0.5}}));
    for (const auto &target : targets) {
        SnmpTargetHarness::probe(*target);
        ASSERT_FALSE(target->hasError()) << target->errorMessage().toStdString();
    }
    const int threadsBefore = TestSupport::processThreads();

    agent.freeze();
    for (const auto &target : targets)
        target->update();
    for (const auto &target : targets)
        ASSERT_TRUE(target->updateQueue().isBusy()) << "the poll is queued or waits on the agent";

    MainThreadWaits waits;
    waits.start();
    for (const auto &target : targets) {
        target->configuration()->setValue(Keys::SnmpTimeout, 0.4);
        waits.call([&] { target->setConfiguration(target->configuration()); });
    }
    waits.deletion([&] { targets.resize(30); }); // deleted while their polls wait
    TestSupport::spin(300);
    waits.stop();
    const int threadsWaiting = TestSupport::processThreads();

    waits.expectNoWait();
    // Eight workers and sixteen spares for waiting ones, whatever the count of targets.
    EXPECT_LE(threadsWaiting - threadsBefore, 24) << threadsBefore << " -> " << threadsWaiting;

    agent.thaw();
    for (const auto &target : targets) {
        SnmpTargetHarness::drain(*target);
        EXPECT_FLOAT_EQ(target->snmpIfMeter()->snmpTimeout(), 0.4f) << "re-configured once its poll was over";
    }
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        SnmpTargetHarness::probe(*targets.front());
        return !targets.front()->hasError();
    }, 10000)) << targets.front()->errorMessage().toStdString();
}

// A tick's polls send their requests ahead together; the first of them
// waiting on a frozen agent holds none of the others up: they end long
// before its time-out, with good readings.
TEST_F(SnmpTargetTest, PollsSentAheadWithAFrozenAgentsPollEndWithoutIt)
{
    RestartableAgent stopping, healthy;
    ASSERT_TRUE(stopping.start());
    ASSERT_TRUE(healthy.start());
    std::vector<std::shared_ptr<SnmpMonitoredTarget>> targets;
    targets.push_back(SnmpTargetHarness::make(stopping.host(), {{Keys::SnmpTimeout, 3.0}}));
    for (int i = 0; i < 15; ++i)
        targets.push_back(SnmpTargetHarness::make(healthy.host(), {{Keys::SnmpTimeout, 3.0}}));
    for (const auto &target : targets) {
        SnmpTargetHarness::probe(*target);
        target->update(); // a first reading of its own
        SnmpTargetHarness::drain(*target);
        ASSERT_FALSE(target->hasError()) << target->errorMessage().toStdString();
    }
    stopping.freeze();
    {
        const DispatchQueue::SubmissionBatch tick;
        for (const auto &target : targets)
            target->update();
    }
    const auto healthyDone = [&] {
        return std::none_of(targets.begin() + 1, targets.end(),
                            [](const auto &target) { return target->updateQueue().isBusy(); });
    };
    EXPECT_TRUE(TestSupport::waitUntil(healthyDone, 2000))
        << "timed out waiting for the healthy agent's polls behind the frozen agent's (time-out 3 s)";
    EXPECT_TRUE(targets.front()->updateQueue().isBusy()) << "the frozen agent's poll still waits";
    for (size_t i = 1; i < targets.size(); ++i)
        EXPECT_FALSE(targets[i]->hasError()) << i << ": " << targets[i]->errorMessage().toStdString();
    stopping.thaw();
    SnmpTargetHarness::drain(*targets.front());
}

TEST_F(SnmpTargetTest, SessionsThatCannotOpenAreLogged)
{
    LogCapture log;
    const auto target = SnmpTargetHarness::make(QStringLiteral("no such host!"));
    ASSERT_TRUE(target);
    EXPECT_EQ(log.count(QStringLiteral("Net-SNMP failed to initialise. Is networking up?")), 2);
    target->resetSnmp();
    SnmpTargetHarness::drain(*target);
    EXPECT_EQ(log.count(QStringLiteral("Net-SNMP failed to re-initialise. Is networking up?")), 2);
    EXPECT_EQ(target->errorMessage(), QStringLiteral("Hostname is unknown"));
    EXPECT_EQ(target->status(), 3u);
    EXPECT_FALSE(target->reachability()) << "a refused host text is not watched";
}

TEST_F(SnmpTargetTest, AgentCacheTimeIsSetWhenConfigured)
{
    RestartableAgent agent;
    ASSERT_TRUE(agent.start());
    Snmp reader;
    reader.initWithSnmpVersion(Snmp::V2c, agent.host(), QStringLiteral("public"), 0, 0, 0, {}, {}, {}, 0.5f);
    const QString cacheTime = QStringLiteral("NET-SNMP-AGENT-MIB::nsCacheTimeout.1.3.6.1.2.1.2.2");
    const auto read = [&] {
        const auto records = reader.get({cacheTime}, false);
        return records && !records->isEmpty() ? records->first().value(QStringLiteral("oidValue")).toString() : QString();
    };
    ASSERT_EQ(read(), QStringLiteral("0"));

    const auto plain = SnmpTargetHarness::make(agent.host(), {{Keys::SnmpCommunity, QStringLiteral("private")}});
    SnmpTargetHarness::drain(*plain);
    EXPECT_NE(read(), QStringLiteral("1")) << "only when the target asks for it";

    const auto target = SnmpTargetHarness::make(agent.host(), {{Keys::SnmpCommunity, QStringLiteral("private")},
                                                               {Keys::SnmpSetUpdateInterval, true}});
    SnmpTargetHarness::drain(*target);
    EXPECT_EQ(read(), QStringLiteral("1"));
}

TEST_F(SnmpTargetTest, InterfaceListsBuildChooserRowsWithLiveMiniGraphs)
{
    RestartableAgent agent;
    ASSERT_TRUE(agent.start());
    const auto target = SnmpTargetHarness::make(agent.host());
    const auto probe = target->snmpSysInfo();
    QObject owner;
    const SnmpSysInfo::Rows rows = probe->getInterfacesListWithConfigurationTarget(*target->configuration(), &owner);
    ASSERT_FALSE(rows.isEmpty());
    const CAInterfaceList chooserRows = SnmpCAInterfaceRow::caInterfacesOf(rows);
    ASSERT_EQ(chooserRows.size(), rows.size());
    const CAInterfaceRef lo = CAInterface::locateExistingInterfaceName(chooserRows, QStringLiteral("lo"));
    ASSERT_TRUE(lo);
    EXPECT_EQ(lo->interfaceType(), qint64(CAInterface::SnmpInterface));
    EXPECT_EQ(lo->ifIndex(), QStringLiteral("1"));
    EXPECT_EQ(lo->ipAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(lo->viewController(), &owner);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return lo->miniGraph() != nullptr; }, 2000));

    probe->refreshInterfacesXferSpeeds(rows);
    QThread::msleep(300);
    probe->refreshInterfacesXferSpeeds(rows);
    EXPECT_EQ(lo->hcCounters(), QStringLiteral("Yes"));
    EXPECT_EQ(lo->snmpVersion(), std::optional<qint64>(1));
    ASSERT_TRUE(lo->inBytesSec().has_value());
    EXPECT_GT(*lo->inBytesSec(), 0.0);
    EXPECT_GT(lo->totalBytesIn().value_or(0), 0u);
    const auto &series = lo->miniGraph()->inDataArray();
    ASSERT_EQ(series.data().size(), 1u) << "the first refresh primes the mini graph";
    EXPECT_NEAR(series.data().front(), *lo->inBytesSec(), *lo->inBytesSec() * 0.01);
}

TEST_F(SnmpTargetTest, TheSweepsCandidatesAreThePrimarySubnets)
{
    const QStringList expected = VQNetworkInfo::getDiscoverableDevicesForActiveSubnet();
    SnmpAutoDiscoverController controller; // nothing is probed before startDiscovery()
    QStringList addresses;
    for (const auto &device : controller.discoverableDevices())
        addresses << device->ipAddress();
    EXPECT_EQ(addresses, expected);
    if (!expected.isEmpty()) {
        EXPECT_EQ(addresses.first(), QStringLiteral("localhost"));
    }
}

TEST_F(SnmpTargetTest, AWrongPrivacyPassPhraseFailsOnlyItsOwnTargetOfTheSameUser)
{
    // Two targets of one SNMPv3 user on one agent, one with a wrong privacy
    // pass phrase, with the desktop's time-out: the agent never answers the
    // wrong one (it cannot decrypt its requests), which must not hold the
    // right one up; whichever is made and asked first.
    constexpr int SixGoodSamplesTimeoutMs = 30000;
    constexpr size_t Wanted = 6;
    RestartableAgent agent;
    ASSERT_TRUE(agent.start());
    const auto makeTarget = [&](const QString &privacyPassPhrase) {
        return SnmpTargetHarness::make(agent.host(), {{Keys::SnmpVersion, 2},
                                                      {Keys::SnmpV3SecurityLevel, 2},
                                                      {Keys::SnmpV3AuthProtocol, 1},
                                                      {Keys::SnmpV3PrivProtocol, 1},
                                                      {Keys::SnmpV3SecurityName, QStringLiteral("shauser")},
                                                      {Keys::SnmpV3AuthKey, QStringLiteral("shapassword1")},
                                                      {Keys::SnmpV3PrivKey, privacyPassPhrase},
                                                      {Keys::SnmpTimeout, 2.0}});
    };
    for (const bool wrongFirst : {true, false}) {
        SCOPED_TRACE(wrongFirst ? "the wrong one first" : "the right one first");
        std::shared_ptr<SnmpMonitoredTarget> right, wrong;
        if (wrongFirst) {
            wrong = makeTarget(QStringLiteral("notthepassword"));
            right = makeTarget(QStringLiteral("aespassword1"));
        } else {
            right = makeTarget(QStringLiteral("aespassword1"));
            wrong = makeTarget(QStringLiteral("notthepassword"));
        }
        const std::vector<std::shared_ptr<SnmpMonitoredTarget>> order =
            wrongFirst ? std::vector{wrong, right} : std::vector{right, wrong};
        {
            MainWindowTicks ticks(order);
            EXPECT_TRUE(TestSupport::waitUntil([&] { return SnmpTargetHarness::goodSamples(*right) >= Wanted; }, SixGoodSamplesTimeoutMs))
                << SnmpTargetHarness::goodSamples(*right) << " good samples; status " << right->errorMessage().toStdString();
        }
        // Once it counts, every poll of the right one gives a rate.
        const std::vector<double> rates = SnmpTargetHarness::samples(right->inDataArray());
        const auto firstGood = std::find_if(rates.begin(), rates.end(), [](double rate) { return rate >= 0; });
        EXPECT_TRUE(std::all_of(firstGood, rates.end(), [](double rate) { return rate >= 0; }));
        EXPECT_EQ(right->errorMessage(), QStringLiteral("Good response received"));
        EXPECT_TRUE(wrong->hasError());
        EXPECT_NE(wrong->errorMessage(), QStringLiteral("Good response received"));
        EXPECT_EQ(SnmpTargetHarness::goodSamples(*wrong), 0u);
        SnmpTargetHarness::drain(*right);
        SnmpTargetHarness::drain(*wrong);
    }
}

TEST_F(SnmpTargetTest, APollThatFailsAfterAGoodProbeKeepsItsError)
{
    // The probe's good outcome and a later failed poll, both on the target's
    // queue before the main thread runs what they left: the failure stands.
    RestartableAgent agent;
    ASSERT_TRUE(agent.start());
    const auto target = SnmpTargetHarness::make(agent.host());
    ASSERT_TRUE(target->hasError()) << "a new target starts in error";
    target->updateSysInfo();
    target->updateQueue().sync([] {});
    ASSERT_FALSE(target->hasError()) << target->errorMessage().toStdString();
    agent.stop();
    target->update();
    SnmpTargetHarness::drain(*target);
    EXPECT_TRUE(target->hasError());
    EXPECT_EQ(target->errorMessage(), QStringLiteral("No response"));
}

// A sweep of a /24 where nothing answers (every candidate's datagrams land on
// a socket of the test that never replies, so each probe waits its whole
// time-out) while 20 targets poll once a second: every target's samples keep
// coming each second through the sweep's first two rounds of probes.
TEST_F(SnmpTargetTest, ASweepOfASilentSubnetHoldsUpNoPoll)
{
    RestartableAgent agent;
    ASSERT_TRUE(agent.start());
    std::vector<std::shared_ptr<SnmpMonitoredTarget>> targets;
    for (int i = 0; i < 20; ++i) {
        targets.push_back(SnmpTargetHarness::make(agent.host(), {{Keys::SnmpTimeout, 0.5}}));
        SnmpTargetHarness::probe(*targets.back());
        ASSERT_FALSE(targets.back()->hasError()) << targets.back()->errorMessage().toStdString();
    }

    QUdpSocket silent; // bound on every local address, read by no one
    ASSERT_TRUE(silent.bind(QHostAddress::AnyIPv4, 0)) << silent.errorString().toStdString();
    SnmpAutoDiscoverController::Devices candidates{SnmpDiscoverableDevice::create(agent.host())};
    for (int host = 1; host <= 254; ++host)
        candidates.append(SnmpDiscoverableDevice::create(QStringLiteral("127.88.0.%1:%2").arg(host).arg(silent.localPort())));
    SnmpAutoDiscoverController sweep(candidates);

    // The main window's tick: every target polled each second. The moments
    // each target's sample count grows are noted as they come.
    std::vector<std::vector<qint64>> arrivals(targets.size());
    std::vector<size_t> counts(targets.size(), 0);
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        for (const auto &target : targets)
            target->update();
    });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (size_t i = 0; i < targets.size(); ++i) {
            const size_t n = SnmpTargetHarness::samples(targets[i]->inDataArray()).size();
            if (n != counts[i])
                arrivals[i].push_back(clock.elapsed());
            counts[i] = n;
        }
    });
    tick.start(1000);
    watch.start(50);
    // Polls settle into their pace before the sweep starts.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return std::all_of(arrivals.begin(), arrivals.end(), [](const auto &a) { return a.size() >= 2; });
    }, 15000)) << "timed out waiting for every target's first samples";
    const qint64 sweepStart = clock.elapsed();
    sweep.startDiscovery();
    const quint64 twoRounds = 2 * SnmpAutoDiscoverController::MaximumProbesInFlight;
    const bool swept = TestSupport::waitUntil([&] { return sweep.devicesScanned() >= twoRounds; }, 60000);
    const qint64 sweepEnd = clock.elapsed();
    const quint64 inFlight = sweep.probesInFlight();
    sweep.stopDiscovery();
    tick.stop();
    watch.stop();
    ASSERT_TRUE(swept) << "timed out waiting for " << twoRounds << " probes of the sweep to end ("
                       << sweep.devicesScanned() << " did)";
    EXPECT_EQ(inFlight, SnmpAutoDiscoverController::MaximumProbesInFlight) << "the sweep ran at its full width";
    EXPECT_GE(sweepEnd - sweepStart, 4000) << "the silent candidates answered";

    // A poll each second: on a loaded machine a sample may come late, never
    // a whole probe's time-out late.
    constexpr qint64 LongestGapMs = 3500;
    for (size_t i = 0; i < targets.size(); ++i) {
        qint64 previous = sweepStart, longest = 0;
        for (qint64 at : arrivals[i]) {
            if (at <= sweepStart)
                continue;
            longest = std::max(longest, at - previous);
            previous = at;
        }
        longest = std::max(longest, sweepEnd - previous);
        EXPECT_LE(longest, LongestGapMs) << "target " << i << ": the longest wait for a sample during the sweep";
    }
}
