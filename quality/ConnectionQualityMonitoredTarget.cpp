/*
 * Measures the latency of a network path by pinging one monitor, or a near and a far one whose
 * difference counts, and keeps the results as a series in microseconds. configureSources() queues
 * the building of the monitors, which may be shared with earlier targets, so setMonitoredTargets()
 * has to run before that for sharing to find anything. poll() sends the pings,
 * handlePingResponse() turns answers into samples, and afterSample() follows on the main queue
 * with the detected minimum and the history. The monitors are guarded by monitorsLock_ and
 * replaced through replaceMonitors(). The status, text and colour methods derive their answers
 * from these monitors, the configuration and the minimum.
 */
#include "ConnectionQualityMonitoredTarget.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "CongestionColors.h"
#include "ConnectionQuality.h"
#include "ConnectionQualityDescriptionTransformer.h"
#include "DispatchQueue.h"
#include "GraphDataArray.h"
#include "KTHistory.h"
#include "KTMetadataController.h"
#include "KTReachability.h"
#include "MonitoredTargetFactory.h"
#include "QualityKeys.h"
#include "SystemLog.h"
#include "TargetKeys.h"

#include <QMutexLocker>
#include <cmath>
#include <limits>

namespace {

// Atomic because setMonitorTimeouts() may run on another thread than the update queue, where
// monitorFor() reads them.
std::atomic<double> monitorPingTimeout{1.0};
std::atomic<double> monitorTracerouteTimeout{1.0};

// Texts and booleans do not count as numbers here, although QVariant would convert a "5" or a true
// without complaint.
bool holdsNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Converting a double beyond the range of qint64 is undefined in C++, so large values are clamped
// just below 2^63 (about 9.22e18). NaN and the infinities give 0; 2.9 gives 2 and -2.9 gives -2.
qint64 truncatedToInteger(double value)
{
    if (!std::isfinite(value))
        return 0;
    if (value >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

bool sameAddress(const std::optional<QString> &a, const std::optional<QString> &b) { return a == b; }

} // namespace

// ---------------------------------------------------------------- construction

ConnectionQualityMonitoredTarget::ConnectionQualityMonitoredTarget()
{
    for (const QString &key : {Keys::DataArrayConnectionQuality, Keys::DataArrayConnectionQuality2}) {
        auto series = std::make_shared<GraphDataArray>(qint64(GraphDataArray::Latency));
        // Additions never trim; handlePingResponse() holds the series to its limit itself.
        series->setAutoTrim(false);
        setDataArray(key, std::move(series));
    }
    populateAutoMinimumLatencyMicrosecond();
}

ConnectionQualityMonitoredTarget::~ConnectionQualityMonitoredTarget()
{
    // Unregisters by raw pointer, which still works here, while weak_from_this() can no longer be
    // locked once destruction has begun.
    replaceMonitors(nullptr, nullptr);
}

// Anything that is not clearly 1 means Single. The text " 1 " and the boolean true give Dual; 1.5,
// the text "1.0" and a missing value give Single.
ConnectionQualityMonitoredTarget::MonitorMode ConnectionQualityMonitoredTarget::monitorModeFromValue(const QVariant &mode)
{
    if (!mode.isValid() || mode.isNull())
        return MonitorMode::Single;
    if (mode.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 n = mode.toString().trimmed().toLongLong(&ok);
        return ok && n == 1 ? MonitorMode::Dual : MonitorMode::Single;
    }
    if (mode.typeId() == QMetaType::Bool)
        return mode.toBool() ? MonitorMode::Dual : MonitorMode::Single;
    if (!holdsNumber(mode))
        return MonitorMode::Single;
    const double d = mode.toDouble();
    return d == 1.0 ? MonitorMode::Dual : MonitorMode::Single;
}

void registerConnectionQualityTargetKind()
{
    MonitoredTargetFactory::registerKind(TargetKeys::TypeConnectionQuality,
                                         [] { return std::make_unique<ConnectionQualityMonitoredTarget>(); });
}

void ConnectionQualityMonitoredTarget::setMonitorTimeouts(double pingTimeout, double tracerouteTimeout)
{
    // The values are passed on when monitorFor() creates a monitor, so set them before the targets
    // are configured.
    monitorPingTimeout = pingTimeout;
    monitorTracerouteTimeout = tracerouteTimeout;
}

// ---------------------------------------------------------------- configuration

void ConnectionQualityMonitoredTarget::setMonitoredTargets(const TargetList &earlierTargets)
{
    // Held weakly so that this list does not keep removed targets, and with them their monitors,
    // alive.
    QList<std::weak_ptr<MonitoredTarget>> weak;
    for (const auto &target : earlierTargets)
        weak.append(target);
    QMutexLocker locker(&monitorsLock_);
    monitoredTargets_ = std::move(weak);
}

std::optional<MonitoredTarget::TargetList> ConnectionQualityMonitoredTarget::monitoredTargets() const
{
    QMutexLocker locker(&monitorsLock_);
    // No list set yet is reported differently from a list whose targets are all gone, which comes
    // back empty.
    if (!monitoredTargets_)
        return std::nullopt;
    TargetList list;
    for (const auto &weak : *monitoredTargets_)
        if (auto target = weak.lock())
            list.append(std::move(target));
    return list;
}

std::shared_ptr<ConnectionQuality> ConnectionQualityMonitoredTarget::connectionQuality() const
{
    // The returned copy keeps the monitor alive for the caller even if replaceMonitors() swaps it
    // out a moment later. Fetch it once and test that copy, since a second call may give another
    // monitor or null.
    QMutexLocker locker(&monitorsLock_);
    return connectionQuality_;
}

std::shared_ptr<ConnectionQuality> ConnectionQualityMonitoredTarget::connectionQuality2() const
{
    QMutexLocker locker(&monitorsLock_);
    return connectionQuality2_;
}

void ConnectionQualityMonitoredTarget::setConnectionQuality(std::shared_ptr<ConnectionQuality> monitor)
{
    replaceMonitors(std::move(monitor), connectionQuality2());
}

void ConnectionQualityMonitoredTarget::setConnectionQuality2(std::shared_ptr<ConnectionQuality> monitor)
{
    replaceMonitors(connectionQuality(), std::move(monitor));
}

// Puts both monitors in place in one step, so no reader sees a new near monitor stored beside an
// old far one by the same call. A monitor that is handed back, or moves from one place to the
// other, keeps its registration, because each old one is compared with both current monitors.
void ConnectionQualityMonitoredTarget::replaceMonitors(std::shared_ptr<ConnectionQuality> first,
                                                       std::shared_ptr<ConnectionQuality> second)
{
    std::shared_ptr<ConnectionQuality> oldFirst, oldSecond;
    {
        // The block ends before the comparison below, whose getters take the same lock.
        QMutexLocker locker(&monitorsLock_);
        oldFirst = std::exchange(connectionQuality_, std::move(first));
        oldSecond = std::exchange(connectionQuality2_, std::move(second));
    }
    // A monitor this target no longer uses stops reporting to it.
    for (const auto &old : {oldFirst, oldSecond})
        if (old && old != connectionQuality() && old != connectionQuality2())
            old->removeObserver(this);
    // The old monitors go here, outside the lock (stopping a stream may wait for its thread).
}

std::optional<QString> ConnectionQualityMonitoredTarget::errorString() const
{
    QMutexLocker locker(&monitorsLock_);
    return errorString_;
}

void ConnectionQualityMonitoredTarget::setErrorString(const std::optional<QString> &text)
{
    // Shares the monitors' lock, as the text can be set and read on different threads.
    QMutexLocker locker(&monitorsLock_);
    errorString_ = text;
}

void ConnectionQualityMonitoredTarget::destroy() { replaceMonitors(nullptr, nullptr); }

void ConnectionQualityMonitoredTarget::configureSources(bool)
{
    // A target without a graph history length keeps the series' count limit
    // instead of a window of no time at all.
    for (const QString &key : {Keys::DataArrayConnectionQuality, Keys::DataArrayConnectionQuality2})
        if (const auto series = dataArray(key); series && !(series->maxTimespan() > 0))
            series->setMaxTimespan(-1);

    const ConfigurationTargetRef config = configuration();
    // Without a configuration or when disabled, the monitors are dropped right here on the calling
    // thread, and nothing is queued.
    if (!config || !isEnabled()) {
        replaceMonitors(nullptr, nullptr);
        return;
    }
    // A new monitor looks its hop up at once (a traceroute) and may resolve
    // a name: on the target's queue, never on the configuring thread.
    const std::weak_ptr<MonitoredTarget> weak = weak_from_this();
    // The weak pointer lets a target that is released before its turn simply be skipped. The
    // monitors are set up before reachability is recreated, since targetNetworkAddress() has
    // nothing to give until the first monitor is in place.
    updateQueue().async([weak] {
        const auto self = std::static_pointer_cast<ConnectionQualityMonitoredTarget>(weak.lock());
        if (!self)
            return;
        self->setupConnectionQualityMonitors();
        self->recreateReachability();
    });
}

// The result shares the target's reference count but points to its ConnectionQualityOwner part, so
// it expires together with the target. It is empty when no shared pointer owns the target, or no
// longer does.
std::weak_ptr<ConnectionQualityOwner> ConnectionQualityMonitoredTarget::selfAsOwner()
{
    const std::shared_ptr<MonitoredTarget> self = weak_from_this().lock();
    if (!self)
        return {};
    return std::shared_ptr<ConnectionQualityOwner>(self, static_cast<ConnectionQualityOwner *>(this));
}

// Prefers a monitor that an earlier target already runs with an equal configuration, so the same
// hop or address is not pinged twice over. Creating one is the fallback.
std::shared_ptr<ConnectionQuality> ConnectionQualityMonitoredTarget::monitorFor(const ConnectionQualityMonitorConfig &config)
{
    if (std::shared_ptr<ConnectionQuality> shared = findExisting(config)) {
        // Taken over from an earlier target: ask for its answers too.
        shared->registerObserver(selfAsOwner());
        return shared;
    }
    return ConnectionQuality::create(selfAsOwner(), config, monitorPingTimeout, monitorTracerouteTimeout);
}

void ConnectionQualityMonitoredTarget::setupConnectionQualityMonitors()
{
    const ConfigurationTargetRef config = configuration();
    if (!config)
        return;
    const MonitorMode mode = monitorModeFromValue(config->value(QualityKeys::ConnectionQualityMonitorMode));
    // Set before the monitors are exchanged. While a change to Dual is under way the far monitor
    // may still be null, which isReady(), handlePingResponse() and errorMessage() each check for.
    monitorMode_ = mode;
    const ConnectionQualityMonitorConfig nearConfig = ConnectionQualityMonitorConfig::fromTarget(*config, false);
    std::shared_ptr<ConnectionQuality> first = monitorFor(nearConfig);
    std::shared_ptr<ConnectionQuality> second;
    if (mode == MonitorMode::Dual)
        second = monitorFor(ConnectionQualityMonitorConfig::fromTarget(*config, true));
    // In Single mode the second is null here, which lets go of a far monitor left from an earlier
    // Dual configuration.
    replaceMonitors(std::move(first), std::move(second));
}

// Searches the earlier targets in their order and returns the first monitor with an equal
// configuration, or null. Disabled targets and this target itself are passed over.
std::shared_ptr<ConnectionQuality> ConnectionQualityMonitoredTarget::findExisting(const ConnectionQualityMonitorConfig &config) const
{
    const std::optional<TargetList> earlier = monitoredTargets();
    if (!earlier)
        return nullptr;
    const auto own1 = connectionQuality();
    const auto own2 = connectionQuality2();
    for (const std::shared_ptr<MonitoredTarget> &target : *earlier) {
        if (!target || target.get() == this || !target->isEnabled() || !target->isConnectionQualityTarget())
            continue;
        const auto quality = std::dynamic_pointer_cast<ConnectionQualityMonitoredTarget>(target);
        if (!quality)
            continue;
        for (const std::shared_ptr<ConnectionQuality> &monitor : {quality->connectionQuality(), quality->connectionQuality2()}) {
            // A monitor this target already holds is not offered again, so its near and far places
            // do not end up with the same shared one.
            if (!monitor || monitor == own1 || monitor == own2)
                continue;
            if (monitor->config() == config)
                return monitor;
        }
    }
    return nullptr;
}

void ConnectionQualityMonitoredTarget::processNetworkPathChanges(const QList<std::shared_ptr<ConnectionQuality>> &monitors)
{
    for (const std::shared_ptr<ConnectionQuality> &monitor : monitors) {
        if (!monitor)
            continue;
        // These two kinds are identified by a hop, which can be another machine after a path
        // change. An Internet monitor is identified by its configured address and stays as it is.
        const auto what = monitor->config().what;
        if (what == ConnectionQualityMonitorWhatOptions::LocalNetwork || what == ConnectionQualityMonitorWhatOptions::Isp)
            monitor->handleNetworkPathChange();
    }
}

void ConnectionQualityMonitoredTarget::recreateReachability()
{
    // The monitors call this from their own threads when their address changes.
    const std::weak_ptr<MonitoredTarget> weak = weak_from_this();
    DispatchQueue::mainAsync([weak] {
        // The qualified call runs the base version; an unqualified virtual call would come back to
        // this override and queue itself again without end.
        if (const auto self = weak.lock())
            self->MonitoredTarget::recreateReachability();
    });
}

// ---------------------------------------------------------------- the cycle

void ConnectionQualityMonitoredTarget::poll()
{
    // Pinging waits until the monitors have valid addresses. A skipped round adds no sample; it
    // just leaves a log line.
    if (!isReady()) {
        SystemLog::log(description() + QStringLiteral(" isn't ready yet."));
        return;
    }
    if (const auto first = connectionQuality())
        first->ping();
    if (monitorMode() == MonitorMode::Dual)
        if (const auto second = connectionQuality2())
            second->ping();
}

void ConnectionQualityMonitoredTarget::updateSysInfo()
{
    MonitoredTarget::updateSysInfo();
    const std::weak_ptr<MonitoredTarget> weak = weak_from_this();
    // The base part runs at once on the caller's thread, the monitors' part later on the update
    // queue, behind any setup already waiting there.
    updateQueue().async([weak] {
        const auto self = std::static_pointer_cast<ConnectionQualityMonitoredTarget>(weak.lock());
        if (!self)
            return;
        if (const auto first = self->connectionQuality())
            first->updateSysInfo();
        if (self->monitorMode() == MonitorMode::Dual)
            if (const auto second = self->connectionQuality2())
                second->updateSysInfo();
    });
}

void ConnectionQualityMonitoredTarget::trimLatencySeries(GraphDataArray &series)
{
    // Held to the count limit or time window like the bandwidth series, so a
    // long run keeps only what the graphs can show.
    series.trimToSize();
}

// Receives the answers of both monitors and makes at most one sample from each call: from the near
// monitor in Single mode, from the far one in Dual mode. The sample is in microseconds, with -1
// for a ping that got no answer.
void ConnectionQualityMonitoredTarget::handlePingResponse(ConnectionQuality &monitor)
{
    const std::shared_ptr<ConnectionQuality> first = connectionQuality();
    const std::shared_ptr<ConnectionQuality> second = connectionQuality2();
    const MonitorMode mode = monitorMode_;
    // Answers of a monitor this target no longer holds (or not yet) are dropped.
    if (!first || (&monitor != first.get() && &monitor != second.get()))
        return;
    if (mode == MonitorMode::Dual && !second)
        return;
    const std::shared_ptr<GraphDataArray> series = connectionQualityDataArray();
    if (!series)
        return;

    // One reading of the clock serves the gap check, the filled values and the new sample, so they
    // agree on the time.
    const quint64 nowNs = now();
    const quint64 previous = previousSampleAbsoluteTimeNano_;
    const quint64 delta = nowNs - previous;
    const double scale = scaleFactor();

    if (previous != 0) {
        // Nanoseconds to milliseconds. A gap above 30 times the refresh interval is filled with
        // error values before the new sample goes in, so the pause shows up as missing data and
        // not as one long step.
        const quint64 gapMs = delta / 1000000;
        if (gapMs > quint64(30 * Configuration::getInteger(Keys::RefreshInterval))) {
            SystemLog::log(description() + QStringLiteral(" Anomolous delay (") + QString::number(gapMs)
                           + QStringLiteral(" ms) between previous poll and this one - filling error values"));
            announceSeriesChange(SeriesChange::WillChange);
            series->fillErrorValues(&nowNs, scale);
            trimLatencySeries(*series);
            announceSeriesChange(SeriesChange::DidChange);
        }
    }

    // In dual mode only the far monitor's answers make samples.
    if (mode == MonitorMode::Dual && sameAddress(monitor.monitorAddress(), first->monitorAddress()))
        return;

    // The first answer only sets the starting time. A sample needs the time since the previous
    // one, and with previous at 0 the delta would be the whole clock value.
    if (previous == 0) {
        previousSampleAbsoluteTimeNano_ = nowNs;
        return;
    }

    qint64 value = -1;
    if (mode == MonitorMode::Single) {
        value = ConnectionQuality::microsecondsFromMilliseconds(first->responseTimeMs());
    } else {
        // The far time includes the way to the near hop, so the near time is taken off: 40 ms far
        // and 12 ms near leave 28 ms. Two pings vary independently, so 12 far and 15 near would be
        // negative and is held at 0, which keeps it apart from the -1 of a lost ping. If just the
        // near ping is lost, the full far time is used.
        const double far = second->responseTimeMs();
        const double near = first->responseTimeMs();
        if (far == -1)
            value = -1;
        else if (near == -1)
            value = ConnectionQuality::microsecondsFromMilliseconds(far);
        else
            value = ConnectionQuality::microsecondsFromMilliseconds(std::max(0.0, far - near));
    }

    announceSeriesChange(SeriesChange::WillChange);
    series->add(value, false, &delta, &nowNs, scale);
    trimLatencySeries(*series);
    announceSeriesChange(SeriesChange::DidChange);
    // Moved on only once a sample is stored. Near answers in Dual mode returned earlier, so the
    // delta runs from one far answer to the next.
    previousSampleAbsoluteTimeNano_ = nowNs;

    const std::weak_ptr<MonitoredTarget> weak = weak_from_this();
    // Value and delta are copied into the task, because the members may already belong to a later
    // answer when it runs.
    DispatchQueue::mainAsync([weak, value, delta] {
        if (const auto self = std::static_pointer_cast<ConnectionQualityMonitoredTarget>(weak.lock()))
            self->afterSample(value, delta);
    });
    redrawGraph();
}

void ConnectionQualityMonitoredTarget::afterSample(qint64 value, quint64 delta)
{
    // The detected minimum is fed with the average of the newest values, not with single pings, so
    // that one unusually quick answer does not set it. Until the series holds more than the
    // required count, the stored minimum is loaded instead.
    if (const std::shared_ptr<GraphDataArray> series = connectionQualityDataArray()) {
        // Runs on the writer's own thread: nothing changes the series between the reads.
        if (series->count() > quint64(KT_LATENCY_AUTO_MINVALUESREQUIRED)) {
            const std::vector<double> newest =
                series->latestUnsmoothedDataInRange(0, KT_LATENCY_AUTO_MINVALUESREQUIRED);
            std::vector<qint64> numbers;
            numbers.reserve(newest.size());
            for (double v : newest)
                numbers.push_back(truncatedToInteger(v));
            const qint64 mean = ConnectionQuality::average(numbers);
            // Neither -1 nor 0 is a usable latency, so such an average leaves the detected minimum
            // alone.
            if (mean != -1 && mean != 0)
                updateAutoMinimumLatencyMicroseconds(mean);
        } else {
            populateAutoMinimumLatencyMicrosecond();
        }
    }
    // A target of the configuration assistant leaves no history. The duration is cut to whole
    // seconds: 1.9 s is stored as 1.
    if (!isConfigurationAssistant())
        if (const std::shared_ptr<KTHistory> store = history())
            store->add(value, qint64(delta / 1000000000ull));
}

// ---------------------------------------------------------------- state and texts

QString ConnectionQualityMonitoredTarget::description() const
{
    const ConfigurationTargetRef config = configuration();
    if (!config)
        return QString(QLatin1String(""));
    // A text set in the configuration wins, even an empty one; the generated description is used
    // when the value is no text.
    const QVariant text = config->value(Keys::TargetDescription);
    if (text.typeId() == QMetaType::QString)
        return text.toString();
    return detailedDescription();
}

QString ConnectionQualityMonitoredTarget::detailedDescription() const
{
    const ConfigurationTargetRef config = configuration();
    if (!config)
        return QString(QLatin1String(""));
    // The transformer finds the target by its identifier, so a configuration without one gets the
    // short name of the path's start.
    if (!config->contains(TargetKeys::TargetUuid))
        return detailedDescriptionPrefix();
    return ConnectionQualityDescriptionTransformer::transformedValue(config->value(TargetKeys::TargetUuid));
}

// Names where the measured path begins. In Single mode that is this computer, in Dual mode the
// near hop: what 0 gives "This computer" with mode 0 and "Router" with mode 1. Unlike
// monitorModeFromValue(), a missing or non-numeric mode is not taken as Single but gives an empty
// text.
QString ConnectionQualityMonitoredTarget::detailedDescriptionPrefix() const
{
    const QString empty(QLatin1String(""));
    const ConfigurationTargetRef config = configuration();
    if (!config)
        return empty;
    const QVariant whatValue = config->value(QualityKeys::ConnectionQualityMonitorWhat);
    const QVariant modeValue = config->value(QualityKeys::ConnectionQualityMonitorMode);
    if (!holdsNumber(whatValue) || !holdsNumber(modeValue))
        return empty;
    const double what = whatValue.toDouble();
    const double mode = modeValue.toDouble();
    if (mode != 0 && mode != 1)
        return empty;
    if (what == 0)
        return mode == 0 ? QStringLiteral("This computer") : QStringLiteral("Router");
    if (what == 1)
        return QStringLiteral("ISP");
    if (what == 2)
        return QStringLiteral("Specific address");
    return empty;
}

// Ready means that each monitor the mode needs has a valid address; poll() sends nothing before
// that.
bool ConnectionQualityMonitoredTarget::isReady() const
{
    const auto first = connectionQuality();
    if (!first || !first->validMonitorAddress())
        return false;
    if (monitorMode_ == MonitorMode::Single)
        return true;
    const auto second = connectionQuality2();
    return second && second->validMonitorAddress();
}

bool ConnectionQualityMonitoredTarget::isInitialising() const { return !isReady(); }

// Before the watcher and the first monitor exist the answer is false, since nothing is known yet.
// After that, a missing address counts as unreachable just like a failed route.
bool ConnectionQualityMonitoredTarget::isUnreachable() const
{
    const std::shared_ptr<KTReachability> watcher = reachability();
    const auto first = connectionQuality();
    if (!watcher || !first)
        return false;
    if (watcher->currentReachabilityStatus() == KTReachability::NotReachable)
        return true;
    if (!first->monitorAddress())
        return true;
    return first->pingError().kind() == PingError::Kind::NoRouteToHost;
}

bool ConnectionQualityMonitoredTarget::hasError() const
{
    // The monitor whose answers make the samples decides: the far one in Dual mode. A near hop
    // that ignores pings is therefore no error by itself.
    const auto counting = monitorMode_ == MonitorMode::Single ? connectionQuality() : connectionQuality2();
    return counting && counting->hasError();
}

// The order sets the priority: disabled, then a hop lookup as a warning, then an error. A lookup
// hides an error because the address is still being found. Monitors that are not there yet count
// as working.
quint64 ConnectionQualityMonitoredTarget::status() const
{
    if (!isEnabled())
        return StatusDisabled;
    const auto first = connectionQuality();
    const auto second = connectionQuality2();
    if (monitorMode_ == MonitorMode::Dual) {
        if (first && second) {
            if (first->isLookingUpHop() || second->isLookingUpHop())
                return StatusWarning;
            if (second->hasError())
                return StatusError;
        }
        return StatusWorking1;
    }
    if (first) {
        if (first->isLookingUpHop())
            return StatusWarning;
        if (first->hasError())
            return StatusError;
    }
    return StatusWorking1;
}

// A monitor's text has three states: absent means no result yet and gives "(unknown)", empty means
// no error, and anything else is the error itself.
QString ConnectionQualityMonitoredTarget::errorMessage() const
{
    if (!isEnabled())
        return QStringLiteral("Disabled");
    const auto first = connectionQuality();
    const auto second = connectionQuality2();
    const bool dual = monitorMode_ == MonitorMode::Dual;
    if (!first || (dual && !second))
        return QStringLiteral("Starting...");
    const std::optional<QString> nearText = first->errorString();
    if (!dual) {
        if (!nearText)
            return QStringLiteral("(unknown)");
        if (nearText->isEmpty())
            return KT_ERROR_CONNECTONQUALITY_OK;
        return *nearText;
    }
    const std::optional<QString> farText = second->errorString();
    if (!nearText || !farText)
        return QStringLiteral("(unknown)");
    // A far answer is enough for the OK text, whatever the near monitor reports, in line with
    // hasError(). With a far error "X" the result is "X (Far)", or "Y and X" if the near one
    // reports "Y".
    if (farText->isEmpty())
        return KT_ERROR_CONNECTONQUALITY_OK;
    if (nearText->isEmpty())
        return *farText + QStringLiteral(" (Far)");
    return *nearText + QStringLiteral(" and ") + *farText;
}

// The near monitor's address, in Dual mode too; none before that monitor exists.
std::optional<QString> ConnectionQualityMonitoredTarget::targetNetworkAddress() const
{
    const auto first = connectionQuality();
    return first ? first->monitorAddress() : std::nullopt;
}

// ---------------------------------------------------------------- minimum latency

qint64 ConnectionQualityMonitoredTarget::minimumLatencyMicroseconds() const
{
    const ConfigurationTargetRef config = configuration();
    const QVariant preset = config ? config->value(Keys::ConnectionQualityMinimumLatency) : QVariant();
    if (!preset.isValid() || preset.isNull())
        return 0;
    const std::optional<double> detected = autoMinimumLatencyMicrosecond();
    bool ok = false;
    const qint64 choice = preset.toLongLong(&ok);
    if (!ok)
        return truncatedToInteger(detected.value_or(0));
    switch (choice) {
    case LatencyAutomatic:
        // -1 is what resetMinimumLatency() leaves and 0 is no latency, so until a real minimum is
        // detected the cable value stands in.
        if (detected && *detected != -1 && *detected != 0)
            return truncatedToInteger(*detected);
        return KT_LATENCY_CABLEFIBRE_MS * KT_MILLISECOND_TO_MICROSECOND;
    case LatencyLan:
        return KT_LATENCY_LAN_MS * KT_MILLISECOND_TO_MICROSECOND;
    case LatencyCableFibre:
        return KT_LATENCY_CABLEFIBRE_MS * KT_MILLISECOND_TO_MICROSECOND;
    case LatencyDsl:
        return KT_LATENCY_DSL_MS * KT_MILLISECOND_TO_MICROSECOND;
    case Latency4G:
        return KT_LATENCY_4G_MS * KT_MILLISECOND_TO_MICROSECOND;
    case Latency3G:
        return KT_LATENCY_3G_MS * KT_MILLISECOND_TO_MICROSECOND;
    case LatencySatellite:
        return KT_LATENCY_SATELLITE_MS * KT_MILLISECOND_TO_MICROSECOND;
    case LatencyManual: {
        // The configuration is not null here: without one the preset would have been invalid and
        // the method already left.
        const QVariant manual = config->value(Keys::ConnectionQualityMinimumLatencyManual);
        if (!manual.isValid() || manual.isNull())
            return 0;
        bool numeric = false;
        const float milliseconds = manual.typeId() == QMetaType::QString ? manual.toString().trimmed().toFloat(&numeric)
                                                                        : manual.toFloat(&numeric);
        if (!numeric)
            return 0;
        // A manual 0 counts as not filled in and takes the cable value. Otherwise milliseconds
        // become microseconds: 12.5 gives 12500.
        if (milliseconds == 0.0f)
            return KT_LATENCY_CABLEFIBRE_MS * KT_MILLISECOND_TO_MICROSECOND;
        return truncatedToInteger(double(milliseconds * float(KT_MILLISECOND_TO_MICROSECOND)));
    }
    default:
        return truncatedToInteger(detected.value_or(0));
    }
}

// Lets the detected minimum only go down. With 9000 stored, an average of 8200 replaces it, while
// 12000 leaves it and publishes the 9000 again. Averages of 100 microseconds or less are ignored.
void ConnectionQualityMonitoredTarget::updateAutoMinimumLatencyMicroseconds(qint64 averageMicroseconds)
{
    KTMetadataController *metadata = metadataController();
    const ConfigurationTargetRef config = configuration();
    if (!metadata || !config || averageMicroseconds <= 100)
        return;
    const QVariant stored = metadata->get(QualityKeys::MD_DetectedMinimumLatency, config);
    if (!stored.isValid() || stored.isNull())
        return;
    // A stored value that is not a number counts as no detected minimum.
    const qint64 storedValue = holdsNumber(stored) ? truncatedToInteger(stored.toDouble()) : 0;
    // A stored value of 0 or below holds no minimum, so the next accepted average replaces it
    // whatever its size.
    if (storedValue <= 0 || averageMicroseconds < storedValue) {
        metadata->set(QualityKeys::MD_DetectedMinimumLatency, averageMicroseconds, config, false);
        setAutoMinimumLatencyMicrosecond(double(averageMicroseconds));
    } else {
        setAutoMinimumLatencyMicrosecond(double(storedValue));
    }
}

void ConnectionQualityMonitoredTarget::populateAutoMinimumLatencyMicrosecond()
{
    KTMetadataController *metadata = metadataController();
    const ConfigurationTargetRef config = configuration();
    if (!metadata || !config)
        return;
    const QVariant stored = metadata->get(QualityKeys::MD_DetectedMinimumLatency, config);
    if (!stored.isValid() || stored.isNull())
        return;
    // A stored value that is no number clears the detected minimum instead of being read as 0.
    setAutoMinimumLatencyMicrosecond(holdsNumber(stored) ? std::optional<double>(stored.toDouble()) : std::nullopt);
}

void ConnectionQualityMonitoredTarget::resetMinimumLatency()
{
    KTMetadataController *metadata = metadataController();
    const ConfigurationTargetRef config = configuration();
    // -1 is stored rather than the entry removed: updateAutoMinimumLatencyMicroseconds() stops at
    // a missing entry but replaces a negative one with the next average.
    if (metadata && config)
        metadata->set(QualityKeys::MD_DetectedMinimumLatency, qint64(-1), config, true);
    setAutoMinimumLatencyMicrosecond(-1.0);
}

// Returns the latencies at which slight and heavy congestion begin, in microseconds. The settings
// are distances in whole milliseconds, slight from the minimum and heavy from slight. With a
// minimum of 10 ms the defaults give 85 and 235 ms; settings of 50 and 100 give 60 and 160 ms.
std::pair<qint64, qint64> ConnectionQualityMonitoredTarget::getCongestionLatencies(qint64 minimum) const
{
    qint64 slight = minimum + 75 * KT_MILLISECOND_TO_MICROSECOND;
    qint64 heavy = slight + 150 * KT_MILLISECOND_TO_MICROSECOND;
    if (const ConfigurationTargetRef config = configuration()) {
        const QVariant slightValue = config->value(Keys::ConnectionQualitySlightCongestionLatency);
        if (holdsNumber(slightValue))
            slight = minimum + truncatedToInteger(slightValue.toDouble()) * KT_MILLISECOND_TO_MICROSECOND;
        const QVariant heavyValue = config->value(Keys::ConnectionQualityHeavyCongestionLatency);
        if (holdsNumber(heavyValue))
            heavy = slight + truncatedToInteger(heavyValue.toDouble()) * KT_MILLISECOND_TO_MICROSECOND;
    }
    return {slight, heavy};
}

// The linked graph's own upper limit comes first, so colours match the scale being drawn. Without
// one the series supplies the maximum, and without a series it is 0.
qint64 ConnectionQualityMonitoredTarget::maximumLatencyMicroseconds() const
{
    if (const GraphViewLink *graph = linkedKtGraphView())
        if (const std::optional<qint64> top = graph->yMax())
            return *top;
    const std::shared_ptr<GraphDataArray> series = connectionQualityDataArray();
    return series ? series->maxForSize(10) : 0;
}

// ---------------------------------------------------------------- colours

KTColor ConnectionQualityMonitoredTarget::configuredColor(const QString &key, const KTColor &fallback) const
{
    // Read anew on each call, so a changed colour setting takes effect without rebuilding the
    // target.
    const QVariant stored = configurationValue(key);
    if (!stored.isValid() || stored.isNull())
        return fallback;
    // Data that does not decode is logged by the decoder; the kind's default stands in.
    return Configuration::getColor(stored).value_or(fallback);
}

CongestionColorSet ConnectionQualityMonitoredTarget::getColorsAndPositions(qint64 maximumMicroseconds,
                                                                           qint64 minimumMicroseconds) const
{
    // KT_LATENCY_USESTOREDVALUE asks for the target's own minimum. It is resolved before the
    // congestion limits are worked out, because they are counted from it.
    const qint64 minimum =
        minimumMicroseconds == KT_LATENCY_USESTOREDVALUE ? minimumLatencyMicroseconds() : minimumMicroseconds;
    const auto [slight, heavy] = getCongestionLatencies(minimum);
    return CongestionColors::colorsAndPositions(
        configuredColor(Keys::ConnectionQualityNormalCongestionColor, Configuration::defaultNormalCongestionColor()),
        configuredColor(Keys::ConnectionQualitySlightCongestionColor, Configuration::defaultSlightCongestionColor()),
        configuredColor(Keys::ConnectionQualityHeavyCongestionColor, Configuration::defaultHeavyCongestionColor()),
        configuredColor(Keys::ConnectionQualityPacketLossColor, Configuration::defaultPacketLossColor()), minimum,
        slight, heavy, maximumMicroseconds);
}

// Works out the full colour set from the configuration for a single value; for many values at
// once, getColorsAndPositions() can be called once and its result reused.
KTColor ConnectionQualityMonitoredTarget::colorForValue(qint64 value, qint64 maximumMicroseconds,
                                                        qint64 minimumMicroseconds) const
{
    return CongestionColors::colorForValue(getColorsAndPositions(maximumMicroseconds, minimumMicroseconds), value,
                                           maximumMicroseconds, Configuration::secondaryLabelColor());
}

TargetGraphColors ConnectionQualityMonitoredTarget::graphColors(qint64 yMax, qint64 minimumMicroseconds) const
{
    // The top of the scale is passed both as value and as maximum, which gives the colour
    // belonging to the graph's upper edge.
    return CongestionColors::graphColors(getColorsAndPositions(yMax, minimumMicroseconds),
                                         colorForValue(yMax, yMax, minimumMicroseconds));
}
