/*
 * Runs one monitored target: it takes a configuration record, polls counters on a queue of its
 * own, turns them into deltas and rates, and passes these to the series, the totals, the history
 * store and the views. update() queues a poll, runPoll() reads and counts, and a block on the main
 * thread then books the deltas, redraws and raises the learned maximum. The mutex fieldsLock
 * guards the record, the fields cached from it and the pointers to the helper objects; callers
 * copy a pointer out under the lock and use it after release. setConfiguration() sets up the
 * totals and the history store that polling feeds.
 */
#include "MonitoredTarget.h"

#include "AppControllerInterface.h"
#include "BandwidthFormatter.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DispatchQueue.h"
#include "GraphDataArray.h"
#include "GraphViewLink.h"
#include "KTHistory.h"
#include "KTLogger.h"
#include "KTMetadataController.h"
#include "KTReachability.h"
#include "KTTotals.h"
#include "KTUsageTriggers.h"
#include "MonitoredTargetServices.h"
#include "MonotonicClock.h"
#include "StatusItemLink.h"
#include "SystemLog.h"
#include "TargetCollectionLink.h"
#include "TargetKeys.h"
#include "TargetTileLink.h"

#include <QMutexLocker>
#include <QUrl>
#include <QUuid>
#include <limits>
#include <utility>

namespace {

// A fresh uuid in each label keeps the queues of different targets apart.
QString newQueueLabel()
{
    return QStringLiteral("com.ostrel.Corvane.KTUpdateQueue-")
           + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A watcher is a QObject that the main thread checks through QPointer, so it
// is only ever destroyed there.
void destroyOnMainThread(KTReachability *watcher)
{
    // From another thread the deletion is queued, so the watcher can outlive its last reference
    // for a moment.
    if (DispatchQueue::isMainThread())
        delete watcher;
    else
        DispatchQueue::mainAsync([watcher] { delete watcher; });
}

// Multiplies and clamps on overflow by the sign the true product would have: factors of different
// sign give the minimum, others the maximum. A zero factor cannot overflow, so it needs no case of
// its own.
qint64 saturatedProduct(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (__builtin_mul_overflow(a, b, &result))
        return (a < 0) != (b < 0) ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return result;
}

// A dropdown choice is stored as a map. A value that is no map, or a map without the entry, gives
// 0, which maxBandwidthFor() takes as "use the learned maximum".
qint64 choiceValue(const QVariant &choice)
{
    const QVariantMap map = choice.toMap();
    return map.value(Keys::ChoiceValue).toLongLong();
}

// Keeps "nothing stored" apart from a stored 0. Text that is not a number counts as nothing
// stored.
std::optional<double> optionalDouble(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const double d = value.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// A custom maximum's number as stored (a double in the settings file), as
// a whole number; past the 64-bit range it is the largest one.
qint64 customNumberOf(const QVariant &stored)
{
    // The bound lies just below 2^63 (about 9.22e18), because converting a double beyond the
    // 64-bit range is undefined. A fraction is cut off: 12.7 becomes 12.
    const double number = stored.toDouble();
    return number >= 9.2e18 ? std::numeric_limits<qint64>::max() : qint64(number);
}
} // namespace

MonitoredTarget::MonitoredTarget()
    : updateQueue_(std::make_unique<DispatchQueue>(newQueueLabel())),
      appController_(AppControllerInterface::current())
{
}

MonitoredTarget::~MonitoredTarget()
{
    // The watcher holds a plain pointer to this target, so that link is cut before anything else
    // is taken down.
    destroyReachability();
    // The queue runs what is still queued before it stops; those blocks hold
    // weak references and find this target gone.
    updateQueue_.reset();
}

// Puts the target under shared ownership, which polling needs: for an object that no shared
// pointer owns, weak_from_this() is empty and the blocks queued by update() would find no target.
std::shared_ptr<MonitoredTarget> MonitoredTarget::adopt(std::unique_ptr<MonitoredTarget> target)
{
    if (!target)
        return nullptr;
    return std::shared_ptr<MonitoredTarget>(target.release(), [](MonitoredTarget *t) {
        // The last reference may be dropped by a block on the target's own
        // queue, which could not then stop that queue: destroy on the main thread.
        if (DispatchQueue::isMainThread())
            delete t;
        else
            DispatchQueue::mainAsync([t] { delete t; });
    });
}

// ---------------------------------------------------------------- configuration

ConfigurationTargetRef MonitoredTarget::configuration() const
{
    // A later setConfiguration() can replace the record at any time, so code that needs several
    // values from one record keeps the returned reference instead of asking again.
    QMutexLocker locker(&fieldsLock);
    return configuration_;
}

QVariant MonitoredTarget::configurationValue(const QString &key) const
{
    // Without a record the result is an invalid QVariant, which snmpHostname() and
    // targetNetworkAddress() test for.
    const ConfigurationTargetRef config = configuration();
    return config ? config->value(key) : QVariant();
}

KTMetadataController *MonitoredTarget::metadataController() const
{
    return appController_ ? appController_->metadataController() : nullptr;
}

// Installs a record and rebuilds what depends on it: time spans, totals and learned maxima,
// history store, watcher, sources and views. The record is stored first because the type tests on
// the way read it through the cached poll fields.
void MonitoredTarget::setConfiguration(const ConfigurationTargetRef &configuration)
{
    bool reconfiguration = false;
    bool sameTarget = false;
    {
        QMutexLocker locker(&fieldsLock);
        reconfiguration = configuration_ != nullptr;
        // True only with an old record, a new one and equal uuids. It decides below whether the
        // history store and the missing-usage flag carry over.
        sameTarget = reconfiguration && configuration
            && configuration_->stringValue(TargetKeys::TargetUuid) == configuration->stringValue(TargetKeys::TargetUuid);
        configuration_ = configuration;
        pollFieldsRevision_ = 0; // read again from the new record
    }
    // runPoll() measures the gap between two polls against this copy.
    refreshIntervalMs_ = Configuration::getInteger(Keys::RefreshInterval);

    // The length is kept as a choice map; without a record or a stored choice the series are given
    // 0.0.
    const double minutes = configuration
        ? configuration->value(TargetKeys::GraphHistoryLength).toMap().value(Keys::ChoiceValue).toDouble()
        : 0.0;
    for (const QString &key : {Keys::DataArrayInbound, Keys::DataArrayOutbound})
        if (const auto series = dataArray(key))
            series->setMaxTimespan(minutes);
    const auto quality1 = dataArray(Keys::DataArrayConnectionQuality);
    const auto quality2 = dataArray(Keys::DataArrayConnectionQuality2);
    // The two quality series are changed as a pair: if one is missing, the other keeps its span.
    if (quality1 && quality2) {
        quality1->setMaxTimespan(minutes);
        quality2->setMaxTimespan(minutes);
    }

    KTMetadataController *metadata = metadataController();
    // A type that is neither bandwidth nor connection quality passes both branches and leaves
    // totals and maxima as they were.
    if (isBandwidthMonitorTarget()) {
        // Where the metadata holds no learned maximum these stay empty, and
        // updateAutoBandwidthAutoMax() later starts from 0.
        std::optional<double> in, out;
        if (metadata && configuration) {
            in = optionalDouble(metadata->get(TargetKeys::MD_InboundBandwidthAutoMax, configuration));
            out = optionalDouble(metadata->get(TargetKeys::MD_OutboundBandwidthAutoMax, configuration));
        }
        // The new objects are built before fieldsLock is taken, since makeTotals() is handed this
        // target and its getters take that lock themselves.
        std::shared_ptr<KTTotals> totals = MonitoredTargetServices::makeTotals(metadata, configuration, *this);
        // A target that is not the usage monitor gets an empty pointer, which also replaces any
        // triggers it had under the earlier record.
        std::shared_ptr<KTUsageTriggers> triggers =
            totals->isUsageMonitorTarget() ? MonitoredTargetServices::makeUsageTriggers() : nullptr;
        // New totals of the same target go on from the same readings: nothing
        // was missed unless the old ones were still waiting to look.
        if (const std::shared_ptr<KTTotals> previous = sameTarget ? this->totals() : nullptr)
            totals->setCheckForMissingUsage(previous->checkForMissingUsage());
        QMutexLocker locker(&fieldsLock);
        inboundBandwidthAutoMax_ = in;
        outboundBandwidthAutoMax_ = out;
        totals_ = std::move(totals);
        usageTriggers_ = std::move(triggers);
    } else if (isConnectionQualityTarget()) {
        {
            // A new record may change the kind of the target, so what a bandwidth record left
            // behind is dropped.
            QMutexLocker locker(&fieldsLock);
            inboundBandwidthAutoMax_.reset();
            outboundBandwidthAutoMax_.reset();
            totals_.reset();
        }
        if (configuration && configuration->boolValue(TargetKeys::MinimumLatencyResetOnStartup))
            resetMinimumLatency();
    }

    // The same target keeps its history store: its running bucket holds
    // what was counted since the last tick, which a new store would drop.
    if (!sameTarget || !this->history()) {
        std::shared_ptr<KTHistory> history = isConnectionQualityTarget()
            ? MonitoredTargetServices::makeConnectionQualityHistory(*this)
            : MonitoredTargetServices::makeBandwidthHistory(*this);
        QMutexLocker locker(&fieldsLock);
        history_ = std::move(history);
    }

    // These steps need the new record in place: the watcher takes its host from it.
    // configureSources() is told whether there was an earlier record, and the redraw with all
    // three flags also lays the graph out again and scrolls it home.
    createReachability();
    configureSources(reconfiguration);
    redraw(true, true, true);
}

void MonitoredTarget::setMonitoredTargets(const TargetList &) {}

void MonitoredTarget::configureSources(bool) {}

void MonitoredTarget::destroy() {}

// Tells whether figures taken under one record can be continued under the other. Every listed key
// must be equal; a change to a key outside the list, such as a graph colour, still gives true.
bool MonitoredTarget::measuresTheSame(const ConfigurationTarget &before, const ConfigurationTarget &after)
{
    // What the series' figures depend on; everything else only changes how they are shown.
    static const QStringList sourceKeys{
        Keys::TargetUuid,
        Keys::TargetType,
        Keys::TargetEnabled,
        Keys::SwapUpDown,
        Keys::SnmpHostname,
        Keys::SnmpCommunity,
        Keys::SnmpVersion,
        Keys::SnmpV3SecurityLevel,
        Keys::SnmpV3AuthProtocol,
        Keys::SnmpV3PrivProtocol,
        Keys::SnmpV3SecurityName,
        Keys::SnmpV3AuthKey,
        Keys::SnmpV3PrivKey,
        Keys::SnmpLookupInterfaceByName,
        Keys::InterfaceIndex,
        Keys::InterfaceName,
        Keys::UpnpDeviceUuid,
        Keys::UpnpDeviceXmlLocation,
        Keys::AutomaticScaling,
        Keys::ScaleFactor,
        Keys::ScalingFactor,
        Keys::LocalInterfaceAuto,
        Keys::LocalInterfaceName,
        Keys::ConnectionQualityMonitorMode,
        Keys::ConnectionQualityMonitorWhat,
        Keys::ConnectionQualityMonitorWhat2,
        Keys::ConnectionQualityNthHop,
        Keys::ConnectionQualityNthHop2,
        Keys::ConnectionQualityMonitorAddress,
        Keys::ConnectionQualityMonitorAddress2,
    };
    // Two records without a uuid cannot be known to describe one target, so they do not match even
    // when all their values are equal.
    if (before.stringValue(Keys::TargetUuid).isEmpty())
        return false;
    for (const QString &key : sourceKeys)
        if (before.value(key) != after.value(key))
            return false;
    return true;
}

// Takes over the earlier target's series as shared objects, without copying points, so both
// targets then refer to the same series. It does not check that the two measure the same;
// measuresTheSame() answers that.
void MonitoredTarget::adoptSeriesFrom(const MonitoredTarget &earlier)
{
    // With itself there is nothing to take over, and the loop would insert into the container it
    // is walking.
    if (&earlier == this)
        return;
    for (auto it = earlier.dataArrays_.cbegin(); it != earlier.dataArrays_.cend(); ++it) {
        const std::shared_ptr<GraphDataArray> mine = dataArray(it.key());
        // Passes over keys this target has no series for, empty entries, and series of another
        // data type, whose values could not be continued.
        if (!mine || !it.value() || mine->dataType() != it.value()->dataType())
            continue;
        // The new target's own length and trimming rules stay.
        it.value()->setMaxTimespan(mine->maxTimespan());
        it.value()->setAutoTrim(mine->autoTrim());
        dataArrays_.insert(it.key(), it.value());
    }
}

void MonitoredTarget::reset()
{
    if (const auto in = inDataArray())
        in->reset();
    if (const auto out = outDataArray())
        out->reset();
    if (const auto store = history())
        store->reset();
    // The counter tracks are not cleared here, because a poll may be using them on the update
    // queue. The flag makes the next countReading() clear them, so no delta spans the reset.
    countersReset_ = true;
    resetSnmp();
}

void MonitoredTarget::resetSnmp() {}

// ---------------------------------------------------------------- the poll

void MonitoredTarget::setClock(Clock clock)
{
    QMutexLocker locker(&fieldsLock);
    // The flag is set while the lock is held: a now() that sees it must wait for the lock and then
    // finds the new clock in place.
    clockReplaced_.store(bool(clock), std::memory_order_release);
    clock_ = std::move(clock);
}

quint64 MonitoredTarget::now() const
{
    // Asked several times a poll: the usual clock needs no copy of a stand-in.
    if (!clockReplaced_.load(std::memory_order_acquire))
        return MonotonicClock::nowNanoseconds();
    // The clock is copied and called after the lock is released, so it may itself use this
    // target's getters. If it was removed between the flag test and the copy, the monotonic clock
    // answers.
    Clock clock;
    {
        QMutexLocker locker(&fieldsLock);
        clock = clock_;
    }
    return clock ? clock() : MonotonicClock::nowNanoseconds();
}

// Queues one poll unless the previous one is still queued or running. Slow reads therefore cost
// ticks instead of piling up polls: a read of 3.5 s under a 1 s tick skips three ticks, and the
// fourth starts the next poll.
void MonitoredTarget::update()
{
    // exchange() tests and sets in one step, so of two callers at the same moment just one goes
    // on.
    if (pollInFlight_.exchange(true, std::memory_order_acq_rel)) {
        // fetch_add() returns the count before this tick, hence the added 1.
        const quint64 skipped = skippedPolls_.fetch_add(1, std::memory_order_relaxed) + 1;
        if (SystemLog::debugEnabled()) {
            const QString name = description();
            SystemLog::debug(QStringLiteral("(%1) Poll still in flight: tick skipped (%2 skipped so far)")
                                 .arg(name.isNull() ? QStringLiteral("(null)") : name)
                                 .arg(skipped));
        }
        return;
    }
    // The blocks hold weak references, so a queued poll does not keep a dropped target alive.
    const std::weak_ptr<MonitoredTarget> weak = weak_from_this();
    DispatchQueue::Block ahead;
    // When no reading is sent ahead, an empty block is passed on.
    if (sendsReadingAhead())
        ahead = [weak] {
            if (const std::shared_ptr<MonitoredTarget> self = weak.lock())
                self->sendReadingAhead();
        };
    // Within a tick's batch the polls go to the pool together.
    updateQueue_->asyncInBatch(
        [weak] {
            const std::shared_ptr<MonitoredTarget> self = weak.lock();
            if (!self)
                return;
            // Clears the flag on every way out of the block, an exception included; otherwise each
            // later tick would be skipped. It is declared after self and so destroyed before it,
            // which keeps the flag's owner alive until the store is done.
            struct InFlight {
                std::atomic<bool> &flag;
                ~InFlight() { flag.store(false, std::memory_order_release); }
            } inFlight{self->pollInFlight_};
            self->poll();
        },
        std::move(ahead));
}

void MonitoredTarget::poll() { runPoll(); }

bool MonitoredTarget::sendsReadingAhead() const { return false; }

void MonitoredTarget::sendReadingAhead() {}

// False stands for a failed read: runPoll() then logs state 5 and adds an error value to the
// series.
bool MonitoredTarget::readCounters(CounterReading &) { return false; }

void MonitoredTarget::updateSysInfo() {}

void MonitoredTarget::setSeriesChangeObserver(SeriesChangeObserver observer)
{
    QMutexLocker locker(&fieldsLock);
    seriesChangeObserver_ = std::move(observer);
}

void MonitoredTarget::announceSeriesChange(SeriesChange change)
{
    // The observer is copied under the lock and called without it, so it may use this target's
    // getters or set another observer.
    SeriesChangeObserver observer;
    {
        QMutexLocker locker(&fieldsLock);
        observer = seriesChangeObserver_;
    }
    if (observer)
        observer(change);
}

// Runs the four raw counters through a track each and returns what was counted since the previous
// reading. A field stays empty when its step was not counted, so "unknown" and "0 bytes" remain
// different results.
CounterDeltas MonitoredTarget::countReading(const CounterReading &reading, quint64 atNs)
{
    // Takes the request left by reset() exactly once, on the thread that is about to use the
    // tracks.
    if (countersReset_.exchange(false))
        for (CounterTrack &track : counters_)
            track.reset();
    CounterDeltas deltas;
    deltas.failed = false;
    deltas.rawInBytes = reading.inBytes;
    deltas.rawOutBytes = reading.outBytes;
    deltas.rawInPackets = reading.inPackets;
    deltas.rawOutPackets = reading.outPackets;
    // Has to be asked before the loop below, where next() takes in the new reading.
    deltas.firstReading = !counters_[0].isPrimed();
    deltas.source = reading.source;
    // values, speeds, fields and counters_ share one order: bytes in, bytes out, packets in,
    // packets out. A change to one must be made in all four.
    const quint64 values[4] = {reading.inBytes, reading.outBytes, reading.inPackets, reading.outPackets};
    const quint64 speeds[4] = {reading.inLinkBitsPerSecond, reading.outLinkBitsPerSecond,
                               reading.inLinkBitsPerSecond, reading.outLinkBitsPerSecond};
    std::optional<quint64> *fields[4] = {&deltas.inBytes, &deltas.outBytes, &deltas.inPackets, &deltas.outPackets};
    CounterTrack::Step steps[4];
    for (int i = 0; i < 4; ++i) {
        // Packets are far fewer than bytes: the bytes' ceiling is generous for them.
        steps[i] = counters_[i].next(values[i], atNs, reading.width, speeds[i], reading.discontinuity);
        if (steps[i].counted())
            *fields[i] = steps[i].delta;
    }
    // The four tracks are given the same times, so the first one's elapsed time serves both
    // directions.
    deltas.elapsedNs = steps[0].elapsedNs;

    const auto outcome = [](const CounterTrack::Step &step) {
        return step.outcome == CounterTrack::Outcome::Discontinuity ? "discontinuity" : "counted";
    };
    // The byte tracks alone decide about the log line; a discontinuity seen just in a packet
    // counter is not reported.
    if (steps[0].outcome == CounterTrack::Outcome::Discontinuity
        || steps[1].outcome == CounterTrack::Outcome::Discontinuity) {
        const QString name = description();
        SystemLog::logf("(%s) Counter discontinuity (%s; in: %s, out: %s) - counting nothing for this interval",
                        name.isNull() ? "(null)" : name.toUtf8().constData(),
                        reading.discontinuity ? "the device restarted its counters"
                                              : "the counter fell further than a wrap explains",
                        outcome(steps[0]), outcome(steps[1]));
    }
    return deltas;
}

// One poll from start to end: read, time the reading, count, mark a gap, update the totals, add
// the rates, then leave booking and drawing to the main thread. The order matters, as the totals
// need both the counted deltas and the outcome of the gap check.
void MonitoredTarget::runPoll()
{
    // Returns without moving the time of the last poll, so a long pause shows as a gap once
    // polling goes on.
    if (!isEnabled() || !isReady())
        return;

    // A reading is timed halfway through its read: the source took its
    // counters somewhere between the request and the answer.
    const quint64 readStart = now();
    CounterReading reading;
    const bool readOk = readCounters(reading);
    const quint64 nowNs = now();
    // If the clock stepped back, the read counts as taking no time; the unsigned difference would
    // wrap to a huge number.
    const quint64 readTook = nowNs >= readStart ? nowNs - readStart : 0;
    quint64 readAt = readStart + readTook / 2;
    if (readOk && reading.takenAfterNs) {
        // A source that knows better gives its own offset from the start of the read, held within
        // limits. For a read that took 600 ns, the default is start + 300, an offset of 900 is cut
        // to start + 600, and a negative one reaches back, but not below time 0.
        const qint64 after = *reading.takenAfterNs;
        readAt = after >= 0 ? readStart + std::min(quint64(after), readTook)
                            : readStart - std::min(quint64(-after), readStart);
    }
    // State 5 is logged at every failed read, state 3 here only when the last logged state was 5.
    if (!readOk) {
        logBandwidthStateChange(5);
    } else if (lastBandwidthState_.load() == 5) {
        // The data log's last state row must say what is true: a good
        // reading after one reported down is up again, whoever reported it.
        logBandwidthStateChange(3);
    }
    // Swapped before counting, so the tracks, totals and series all see the same directions. The
    // link speeds go along because countReading() hands each counter the speed of its own
    // direction.
    if (readOk && pollField(&PollFields::swapUpDown)) {
        std::swap(reading.inBytes, reading.outBytes);
        std::swap(reading.inPackets, reading.outPackets);
        std::swap(reading.inLinkBitsPerSecond, reading.outLinkBitsPerSecond);
    }
    // A failed read does not reach the tracks, so the next good reading is compared with the last
    // good one and the traffic in between is still counted.
    const CounterDeltas deltas = readOk ? countReading(reading, readAt) : CounterDeltas{};

    const quint64 previous = previousUpdateAbsoluteTimeNano_;
    // Meaningless on the first poll, when previous is 0; the tests on previous below keep it from
    // being used then.
    const quint64 elapsed = nowNs - previous;
    const double scale = scaleFactor_;
    const std::shared_ptr<KTTotals> totals = this->totals();
    const auto in = inDataArray();
    const auto out = outDataArray();

    if (previous != 0) {
        const quint64 gapMs = elapsed / 1000000;
        // With a refresh interval of 1000 ms, a gap of more than 30000 ms counts as an absence.
        if (double(gapMs) > 30.0 * double(refreshIntervalMs_.load(std::memory_order_relaxed))) {
            const QString name = description();
            SystemLog::logf("(%s) Anomolous delay (%llu ms) between previous poll and this one - enabling "
                            "checkForMissingUsage (was already: %d)",
                            name.isNull() ? "(null)" : name.toUtf8().constData(), (unsigned long long)gapMs,
                            totals && totals->checkForMissingUsage() ? 1 : 0);
            // Set before updateTotals() is called below, so that the totals can look for missed
            // usage with this very reading.
            if (totals)
                totals->setCheckForMissingUsage(true);
            // The two announcements enclose the change, so an observer knows when the series are
            // being altered. The stretch is filled with error values so that it does not pass for
            // measured time.
            announceSeriesChange(SeriesChange::WillChange);
            if (in)
                in->fillErrorValues(&nowNs, scale);
            if (out)
                out->fillErrorValues(&nowNs, scale);
            announceSeriesChange(SeriesChange::DidChange);
        }
    }

    // Bytes the totals booked into the history themselves (usage measured
    // after an absence) are not added to the running bucket as well.
    const bool bookedInHistory = !isConfigurationAssistant_ && totals && totals->updateTotals(deltas, scale);

    // The session sums count what was read; a failed read adds nothing.
    if (readOk) {
        sessionInBytes_ += reading.inBytes;
        sessionOutBytes_ += reading.outBytes;
    }

    // The first poll has nothing to compare with: it keeps the time and ends before a rate is
    // added or anything is redrawn.
    if (previous == 0) {
        previousUpdateAbsoluteTimeNano_ = nowNs;
        return;
    }

    // A rate divides by the time between the two readings it compares.
    announceSeriesChange(SeriesChange::WillChange);
    // Without a reading there is no time between readings, so the failed interval is entered with
    // the time between polls.
    if (!readOk) {
        if (in)
            in->add(-1, true, &elapsed, &nowNs, scale);
        if (out)
            out->add(-1, true, &elapsed, &nowNs, scale);
    } else {
        // An empty delta is passed on as it is, so an interval that could not be counted is not
        // turned into zero traffic here.
        if (in)
            in->addCounted(deltas.inBytes, deltas.elapsedNs, nowNs, scale);
        if (out)
            out->addCounted(deltas.outBytes, deltas.elapsedNs, nowNs, scale);
    }
    announceSeriesChange(SeriesChange::DidChange);

    const std::weak_ptr<MonitoredTarget> weak = weak_from_this();
    const std::optional<quint64> inBytes = deltas.inBytes;
    const std::optional<quint64> outBytes = deltas.outBytes;
    // Whole seconds, cut off: 1.9 s is booked as 1. Where the deltas carry no elapsed time, the
    // time between polls is taken instead.
    const qint64 seconds = qint64((deltas.elapsedNs ? deltas.elapsedNs : elapsed) / 1000000000ull);
    // The store, the views and the learned maxima are handled on the main thread; the block holds
    // copies of the counts, as this poll may be over when it runs.
    DispatchQueue::mainAsync([weak, inBytes, outBytes, seconds, bookedInHistory] {
        const std::shared_ptr<MonitoredTarget> self = weak.lock();
        if (!self)
            return;
        if (!self->isConfigurationAssistant() && !bookedInHistory)
            if (const auto store = self->history())
                store->addDeltas(inBytes, outBytes, self->scaleFactor(), seconds);
        // With the window hidden or no collection the tile is left alone, while redraw() still
        // refreshes the tray view.
        const TargetCollectionLink *collection = self->parentCollectionView();
        self->redraw(collection && collection->isWindowVisible(), false, false);
        self->updateAutoBandwidthAutoMax();
    });

    hasPolledTargetSucccess_ = true;
    // Moved on after a failed read as well, so a run of failures is not mistaken for a gap in
    // polling.
    previousUpdateAbsoluteTimeNano_ = nowNs;
}

void MonitoredTarget::logBandwidthStateChange(qint64 code)
{
    // Remembered at once and even with logging turned off, because runPoll() looks at it in the
    // next poll. Writing the row waits for the main thread.
    lastBandwidthState_.store(code);
    const std::weak_ptr<MonitoredTarget> weak = weak_from_this();
    DispatchQueue::mainAsync([weak, code] {
        const std::shared_ptr<MonitoredTarget> self = weak.lock();
        if (!self)
            return;
        // Store and logger are looked up when the block runs, so after a reconfiguration the row
        // goes to the store then in place.
        const auto store = self->history();
        const auto logger = store ? store->logger() : nullptr;
        if (self->pollField(&PollFields::loggingEnabled) && logger)
            logger->writeBandwidthStateChange(code);
    });
}

// Unlike the bandwidth state, this code is not remembered in the target; it goes to the logger or
// nowhere.
void MonitoredTarget::logConnectionQualityStateChange(qint64 code)
{
    const std::weak_ptr<MonitoredTarget> weak = weak_from_this();
    DispatchQueue::mainAsync([weak, code] {
        const std::shared_ptr<MonitoredTarget> self = weak.lock();
        if (!self)
            return;
        const auto store = self->history();
        const auto logger = store ? store->logger() : nullptr;
        if (self->pollField(&PollFields::loggingEnabled) && logger)
            logger->writeConnectionQualityStateChange(code);
    });
}

// ---------------------------------------------------------------- state and texts

MonitoredTarget::StatusLamp MonitoredTarget::statusLamp(quint64 status)
{
    switch (status) {
    case StatusWorking0:
    case StatusWorking1:
    case StatusWorking:
        return StatusLamp::Green;
    case StatusStarting:
    case StatusWarning:
        return StatusLamp::Yellow;
    case StatusError:
        return StatusLamp::Red;
    default:
        return StatusLamp::Grey; // unreachable, disabled, and codes no kind uses
    }
}

// The answers from here on are those of a target that has not started: not ready, so runPoll()
// returns at once, and still initialising, so isVisible() gives false.
bool MonitoredTarget::isReady() const { return false; }
bool MonitoredTarget::isInitialising() const { return true; }
bool MonitoredTarget::hasError() const { return true; }
bool MonitoredTarget::isUnreachable() const { return true; }
quint64 MonitoredTarget::status() const { return StatusStarting; }
QString MonitoredTarget::errorMessage() const { return QStringLiteral("Unknown status"); }
QString MonitoredTarget::description() const { return QString(); }
QString MonitoredTarget::detailedDescription() const { return QString(); }
QString MonitoredTarget::detailedDescriptionPrefix() const { return QString(); }
qint64 MonitoredTarget::minimumLatencyMicroseconds() const { return 0; }
qint64 MonitoredTarget::maximumLatencyMicroseconds() const { return 0; }
void MonitoredTarget::resetMinimumLatency() {}

TargetGraphColors MonitoredTarget::graphColors(qint64, qint64) const
{
    // Asked once, so that graph and line colour agree even if the state changes in between.
    const bool error = hasError();
    TargetGraphColors colors;
    colors.graphColor = error ? Configuration::disabledControlTextColor() : downloadColor();
    colors.lineColor = error ? Configuration::disabledControlTextColor() : uploadColor();
    colors.areaFillColor = colors.graphColor;
    // Takes the colour by value, so each gradient stop gets its own alpha and graphColor stays
    // unchanged.
    const auto withAlpha = [](KTColor color, double alpha) {
        color.alpha = alpha;
        return color;
    };
    colors.areaGradient = {{0.0, withAlpha(colors.graphColor, 0.5)},
                           {0.5, withAlpha(colors.graphColor, 0.8)},
                           {0.9, withAlpha(colors.graphColor, 1.0)}};
    colors.gradientScaleFactor = 1.0;
    return colors;
}

KTColor MonitoredTarget::colorForValue(qint64, qint64, qint64) const { return Configuration::secondaryLabelColor(); }

bool MonitoredTarget::isVisible() const
{
    // All tests use one snapshot, so a record replaced meanwhile cannot mix old and new settings.
    // isUnreachable() is asked only when the answer matters.
    const PollFields fields = pollFields();
    if (!fields.enabled)
        return false;
    if (isInitialising())
        return false;
    if (fields.hideIfUnreachable && isUnreachable())
        return false;
    if (fields.hideAlways)
        return false;
    return true;
}

bool MonitoredTarget::isEnabled() const { return pollField(&PollFields::enabled); }

MonitoredTarget::PollFields MonitoredTarget::pollFields() const
{
    QMutexLocker locker(&fieldsLock);
    return pollFieldsLocked();
}

// The caller must hold fieldsLock; the returned reference points into the cache and is good only
// while the lock is held. Values are unpacked once per record revision, which spares polls the key
// lookups and conversions.
const MonitoredTarget::PollFields &MonitoredTarget::pollFieldsLocked() const
{
    // Static because a reference is returned: it has to outlive the call.
    static const PollFields none;
    if (!configuration_)
        return none;
    // The revision is read before the values. If the record changes in between, the newer values
    // are filed under the older revision and are read again at the next call. setConfiguration()
    // sets the cached revision to 0 to force a new read, so a record's own revision must not be 0.
    const quint64 revision = configuration_->revision();
    if (revision != pollFieldsRevision_) {
        const QVariantMap values = configuration_->toMap();
        PollFields fields;
        fields.enabled = values.value(TargetKeys::TargetEnabled).toBool();
        fields.swapUpDown = values.value(TargetKeys::SwapUpDown).toLongLong() == 1;
        fields.hideIfUnreachable = values.value(TargetKeys::HideIfUnreachable).toBool();
        fields.hideAlways = values.value(TargetKeys::HideAlways).toBool();
        fields.loggingEnabled = values.value(TargetKeys::LoggingEnabled).toBool();
        fields.viewMode = values.value(TargetKeys::ViewMode).toLongLong();
        // Keeps the parts of the setting, not a finished maximum, because the learned value that
        // may decide it changes without a new record revision.
        const auto maximum = [&values](const QString &dropdown, const QString &units, const QString &textfield) {
            return PollFields::MaximumSetting{choiceValue(values.value(dropdown)), values.value(units).toLongLong(),
                                              customNumberOf(values.value(textfield))};
        };
        fields.inboundMaximum = maximum(TargetKeys::InboundBandwidthDropdown, TargetKeys::InboundBandwidthCustomUnits,
                                        TargetKeys::InboundBandwidthTextfield);
        fields.outboundMaximum = maximum(TargetKeys::OutboundBandwidthDropdown, TargetKeys::OutboundBandwidthCustomUnits,
                                         TargetKeys::OutboundBandwidthTextfield);
        // An unset colour stays empty, so downloadColor() and uploadColor() can ask for the
        // default at the time of use.
        const auto colour = [&values](const QString &key) -> std::optional<KTColor> {
            const QVariant stored = values.value(key);
            if (!stored.isValid() || stored.isNull())
                return std::nullopt;
            return Configuration::getColor(stored);
        };
        fields.downloadColor = colour(TargetKeys::DownloadColor);
        fields.uploadColor = colour(TargetKeys::UploadColor);
        fields.targetType = values.value(TargetKeys::TargetType).toString();
        fields.targetDescription = values.value(Keys::TargetDescription);
        pollFields_ = fields;
        pollFieldsRevision_ = revision;
    }
    return pollFields_;
}

QString MonitoredTarget::snmpHostname() const
{
    const QVariant value = configurationValue(TargetKeys::SnmpHostname);
    // An unset host name becomes an empty string that is not null.
    return value.isValid() ? value.toString() : QStringLiteral("");
}

qint64 MonitoredTarget::viewMode() const { return pollField(&PollFields::viewMode); }

qint64 MonitoredTarget::numberFormat() const
{
    // Connection quality has a format of its own; for the rest the global choice between bits and
    // bytes decides.
    if (isConnectionQualityTarget())
        return 1;
    return BandwidthFormatter::storedChoiceIsBits(Configuration::getInteger(Keys::GraphUnits)) ? 10 : 8;
}

// No value means the address is not known, and createReachability() then leaves the present
// watcher as it is. An empty text, as for a local target, means there is no host to watch, and the
// watcher is replaced by none.
std::optional<QString> MonitoredTarget::targetNetworkAddress() const
{
    if (isUpnp()) {
        const QVariant location = configurationValue(TargetKeys::UpnpDeviceXmlLocation);
        if (!location.isValid())
            return std::nullopt;
        const QUrl url(location.toString(), QUrl::StrictMode);
        // Just the host part of the location is wanted, without scheme, port and path. A location
        // that does not parse strictly, or that has no host, gives no value.
        if (!url.isValid() || url.host().isEmpty())
            return std::nullopt;
        return url.host();
    }
    if (isSnmp()) {
        const QVariant host = configurationValue(TargetKeys::SnmpHostname);
        if (!host.isValid())
            return std::nullopt;
        return host.toString();
    }
    if (isConnectionQualityTarget())
        return std::nullopt; // the kind answers with its first monitor's address
    return QStringLiteral("");
}

bool MonitoredTarget::isBandwidthMonitorTarget() const
{
    // Read once, so the three comparisons look at the same type even if the record is replaced
    // meanwhile.
    const QString type = pollField(&PollFields::targetType);
    return type == TargetKeys::TypeUpnp || type == TargetKeys::TypeSnmp || type == TargetKeys::TypeLocal;
}

bool MonitoredTarget::isConnectionQualityTarget() const
{
    return pollField(&PollFields::targetType) == TargetKeys::TypeConnectionQuality;
}

bool MonitoredTarget::isUpnp() const { return pollField(&PollFields::targetType) == TargetKeys::TypeUpnp; }
bool MonitoredTarget::isSnmp() const { return pollField(&PollFields::targetType) == TargetKeys::TypeSnmp; }
bool MonitoredTarget::isLocal() const { return pollField(&PollFields::targetType) == TargetKeys::TypeLocal; }

// ---------------------------------------------------------------- series

std::shared_ptr<GraphDataArray> MonitoredTarget::dataArray(const QString &key) const { return dataArrays_.value(key); }
// A series that was not created comes back as a null pointer, so callers have to test it.
std::shared_ptr<GraphDataArray> MonitoredTarget::inDataArray() const { return dataArray(Keys::DataArrayInbound); }
std::shared_ptr<GraphDataArray> MonitoredTarget::outDataArray() const { return dataArray(Keys::DataArrayOutbound); }
std::shared_ptr<GraphDataArray> MonitoredTarget::connectionQualityDataArray() const
{
    return dataArray(Keys::DataArrayConnectionQuality);
}

// Puts a new, empty series under both keys. A series already there is replaced, though others who
// hold the old one keep it.
void MonitoredTarget::createBandwidthSeries(bool autoTrim)
{
    for (const QString &key : {Keys::DataArrayInbound, Keys::DataArrayOutbound}) {
        auto series = std::make_shared<GraphDataArray>(qint64(GraphDataArray::Bandwidth));
        series->setAutoTrim(autoTrim);
        dataArrays_.insert(key, std::move(series));
    }
}

void MonitoredTarget::setDataArray(const QString &key, std::shared_ptr<GraphDataArray> series)
{
    dataArrays_.insert(key, std::move(series));
}

// ---------------------------------------------------------------- display link

void MonitoredTarget::redrawGraph()
{
    // Does its work on the main thread whatever thread asks for it, and does nothing if the target
    // is gone by then.
    const std::weak_ptr<MonitoredTarget> weak = weak_from_this();
    DispatchQueue::mainAsync([weak] {
        if (const auto self = weak.lock()) {
            const TargetCollectionLink *collection = self->parentCollectionView();
            self->redraw(collection && collection->isWindowVisible(), false, false);
        }
    });
}

TargetTileLink *MonitoredTarget::collectionViewItem() const
{
    const TargetCollectionLink *collection = parentCollectionView();
    if (!collection)
        return nullptr;
    // A target's position in the content is also the index of its tile. One that is not in the
    // content, such as a hidden one, has no tile and gives null.
    const QList<const MonitoredTarget *> content = collection->content();
    for (qint64 position = 0; position < content.size(); ++position)
        if (content.at(position) == this)
            return collection->itemAtIndex(position);
    return nullptr;
}

// Refreshes everything that shows this target: the tray view in any case, then its tile in the
// collection or, where there is no collection, the graph linked by the configuration assistant. It
// touches views directly, which is why runPoll() and redrawGraph() post it to the main thread.
void MonitoredTarget::redraw(bool redraw, bool scrollGraphHome, bool forceLayout)
{
    // The tray view follows every poll, whether or not the main window has a
    // tile for this target (hidden, summary-only or not yet laid out).
    refreshStatusItemView();
    if (TargetCollectionLink *collection = parentCollectionView()) {
        const QList<const MonitoredTarget *> content = collection->content();
        const qint64 position = content.indexOf(this);
        if (position < 0)
            return;
        if (redraw) {
            if (TargetTileLink *tile = collection->itemAtIndex(position)) {
                // The graph is touched in view mode 1 alone, while the tile itself is refreshed in
                // every mode.
                if (viewMode() == 1) {
                    if (GraphViewLink *graph = tile->graphView()) {
                        // During a zoom or a resize the graph is left alone; a later redraw
                        // catches up with the data.
                        if (!graph->isZooming() && !graph->isResizing()) {
                            graph->markForDisplay();
                            graph->markGraphLayerForDisplay();
                            graph->markMaximumsLayerForDisplay();
                            if (graph->scaleViewNeedsRefresh())
                                graph->markScaleViewForDisplay();
                            if (forceLayout) {
                                graph->markForLayout();
                                graph->markGraphLayerForLayout();
                                graph->markMaximumsLayerForLayout();
                                graph->markScaleViewForLayout();
                                graph->markLabelsLayerForDisplay();
                            }
                        }
                        if (scrollGraphHome) {
                            // Resized first and scrolled after a delay, so that the scroll works
                            // with the new size.
                            graph->resize(false);
                            // The graph may be destroyed before the delayed block runs; the
                            // QPointer is null then.
                            const QPointer<GraphViewLink> later(graph);
                            DispatchQueue::mainAsyncAfter(100, [later] {
                                if (later)
                                    later->scrollToHome();
                            });
                        }
                    }
                }
                tile->refresh();
            }
        }
        return;
    }

    if (isConfigurationAssistant_) {
        if (GraphViewLink *graph = linkedKtGraphView()) {
            graph->markForDisplay();
            graph->markGraphLayerForDisplay();
            graph->markMaximumsLayerForDisplay();
            graph->markLabelsLayerForDisplay();
            if (graph->scaleViewNeedsRefresh())
                graph->markScaleViewForDisplay();
            if (scrollGraphHome) {
                // Here the scroll follows the resize directly, without the delay used for a tile.
                graph->resize(false);
                graph->scrollToHome();
            }
        }
    }
}

void MonitoredTarget::refreshStatusItemView()
{
    StatusItemLink *item = statusItemView();
    if (!item)
        return;
    if (isBandwidthMonitorTarget()) {
        // With no metadata the totals are 0 and appear as "0.0 KB".
        const double totalIn = metadataDouble(TargetKeys::MD_TotalInBytes);
        const double totalOut = metadataDouble(TargetKeys::MD_TotalOutBytes);
        const auto in = inDataArray();
        const auto out = outDataArray();
        // The four texts are set together or not at all, so rates and totals belong to the same
        // refresh.
        if (in && out) {
            item->setInRateText(in->latestAsFormattedString());
            item->setOutRateText(out->latestAsFormattedString());
            item->setInTotalText(KTTotals::totalAsFormattedString(totalIn));
            item->setOutTotalText(KTTotals::totalAsFormattedString(totalOut));
        }
    } else if (isConnectionQualityTarget()) {
        if (const auto latency = connectionQualityDataArray())
            item->setPingText(latency->latestAsFormattedString());
    }
    // Marked even when no text was set.
    item->markForDisplay();
    item->markMiniGraphForDisplay();
}

// Null when the target has no tile or the tile has no graph; the methods below that forward to the
// graph then do nothing.
GraphViewLink *MonitoredTarget::tileGraphView() const
{
    TargetTileLink *tile = collectionViewItem();
    return tile ? tile->graphView() : nullptr;
}

void MonitoredTarget::resizeGraphViewToGraphDataArray()
{
    if (GraphViewLink *graph = tileGraphView()) {
        // The resize comes before the marks, so the layers are drawn for the new size.
        graph->resize(false);
        graph->markForDisplay();
        graph->markGraphLayerForDisplay();
        graph->markLabelsLayerForDisplay();
        graph->markMaximumsLayerForDisplay();
    }
}

void MonitoredTarget::disableGraphRedraw()
{
    if (GraphViewLink *graph = tileGraphView())
        graph->disableGraphRedraw();
}

void MonitoredTarget::enableGraphRedraw()
{
    if (GraphViewLink *graph = tileGraphView())
        graph->enableGraphRedraw();
}

void MonitoredTarget::hideGraphToolbar()
{
    if (GraphViewLink *graph = tileGraphView())
        graph->hideToolbar();
}

void MonitoredTarget::redrawGraphTimeScaleLabels()
{
    if (GraphViewLink *graph = tileGraphView())
        graph->redrawAbsoluteTimeScaleLabels();
}

void MonitoredTarget::internetDashboardMouseIn()
{
    if (TargetTileLink *tile = collectionViewItem())
        tile->internetDashboardMouseIn();
}

void MonitoredTarget::internetDashboardMouseOut()
{
    if (TargetTileLink *tile = collectionViewItem())
        tile->internetDashboardMouseOut();
}

// ---------------------------------------------------------------- maxima

qint64 MonitoredTarget::maxBandwidthFor(qint64 dropdownValue, qint64 customUnits, qint64 customNumber,
                                        std::optional<double> autoMax)
{
    // The dropdown value picks the source: 1 is a custom number with a unit, 0 the learned
    // maximum, and anything else is itself a number of bits, brought to bytes at the end:
    // 100000000 gives 12500000.
    if (dropdownValue == 1) {
        // Custom rate. 64-bit arithmetic, multiplying before dividing, so
        // kilobit figures keep their precision and large numbers saturate.
        const qint64 t = std::max<qint64>(customNumber, 0);
        // Units 0 and 1 are kilobits and megabits, 2 and 3 kilobytes and megabytes, in steps of
        // 1024. So 100 with unit 1 gives 100 * 1048576 / 8 = 13107200. An unknown unit gives 0.
        switch (customUnits) {
        case 0:
            // For 3 kilobits this gives 3072 / 8 = 384; dividing first would give 0.
            return saturatedProduct(t, 1024) / 8;
        case 1:
            return saturatedProduct(t, 1048576) / 8;
        case 2:
            return saturatedProduct(t, 1024);
        case 3:
            return saturatedProduct(t, 1048576);
        default:
            return 0;
        }
    }
    if (dropdownValue == 0) {
        const double learned = autoMax.value_or(0.0);
        // Written as a negated comparison so that a NaN ends here too and gives 0.
        if (!(learned > 0))
            return 0;
        if (learned >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        return qint64(learned);
    }
    return dropdownValue / 8;
}

qint64 MonitoredTarget::maxBandwidthFor(const QString &dropdownKey, const QString &customUnitsKey,
                                        const QString &textfieldKey, std::optional<double> autoMax) const
{
    const ConfigurationTargetRef config = configuration();
    // Without a record the choice counts as 0, so the learned maximum decides.
    if (!config)
        return maxBandwidthFor(0, 0, 0, autoMax);
    return maxBandwidthFor(choiceValue(config->value(dropdownKey)), config->integerValue(customUnitsKey),
                           customNumberOf(config->value(textfieldKey)), autoMax);
}

qint64 MonitoredTarget::inboundMaxBandwidth() const
{
    // The setting comes from the cached fields and the learned value from its own, so a freshly
    // raised maximum counts at once.
    const PollFields::MaximumSetting setting = pollField(&PollFields::inboundMaximum);
    return maxBandwidthFor(setting.dropdown, setting.units, setting.number, inboundBandwidthAutoMax());
}

qint64 MonitoredTarget::outboundMaxBandwidth() const
{
    const PollFields::MaximumSetting setting = pollField(&PollFields::outboundMaximum);
    return maxBandwidthFor(setting.dropdown, setting.units, setting.number, outboundBandwidthAutoMax());
}

KTColor MonitoredTarget::downloadColor() const
{
    return pollField(&PollFields::downloadColor).value_or(Configuration::defaultDownColor());
}

KTColor MonitoredTarget::uploadColor() const { return pollField(&PollFields::uploadColor).value_or(Configuration::defaultUpColor()); }

qint64 MonitoredTarget::maxBandwidth() const { return std::max(outboundMaxBandwidth(), inboundMaxBandwidth()); }

// Raises a direction's learned maximum when recent traffic passes it. The smoothed value is the
// trigger, but the series' highest value is what gets stored: with 800 learned, 900 smoothed and a
// highest value of 1200, the maximum becomes 1200. A lone spike that leaves the smoothed value at
// or below 800 changes nothing.
void MonitoredTarget::updateAutoBandwidthAutoMax()
{
    struct Direction {
        std::shared_ptr<GraphDataArray> series;
        // A pointer to member lets one loop read and write either direction's field under the
        // lock.
        std::optional<double> MonitoredTarget::*field;
        QString metadataKey;
    };
    const Direction directions[] = {
        {inDataArray(), &MonitoredTarget::inboundBandwidthAutoMax_, TargetKeys::MD_InboundBandwidthAutoMax},
        {outDataArray(), &MonitoredTarget::outboundBandwidthAutoMax_, TargetKeys::MD_OutboundBandwidthAutoMax},
    };
    for (const Direction &direction : directions) {
        if (!direction.series)
            continue;
        const double mean = direction.series->getMostRecentSmoothedValue(10, 0.0);
        double learned = 0;
        {
            QMutexLocker locker(&fieldsLock);
            // An empty maximum counts as 0, so the first positive smoothed value sets it.
            learned = (this->*direction.field).value_or(0.0);
        }
        if (!(mean > learned))
            continue;
        // The learned maximum only grows here.
        const double raised = std::max(learned, double(direction.series->yMax()));
        {
            QMutexLocker locker(&fieldsLock);
            this->*direction.field = raised;
        }
        // Stored so that setConfiguration() can load it again. fieldsLock has been released by
        // now, which matters because configuration() takes it.
        if (KTMetadataController *metadata = metadataController())
            metadata->set(direction.metadataKey, raised, configuration(), false);
    }
}

// ---------------------------------------------------------------- plan figures

double MonitoredTarget::metadataDouble(const QString &key) const
{
    KTMetadataController *metadata = metadataController();
    const ConfigurationTargetRef config = configuration();
    // Without metadata or a record the figure is 0, the same as when nothing has been counted.
    if (!metadata || !config)
        return 0;
    return metadata->get(key, config).toDouble();
}

namespace {
double quotaBytes(const QString &key)
{
    // Quotas are given in gigabytes of 1024^3 bytes: 2.5 gives 2684354560. Multiplying by powers
    // of two costs no float precision, so the result is as exact as the stored figure.
    const float gigabytes = Configuration::getFloat(key);
    return double(gigabytes * 1024.0f * 1024.0f * 1024.0f);
}
} // namespace

// Quotas are global settings, while the usage figures below come from this target's own metadata.
double MonitoredTarget::maximumAnytimeQuotaBytes() const { return quotaBytes(Keys::UsageMonitorAnytimeQuota); }
double MonitoredTarget::maximumPeakQuotaBytes() const { return quotaBytes(Keys::UsageMonitorPeakQuota); }
double MonitoredTarget::maximumOffPeakQuotaBytes() const { return quotaBytes(Keys::UsageMonitorOffPeakQuota); }

double MonitoredTarget::currentAnytimeUsageDownloadBytes() const { return metadataDouble(TargetKeys::MD_UsageAnytimeInBytes); }
double MonitoredTarget::currentPeakUsageDownloadBytes() const { return metadataDouble(TargetKeys::MD_UsagePeakInBytes); }
double MonitoredTarget::currentOffPeakUsageDownloadBytes() const { return metadataDouble(TargetKeys::MD_UsageOffPeakInBytes); }

double MonitoredTarget::currentAnytimeUsageUploadBytes() const
{
    // Uploads count towards the plan only when the setting says so; otherwise they are 0 and the
    // sums below equal the downloads. The setting is read at each call, so switching it also
    // changes figures already counted.
    return Configuration::getBool(Keys::UsageMonitorUploadsCounted) ? metadataDouble(TargetKeys::MD_UsageAnytimeOutBytes) : 0;
}
double MonitoredTarget::currentPeakUsageUploadBytes() const
{
    return Configuration::getBool(Keys::UsageMonitorUploadsCounted) ? metadataDouble(TargetKeys::MD_UsagePeakOutBytes) : 0;
}
double MonitoredTarget::currentOffPeakUsageUploadBytes() const
{
    return Configuration::getBool(Keys::UsageMonitorUploadsCounted) ? metadataDouble(TargetKeys::MD_UsageOffPeakOutBytes) : 0;
}

double MonitoredTarget::currentAnytimeUsageBytes() const
{
    return currentAnytimeUsageDownloadBytes() + currentAnytimeUsageUploadBytes();
}
double MonitoredTarget::currentPeakUsageBytes() const { return currentPeakUsageDownloadBytes() + currentPeakUsageUploadBytes(); }
double MonitoredTarget::currentOffPeakUsageBytes() const
{
    return currentOffPeakUsageDownloadBytes() + currentOffPeakUsageUploadBytes();
}

// ---------------------------------------------------------------- reachability

void MonitoredTarget::createReachability()
{
    // Brings the watcher in line with the target's present address. If the host is the same, the
    // running watcher stays, so a reconfiguration does not interrupt it.
    const std::optional<QString> address = targetNetworkAddress();
    const std::shared_ptr<KTReachability> current = reachability();
    if (current && address && current->targetHostname() == *address)
        return;
    if (!address)
        return;
    std::unique_ptr<KTReachability> made = KTReachability::reachabilityWithHostName(*address);
    // The deleter lets the last owner drop the watcher on any thread. If no watcher could be made,
    // the shared pointer holds null, and deleting null does nothing.
    std::shared_ptr<KTReachability> watcher(made.release(), destroyOnMainThread);
    if (watcher) {
        // Both are set before the watcher is put into reachability_, so no other thread finds it
        // half set up.
        watcher->setMonitoredTarget(this);
        watcher->setTargetHostname(*address);
    }
    std::shared_ptr<KTReachability> old;
    {
        QMutexLocker locker(&fieldsLock);
        // Only the exchange happens under the lock; the old watcher is cut off and stopped after
        // its release.
        old = std::exchange(reachability_, watcher);
    }
    if (old) {
        // Another holder may keep the old watcher alive beyond this target, so its plain pointer
        // back is cleared before it is stopped.
        old->setMonitoredTarget(nullptr);
        old->stopNotifier();
    }
    // Started last, when the old watcher has stopped and reachability() already returns the new
    // one.
    if (watcher && !watcher->targetHostname().isNull())
        watcher->startNotifier();
}

// Empties the field first, so createReachability() cannot find a watcher for the same host and
// keep it. That gives a new watcher even when the address has not changed.
void MonitoredTarget::recreateReachability()
{
    std::shared_ptr<KTReachability> old;
    {
        QMutexLocker locker(&fieldsLock);
        old = std::exchange(reachability_, nullptr);
    }
    if (old) {
        old->setMonitoredTarget(nullptr);
        old->stopNotifier();
    }
    createReachability();
}

// Does nothing without a watcher, so it may be called more than once.
void MonitoredTarget::destroyReachability()
{
    std::shared_ptr<KTReachability> old;
    {
        QMutexLocker locker(&fieldsLock);
        old = std::exchange(reachability_, nullptr);
    }
    if (old) {
        old->setMonitoredTarget(nullptr);
        old->stopNotifier();
    }
}

// ---------------------------------------------------------------- lookups

std::shared_ptr<MonitoredTarget> MonitoredTarget::getMonitoredTargetForUuid(const QString &uuid)
{
    // Only a null uuid is turned away here; an empty one would be searched for, so the two lookups
    // below test for that themselves.
    if (uuid.isNull())
        return nullptr;
    AppControllerInterface *app = AppControllerInterface::current();
    if (!app)
        return nullptr;
    for (const std::shared_ptr<MonitoredTarget> &target : app->monitoredTargets()) {
        // Empty entries and targets without a record are passed over.
        const ConfigurationTargetRef config = target ? target->configuration() : nullptr;
        // contains() is asked first, so a record without a uuid cannot match an empty one.
        if (config && config->contains(TargetKeys::TargetUuid)
            && config->stringValue(TargetKeys::TargetUuid) == uuid)
            return target;
    }
    return nullptr;
}

std::shared_ptr<MonitoredTarget> MonitoredTarget::getInternetGateway()
{
    const QString uuid = Configuration::getString(Keys::InternetGatewayTargetUuid);
    // Null either when no gateway is chosen or when the chosen uuid belongs to none of the present
    // targets.
    return uuid.isEmpty() ? nullptr : getMonitoredTargetForUuid(uuid);
}

std::shared_ptr<MonitoredTarget> MonitoredTarget::getMacLocalInterface()
{
    const QString uuid = Configuration::getString(Keys::DashboardLocalInterfaceCTUuid);
    return uuid.isEmpty() ? nullptr : getMonitoredTargetForUuid(uuid);
}

// ---------------------------------------------------------------- fields

std::optional<double> MonitoredTarget::inboundBandwidthAutoMax() const
{
    // This and the accessors below hold the lock just long enough to copy one field; two calls in
    // a row may therefore see values from before and after a reconfiguration.
    QMutexLocker locker(&fieldsLock);
    return inboundBandwidthAutoMax_;
}

std::optional<double> MonitoredTarget::outboundBandwidthAutoMax() const
{
    QMutexLocker locker(&fieldsLock);
    return outboundBandwidthAutoMax_;
}

// Takes the value as given, up, down or empty. Unlike updateAutoBandwidthAutoMax() it does not
// write it to the metadata.
void MonitoredTarget::setInboundBandwidthAutoMax(std::optional<double> value)
{
    QMutexLocker locker(&fieldsLock);
    inboundBandwidthAutoMax_ = value;
}

void MonitoredTarget::setOutboundBandwidthAutoMax(std::optional<double> value)
{
    QMutexLocker locker(&fieldsLock);
    outboundBandwidthAutoMax_ = value;
}

std::optional<double> MonitoredTarget::autoMinimumLatencyMicrosecond() const
{
    QMutexLocker locker(&fieldsLock);
    return autoMinimumLatencyMicrosecond_;
}

void MonitoredTarget::setAutoMinimumLatencyMicrosecond(std::optional<double> value)
{
    QMutexLocker locker(&fieldsLock);
    autoMinimumLatencyMicrosecond_ = value;
}

// The returned pointer keeps the object alive, so a running poll can finish with the old totals
// while setConfiguration() installs new ones.
std::shared_ptr<KTTotals> MonitoredTarget::totals() const
{
    QMutexLocker locker(&fieldsLock);
    return totals_;
}

std::shared_ptr<KTUsageTriggers> MonitoredTarget::usageTriggers() const
{
    QMutexLocker locker(&fieldsLock);
    return usageTriggers_;
}

// Empty until a record has been set, so callers test it before use.
std::shared_ptr<KTHistory> MonitoredTarget::history() const
{
    QMutexLocker locker(&fieldsLock);
    return history_;
}

// Empty for a target with no host to watch, and between the two steps of recreateReachability().
std::shared_ptr<KTReachability> MonitoredTarget::reachability() const
{
    QMutexLocker locker(&fieldsLock);
    return reachability_;
}
