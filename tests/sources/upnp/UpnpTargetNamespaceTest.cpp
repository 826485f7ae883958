// UPnP targets against a real gateway (miniupnpd in namespaces the test
// makes): discovery attaches it to the targets that name it, the base poll
// reads its counters, and outages are reported once each way.
#include "GatewayTest.h"
#include "UpnpConstants.h"
#include "UpnpDeviceDescription.h"
#include "UpnpTargetRig.h"

#include "DispatchQueue.h"
#include "KTBandwidthHistory.h"
#include "MainThreadWaits.h"
#include "ProcessThreads.h"
#include "UsageServices.h"

#include <QElapsedTimer>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {
const QString GatewayUdn = QStringLiteral("uuid:3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b");
const QString GatewayName = QStringLiteral("Corvane Test Gateway");
const QString GatewayLocation = QStringLiteral("http://192.168.77.1:5000/rootDesc.xml");

class UpnpTargetGatewayTest : public GatewayTest
{
protected:
    void TearDown() override
    {
        rig.reset(); // before the controller it is wired to
        GatewayTest::TearDown();
    }

    // In the child: the rig, then the gateway, discovered with the rig's targets visible.
    // before runs once the rig is there, before the targets are made.
    std::shared_ptr<VQUPnPDevice> discoverWith(const QList<QVariantMap> &targets, const std::function<void()> &before = {})
    {
        rig = std::make_unique<UpnpTargetRig>();
        if (before)
            before();
        for (const QVariantMap &values : targets)
            made.append(rig->make(values));
        const auto device = discover(&rig->source);
        if (controller)
            rig->attachTo(*controller);
        for (const auto &target : std::as_const(made))
            target->setUpnpController(controller.get());
        return device;
    }

    std::unique_ptr<UpnpTargetRig> rig;
    QList<std::shared_ptr<UpnpMonitoredTarget>> made;
};

// As the first-time setup stores a gateway: its UDN, and the location that gives the watched host.
const QVariantMap ByUuid{{UpnpConstants::UpnpDeviceUuid, GatewayUdn}, {UpnpConstants::UpnpDeviceXmlLocation, GatewayLocation}};

// A target with the identity its history file is named by.
QVariantMap withUuid(QVariantMap values)
{
    values.insert(TargetKeys::TargetUuid, QUuid::createUuid().toString(QUuid::WithoutBraces));
    return values;
}
} // namespace

TEST_P(UpnpTargetGatewayTest, DiscoveryAttachesTheGatewayToTheTargetsThatNameIt)
{
    if (runInChild())
        return;
    const QList<QVariantMap> targets = {
        // The UDN matches although the stored location and name are old.
        {{UpnpConstants::UpnpDeviceUuid, GatewayUdn},
         {UpnpConstants::UpnpDeviceXmlLocation, QStringLiteral("http://192.168.77.1:4999/old.xml")},
         {UpnpConstants::UpnpDeviceFriendlyName, QStringLiteral("Old name")}},
        {{UpnpConstants::UpnpDeviceXmlLocation, GatewayLocation}},
        // A router that was replaced: its identity matches no gateway, its name does.
        {{UpnpConstants::UpnpDeviceUuid, QStringLiteral("uuid:replaced-router")},
         {UpnpConstants::UpnpDeviceXmlLocation, QStringLiteral("http://192.168.77.1:4999/gone.xml")},
         {UpnpConstants::UpnpDeviceFriendlyName, GatewayName}},
        {{UpnpConstants::UpnpDeviceXmlLocation, GatewayLocation.toUpper()},
         {UpnpConstants::UpnpDeviceFriendlyName, GatewayName.toLower()}},
        {{UpnpConstants::UpnpDeviceFriendlyName, QStringLiteral("Neighbour's Gateway")},
         {UpnpConstants::UpnpDeviceXmlLocation, GatewayLocation.left(GatewayLocation.size() - 1)}},
    };
    const auto device = discoverWith(targets);
    ASSERT_TRUE(device);
    ASSERT_EQ(device->controlPointDevice()->descriptionUrl().toString(), GatewayLocation);
    const auto &byUuid = made[0], &byLocation = made[1], &byName = made[2], &caseDiffers = made[3], &other = made[4];

    EXPECT_EQ(byUuid->upnpDevice(), device);
    EXPECT_EQ(byLocation->upnpDevice(), device);
    EXPECT_EQ(byName->upnpDevice(), device) << "the friendly name stands in when nothing matches exactly";
    EXPECT_FALSE(caseDiffers->upnpDevice()) << "texts compare exactly, case included";
    EXPECT_FALSE(other->upnpDevice());

    for (const auto &target : {byUuid, byLocation, byName}) {
        EXPECT_TRUE(target->runProbe());
        EXPECT_EQ(target->status(), 0u);
        EXPECT_EQ(target->errorMessage(), QStringLiteral("Good response received"));
        EXPECT_FALSE(target->hasError());
    }
    EXPECT_EQ(byName->description(), GatewayName) << "the present device's own name";
    EXPECT_EQ(other->status(), 3u);
    EXPECT_EQ(other->errorMessage(), QStringLiteral("Looking for device..."));
    EXPECT_EQ(other->description(), QStringLiteral("Neighbour's Gateway"));

    // A target configured later is attached by its first probe's search and association.
    const auto later = rig->make(ByUuid);
    EXPECT_FALSE(later->upnpDevice());
    UpnpTargetRig::probe(*later);
    EXPECT_EQ(later->upnpDevice(), device);
    EXPECT_FALSE(later->hasError());
    EXPECT_TRUE(UpnpTargetRig::stateCodes(*later).isEmpty());
}

TEST_P(UpnpTargetGatewayTest, ATargetNamedByItsBareUuidAttachesAndLearnsTheLocation)
{
    if (runInChild())
        return;
    // As a user pastes it: no "uuid:" prefix, upper case, and no location.
    const QString bare = GatewayUdn.mid(5).toUpper();
    const auto device = discoverWith({{{UpnpConstants::UpnpDeviceUuid, bare}}});
    ASSERT_TRUE(device);
    const auto target = made[0];
    EXPECT_EQ(target->upnpDevice(), device);
    EXPECT_EQ(target->configuration()->stringValue(UpnpConstants::UpnpDeviceXmlLocation), GatewayLocation)
        << "the location comes from discovery";
    TestSupport::spin(20); // the watcher is remade on the main thread
    EXPECT_EQ(target->targetNetworkAddress(), std::optional<QString>(QStringLiteral("192.168.77.1")));
    EXPECT_TRUE(target->runProbe());
    EXPECT_EQ(target->errorMessage(), QStringLiteral("Good response received"));
    EXPECT_FALSE(target->hasError());
}

TEST_P(UpnpTargetGatewayTest, BasePollReadsTheCountersAndRatesFollowTheWanTraffic)
{
    if (runInChild())
        return;
    const auto device = discoverWith({ByUuid});
    ASSERT_TRUE(device);
    const auto target = made[0];
    ASSERT_TRUE(target->runProbe());
    ASSERT_FALSE(target->hasError());

    // A fresh WAN interface counts nothing yet, and a zero counter cannot prime a series.
    lab->sendWanTraffic(10, 100);
    target->runPoll(); // the first poll feeds only the totals
    // The target times its samples somewhere inside each poll: the time
    // between two samples lies between the gap from the end of one poll to
    // the start of the next and the span from the start of one to the end
    // of the next. A busy machine makes the polls themselves take longer.
    QElapsedTimer clock;
    clock.start();
    qint64 previousStart = clock.nsecsElapsed();
    target->runPoll(); // the second primes the series
    qint64 previousEnd = clock.nsecsElapsed();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const qint64 rx = lab->wanCounter(QStringLiteral("rx_bytes"));
        const qint64 tx = lab->wanCounter(QStringLiteral("tx_bytes"));
        const qint64 rxPackets = lab->wanCounter(QStringLiteral("rx_packets"));
        const qint64 txPackets = lab->wanCounter(QStringLiteral("tx_packets"));
        lab->sendWanTraffic(300 + 100 * round, 1200);
        const qint64 start = clock.nsecsElapsed();
        target->runPoll();
        const qint64 end = clock.nsecsElapsed();
        const double shortest = double(start - previousEnd) / 1e9, longest = double(end - previousStart) / 1e9;
        previousStart = start;
        previousEnd = end;
        const double rxDelta = double(lab->wanCounter(QStringLiteral("rx_bytes")) - rx);
        const double txDelta = double(lab->wanCounter(QStringLiteral("tx_bytes")) - tx);
        ASSERT_GT(rxDelta, 300 * 1200.0);

        const auto in = UpnpTargetRig::samples(target->inDataArray());
        const auto out = UpnpTargetRig::samples(target->outDataArray());
        ASSERT_EQ(in.size(), size_t(round + 1));
        ASSERT_EQ(out.size(), size_t(round + 1));
        // 1 % for the clocks' and the counters' rounding.
        EXPECT_GE(in.back(), 0.99 * rxDelta / longest) << "inbound rate, bytes per second";
        EXPECT_LE(in.back(), 1.01 * rxDelta / shortest) << "inbound rate, bytes per second";
        EXPECT_GE(out.back(), 0.99 * txDelta / longest) << "outbound rate, bytes per second";
        EXPECT_LE(out.back(), 1.01 * txDelta / shortest) << "outbound rate, bytes per second";

        // The totals get all four counters, the packets as the kernel counts them.
        const auto readings = UpnpTargetRig::readings(*target);
        ASSERT_EQ(readings.size(), round + 3);
        const auto &previous = readings[round + 1], &last = readings[round + 2];
        EXPECT_NEAR(double(last[0] - previous[0]), rxDelta, 0.01 * rxDelta);
        EXPECT_NEAR(double(last[1] - previous[1]), txDelta, 0.01 * txDelta);
        EXPECT_GE(last[2], rxPackets + 300 + 100 * round);
        EXPECT_LE(last[2], lab->wanCounter(QStringLiteral("rx_packets")));
        EXPECT_GE(last[3], txPackets + 300 + 100 * round);
        EXPECT_LE(last[3], lab->wanCounter(QStringLiteral("tx_packets")));
    }
    EXPECT_TRUE(target->hasPolledTargetSucccess());
    EXPECT_TRUE(UpnpTargetRig::stateCodes(*target).isEmpty());
}

TEST_P(UpnpTargetGatewayTest, ABurstFromCountersAtZeroIsCountedBothWaysAndTheSmoothedSeriesCarriesIt)
{
    if (runInChild())
        return;
    // The application's own history store, in this test's folder.
    const auto device = discoverWith({withUuid(ByUuid)}, [] {
        UsageServices::setDataDirectory(TestSupport::tempPath(QStringLiteral("upnp-history")));
        UsageServices::registerHistoryMakers();
    });
    ASSERT_TRUE(device);
    const auto target = made[0];
    ASSERT_TRUE(target->runProbe());
    // A fresh gateway: its WAN counters stand at 0 both ways.
    ASSERT_EQ(lab->wanCounter(QStringLiteral("rx_bytes")), 0);
    ASSERT_EQ(lab->wanCounter(QStringLiteral("tx_bytes")), 0);

    // Polls a second apart. A little traffic in the first interval, from
    // the 0s; quiet seconds; the burst; quiet seconds again.
    std::vector<double> intervals;
    QElapsedTimer sincePoll;
    const auto poll = [&] {
        target->runPoll();
        intervals.push_back(double(sincePoll.nsecsElapsed()) / 1e9);
        sincePoll.restart();
    };
    const auto quiet = [&](int polls) {
        for (int i = 0; i < polls; ++i) {
            QThread::msleep(1000);
            poll();
        }
    };
    sincePoll.start();
    target->runPoll();
    lab->sendWanTraffic(10, 1000);
    poll();
    const qint64 firstIn = lab->wanCounter(QStringLiteral("rx_bytes"));
    const qint64 firstOut = lab->wanCounter(QStringLiteral("tx_bytes"));
    quiet(4);
    lab->sendWanTraffic(84, 59500); // 5,000,000 bytes of echo data each way
    poll();
    constexpr int Tail = 5;
    quiet(Tail);
    TestSupport::spin(50); // the history takes the deltas on the main queue
    const qint64 rx = lab->wanCounter(QStringLiteral("rx_bytes"));
    const qint64 tx = lab->wanCounter(QStringLiteral("tx_bytes"));
    ASSERT_GT(rx, 5000000);
    ASSERT_GT(tx, 5000000);

    // The totals count every byte, the first interval from the 0s included.
    const auto readings = UpnpTargetRig::readings(*target);
    ASSERT_FALSE(readings.isEmpty());
    EXPECT_EQ(readings.first()[0], 0);
    EXPECT_EQ(readings.first()[1], 0);
    const QList<CounterDeltas> deltas = std::dynamic_pointer_cast<RecordingTotals>(target->totals())->deltas();
    ASSERT_GE(deltas.size(), 2);
    EXPECT_EQ(deltas.at(1).inBytes, std::optional<quint64>(quint64(firstIn)));
    EXPECT_EQ(deltas.at(1).outBytes, std::optional<quint64>(quint64(firstOut)));
    qint64 countedIn = 0, countedOut = 0;
    for (const CounterDeltas &d : deltas) {
        countedIn += qint64(d.inBytes.value_or(0));
        countedOut += qint64(d.outBytes.value_or(0));
    }
    EXPECT_EQ(countedIn, rx);
    EXPECT_EQ(countedOut, tx);

    // The history's minute rows carry them both ways.
    const auto history = std::dynamic_pointer_cast<KTBandwidthHistory>(target->history());
    ASSERT_TRUE(history);
    history->tipAllBuckets();
    qint64 historyIn = 0, historyOut = 0;
    for (const HistoryRow &row : history->fetchPeriodData(QDateTime::currentDateTimeUtc().addDays(-1),
                                                          QDateTime::currentDateTimeUtc().addDays(1),
                                                          history->entityNames().store[KTHistoryStore::Fine])) {
        historyIn += row.bytesIn;
        historyOut += row.bytesOut;
    }
    EXPECT_EQ(historyIn, rx);
    EXPECT_EQ(historyOut, tx);

    // The series: each sample is its interval's rate (the last samples
    // line up with the last intervals), and from the burst on the smoothed
    // samples (the default intervals) add up to the raw ones.
    for (const auto &[series, bytes] : {std::pair{target->inDataArray(), rx - firstIn},
                                        std::pair{target->outDataArray(), tx - firstOut}}) {
        const GraphDataArray taken = series->snapshot();
        const std::vector<double> raw = taken.data();
        const std::vector<double> smoothed = taken.smoothedData();
        ASSERT_GE(raw.size(), size_t(Tail + 5));
        ASSERT_EQ(smoothed.size(), raw.size());
        const size_t burst = raw.size() - Tail - 1;
        double carried = 0, rawSum = 0, smoothedSum = 0;
        for (size_t i = burst; i < raw.size(); ++i) {
            carried += raw[i] * intervals[intervals.size() - raw.size() + i];
            rawSum += raw[i];
            smoothedSum += smoothed[i];
        }
        // The program divides by the time between its own readings, the test
        // multiplies by the time between its calls: on a loaded machine the
        // two clocks part by some tens of milliseconds in the burst's interval.
        EXPECT_NEAR(carried, double(bytes), 0.06 * double(bytes));
        EXPECT_NEAR(smoothedSum, rawSum, 0.001 * rawSum) << "the smoothed samples carry the raw ones' bytes";
    }
}

TEST_P(UpnpTargetGatewayTest, KilledGatewayIsDownOnceAndUpOnceThroughTheProbe)
{
    if (runInChild())
        return;
    const auto device = discoverWith({ByUuid});
    ASSERT_TRUE(device);
    const auto target = made[0];
    ASSERT_TRUE(target->runProbe());
    target->runPoll();
    target->runPoll();
    ASSERT_FALSE(target->hasError());

    lab->killGateway();
    target->update(); // queued by a tick while the target was healthy
    target->update();
    target->updateQueue().sync([] {});
    EXPECT_EQ(UpnpTargetRig::readings(*target).size(), 3) << "the second queued poll is dropped";
    EXPECT_EQ(UpnpTargetRig::readings(*target).last(), (RecordingTotals::Reading{-1, -1, -1, -1}));
    EXPECT_TRUE(target->hasError());
    EXPECT_EQ(target->status(), 5u);
    EXPECT_EQ(target->errorMessage(), QStringLiteral("Device not responding"));
    EXPECT_TRUE(target->isUnreachable());

    const qsizetype errorsBefore = UpnpTargetRig::errorSamples(target->inDataArray());
    UpnpTargetRig::probe(*target);
    UpnpTargetRig::probe(*target);
    EXPECT_EQ(UpnpTargetRig::errorSamples(target->inDataArray()), errorsBefore + 2) << "one error sample per probe";
    EXPECT_EQ(UpnpTargetRig::stateCodes(*target), QList<qint64>{5}) << "exactly one \"Target is down\"";
    EXPECT_EQ(target->errorMessage(), QStringLiteral("Device not responding"));

    ASSERT_TRUE(lab->startGateway(lab->httpPort()));
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            UpnpTargetRig::probe(*target);
            return !target->hasError();
        },
        8000));
    UpnpTargetRig::probe(*target);
    EXPECT_EQ(UpnpTargetRig::stateCodes(*target), (QList<qint64>{5, 3})) << "exactly one \"Target is up\"";
    EXPECT_EQ(target->status(), 0u);
    EXPECT_EQ(target->errorMessage(), QStringLiteral("Good response received"));

    target->update();
    target->updateQueue().sync([] {});
    EXPECT_GE(UpnpTargetRig::readings(*target).last()[0], 0) << "the next tick polls again";
    EXPECT_EQ(UpnpTargetRig::stateCodes(*target), (QList<qint64>{5, 3}));
}

TEST_P(UpnpTargetGatewayTest, FrozenGatewayBoundsEveryCallAndHoldsNoPollUp)
{
    if (runInChild())
        return;
    const auto device = discoverWith({ByUuid});
    ASSERT_TRUE(device);
    const auto target = made[0];
    ASSERT_TRUE(target->runProbe());
    target->runPoll();

    lab->freezeGateway();
    // Three ticks' polls queued while the target still looked healthy: one
    // read waits out its first call's time-out, the others are dropped.
    const qint64 polls = elapsedMs([&] {
        for (int i = 0; i < 3; ++i)
            target->update();
        target->updateQueue().sync([] {});
    });
    EXPECT_GE(polls, 900);
    EXPECT_LT(polls, 1000 + 800) << "the read stops at its first counter action's time-out";
    EXPECT_EQ(UpnpTargetRig::readings(*target).size(), 2);
    EXPECT_EQ(UpnpTargetRig::readings(*target).last()[0], -1) << "a time-out is a failed read, never zero counters";
    EXPECT_EQ(target->errorMessage(), QStringLiteral("Device not responding"));

    bool healthy = true;
    const qint64 probe = elapsedMs([&] { healthy = target->runProbe(); });
    EXPECT_FALSE(healthy);
    EXPECT_GE(probe, 900);
    EXPECT_LT(probe, 1000 + 800) << "one counter action";
    EXPECT_EQ(UpnpTargetRig::stateCodes(*target), QList<qint64>{5});

    lab->thawGateway();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return target->runProbe(); }, 8000));
    EXPECT_EQ(UpnpTargetRig::stateCodes(*target), (QList<qint64>{5, 3}));
}

// A reload (every target re-configured in place, half of them deleted)
// while every poll waits on a frozen gateway: the main thread never waits
// for a poll, the event loop keeps its timers, the pool grows by its spare
// workers at most however many targets wait, and another queue's work is
// not held up behind them for longer than one call's time-out.
TEST_P(UpnpTargetGatewayTest, AFrozenGatewayHoldsNoMainThreadUpAndNoThreadPerTarget)
{
    if (runInChild())
        return;
    constexpr qsizetype Targets = 40; // more than the pool's workers and spares together
    const auto device = discoverWith(QList<QVariantMap>(Targets, ByUuid));
    ASSERT_TRUE(device);
    ASSERT_EQ(made.size(), Targets);
    ASSERT_TRUE(made.front()->runProbe());
    for (const auto &target : std::as_const(made)) {
        ASSERT_EQ(target->upnpDevice(), device);
        target->runPoll();
        ASSERT_EQ(UpnpTargetRig::readings(*target).size(), 1);
        ASSERT_GE(UpnpTargetRig::readings(*target).last()[0], 0);
    }
    const int threadsBefore = TestSupport::processThreads();

    // Another target's work, on a queue of its own: how long it waits for a worker.
    std::vector<std::unique_ptr<DispatchQueue>> neighbours;
    const auto queueNeighbour = [&neighbours] {
        const auto waitedMs = std::make_shared<std::atomic<qint64>>(-1);
        QElapsedTimer sinceQueued;
        sinceQueued.start();
        neighbours.push_back(std::make_unique<DispatchQueue>(QStringLiteral("neighbour")));
        neighbours.back()->async([sinceQueued, waitedMs] { waitedMs->store(sinceQueued.elapsed()); });
        return waitedMs;
    };

    // As many polls ahead of the first as the pool has threads (its workers,
    // and spares that have not yet gone idle long enough to leave).
    const int workers = std::max(DispatchQueue::workerCount(), DispatchQueue::runningWorkerThreads());
    ASSERT_LT(workers, Targets);

    lab->freezeGateway();
    // The configuration assistant's throughput pass, on a worker, stuck on the gateway too.
    const auto passOver = std::make_shared<std::atomic<bool>>(false);
    DispatchQueue::globalAsync([upnp = controller.get(), passOver] {
        upnp->refreshThroughputForDevices();
        passOver->store(true);
    });
    std::shared_ptr<std::atomic<qint64>> behindTheWorkers;
    for (qsizetype i = 0; i < Targets; ++i) {
        made.at(i)->update();
        if (i + 1 == workers)
            behindTheWorkers = queueNeighbour();
    }
    const auto behindAll = queueNeighbour();
    for (const auto &target : std::as_const(made))
        ASSERT_TRUE(target->updateQueue().isBusy()) << "the poll is queued or waits on the gateway";

    MainThreadWaits waits;
    waits.start();
    const QVariantMap fiveMinutes{{Keys::ChoiceLabel, QStringLiteral("5 minutes")}, {Keys::ChoiceValue, qint64(5)}};
    for (const auto &target : std::as_const(made)) {
        const ConfigurationTargetRef config = target->configuration();
        config->setValue(Keys::GraphHistoryLength, fiveMinutes);
        config->setValue(UpnpConstants::AutomaticScaling, 0);
        config->setValue(UpnpConstants::ScaleFactor, 2.5);
        waits.call([&] { target->setConfiguration(config); });
        // What the target list and the tiles read of it meanwhile.
        waits.call([&] {
            (void)target->status();
            (void)target->errorMessage();
            (void)target->hasError();
            (void)target->description();
        });
    }
    // What a reload does once its targets are rebuilt, and what the assistant lists.
    waits.call([&] { controller->refreshMonitoredTargetAssociations(); });
    waits.call([&] { EXPECT_EQ(controller->allWanDevices().size(), 1); });
    const std::vector<std::weak_ptr<UpnpMonitoredTarget>> deleted(made.begin() + Targets / 2, made.end());
    waits.deletion([&] {
        for (qsizetype i = Targets / 2; i < Targets; ++i)
            rig->remove(made.at(i));
        made.resize(Targets / 2); // deleted while their polls wait
    });
    TestSupport::spin(300);
    const int threadsWaiting = TestSupport::processThreads();
    // The gateway still frozen: the reads give up, the polls that had not
    // started find the gateway in error, and the deleted targets go.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return behindAll->load() >= 0; }, 10000));
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return std::all_of(deleted.begin(), deleted.end(), [](const auto &weak) { return weak.expired(); }); }, 2000))
        << "a deleted target is gone once its poll is over";
    EXPECT_TRUE(TestSupport::waitUntil([&] { return passOver->load(); }, 10000));
    TestSupport::spin(50);
    waits.stop();

    waits.expectNoWait();
    // The pool's workers and its sixteen spares for waiting ones, whatever the count of targets.
    EXPECT_LE(threadsWaiting - threadsBefore, 24) << threadsBefore << " -> " << threadsWaiting;
    ASSERT_TRUE(behindTheWorkers);
    // A worker waiting on the gateway makes room for a spare one.
    EXPECT_GE(behindTheWorkers->load(), 0);
    EXPECT_LT(behindTheWorkers->load(), 300) << "another queue waited for a worker held by a poll";
    // Behind all of them: a read gives up at its first call's time-out.
    EXPECT_LT(behindAll->load(), UpnpConstants::SoapTimeoutMs + 500) << "another queue waited out more than one time-out";

    lab->thawGateway();
    for (const auto &target : std::as_const(made))
        target->updateQueue().sync([] {});
    EXPECT_TRUE(TestSupport::waitUntil([&] { return made.front()->runProbe(); }, 8000));
    for (const auto &target : std::as_const(made)) {
        EXPECT_EQ(target->inDataArray()->maxTimespan(), 5.0);
        EXPECT_EQ(target->outDataArray()->maxTimespan(), 5.0);
        UpnpTargetRig::probe(*target);
        EXPECT_EQ(target->scaleFactor(), 2.5) << "the probe read the new configuration";
        const auto history = std::dynamic_pointer_cast<RecordingHistory>(target->history());
        ASSERT_TRUE(history);
        TestSupport::spin(10);
        const qsizetype rowsBefore = history->added.size();
        target->update();
        target->updateQueue().sync([] {});
        const auto readings = UpnpTargetRig::readings(*target);
        ASSERT_FALSE(readings.isEmpty()) << "the re-configured totals take the polls";
        EXPECT_GE(readings.last()[0], 0) << "polls again";
        ASSERT_TRUE(TestSupport::waitUntil([&] { return history->added.size() > rowsBefore; }, 2000));
        EXPECT_GE(history->added.last().in, 0);
        EXPECT_EQ(history->added.last().scale, 2.5) << "the re-configured history is given the new scale factor";
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, UpnpTargetGatewayTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Version1Description") : std::string("Version2Description");
                         });
