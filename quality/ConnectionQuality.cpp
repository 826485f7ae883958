/*
 * Keeps a ping stream running to one address and turns its outcomes into a response time, an error
 * state and calls to the owner and observers. For a router or provider hop the address first comes
 * from a traceroute: lookupHopIpAddress() starts it, handleTracerouteCompletion() stores the
 * result through setMonitorAddress(), and that readies the stream. reinit() throws the stream away
 * and repeats this after a pause. The state_ mutex guards the shared fields and is released before
 * calls to the pinger, the target or observers, because those can lead back into methods that take
 * it.
 */
#include "ConnectionQuality.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DispatchQueue.h"
#include "MonotonicClock.h"
#include "QualityKeys.h"
#include "SystemLog.h"
#include "TRXTraceroute.h"

#include <QStringList>
#include <cmath>
#include <limits>

std::shared_ptr<ConnectionQuality> ConnectionQuality::create(std::weak_ptr<ConnectionQualityOwner> monitoredTarget,
                                                             const ConnectionQualityMonitorConfig &config)
{
    return create(std::move(monitoredTarget), config, 1.0, 1.0);
}

std::shared_ptr<ConnectionQuality> ConnectionQuality::create(std::weak_ptr<ConnectionQualityOwner> monitoredTarget,
                                                             const ConnectionQualityMonitorConfig &config,
                                                             double pingTimeout, double tracerouteTimeout)
{
    // Starting is separate from construction because weak_from_this(), used for the pinger's
    // delegate, works only once a shared_ptr owns the object. The time-outs must be in place
    // before start(), which already creates the stream and may run the first lookup.
    std::shared_ptr<ConnectionQuality> monitor(new ConnectionQuality(std::move(monitoredTarget), config));
    monitor->pingTimeout_ = pingTimeout;
    monitor->tracerouteTimeout_ = tracerouteTimeout;
    monitor->start();
    return monitor;
}

ConnectionQuality::ConnectionQuality(std::weak_ptr<ConnectionQualityOwner> monitoredTarget,
                                     const ConnectionQualityMonitorConfig &config)
    : monitoredTarget_(std::move(monitoredTarget)), config_(config)
{
    tracerouteAddress_ = Configuration::getString(QualityKeys::ConnectionQualityTracerouteAddress).trimmed();
    if (tracerouteAddress_.isEmpty())
        tracerouteAddress_ = QualityKeys::DefaultTracerouteAddress;
}

ConnectionQuality::~ConnectionQuality()
{
    // The stream is taken out under state_ but stopped after the lock is released, so a callback
    // that needs state_ is not blocked by this thread.
    std::shared_ptr<IcmpPinger> pinger;
    {
        QMutexLocker locker(&state_);
        pinger = std::move(pinger_);
    }
    if (pinger)
        pinger->stop();
}

void ConnectionQuality::start()
{
    // The pinger has to exist first: setMonitorAddress() only stores the address and returns when
    // there is none to set up.
    initPinger();
    switch (config_.what) {
    case ConnectionQualityMonitorWhatOptions::LocalNetwork:
    case ConnectionQualityMonitorWhatOptions::Isp: {
        {
            QMutexLocker locker(&state_);
            // Must precede the lookup, which reads hopNumber_ to choose how far the traceroute
            // goes.
            hopNumber_ = startHopNumber();
        }
        lookupHopIpAddress();
        break;
    }
    case ConnectionQualityMonitorWhatOptions::Internet: {
        {
            QMutexLocker locker(&state_);
            isLookingUpHop_ = false;
        }
        setMonitorAddress(config_.monitorAddress);
        QMutexLocker locker(&state_);
        // Valid from creation on unless the set-up (which answers at once here) refused the address.
        validMonitorAddress_ = !(config_.monitorAddress && lastSetupFailed_);
        break;
    }
    }
}

qint64 ConnectionQuality::startHopNumber() const
{
    return config_.what == ConnectionQualityMonitorWhatOptions::LocalNetwork ? 1 : config_.hopNumber;
}

QString ConnectionQuality::targetDescription() const
{
    // The target is held weakly and may already be gone while a lookup or a delayed restart still
    // writes log lines.
    if (auto target = monitoredTarget_.lock())
        return target->description();
    return QStringLiteral("(unknown monitored target)");
}

void ConnectionQuality::initPinger()
{
    auto pinger = std::make_shared<IcmpPinger>();
    pinger->setDelegate(weak_from_this());
    pinger->setTimeout(pingTimeout_);
    const double t = pinger->timeout();
    // The period is a tenth shorter than the time-out the pinger reports: 0.9 for a time-out of
    // 1.0.
    pinger->setPingPeriod(t - 0.1 * t);

    std::shared_ptr<IcmpPinger> previous;
    std::optional<QString> address;
    {
        QMutexLocker locker(&state_);
        // Swapping under the lock makes isCurrentPinger() reject the old stream from here on, so
        // its late callbacks cannot overwrite the new stream's state.
        previous = std::exchange(pinger_, pinger);
        // Only an address still marked valid moves to the new stream. reinit() clears the mark
        // first, so a hop address from the old path is not carried over.
        if (validMonitorAddress_ && monitorAddress_)
            address = monitorAddress_;
    }
    if (previous)
        previous->stop();
    previous.reset();
    if (address)
        setMonitorAddress(address);
}

std::shared_ptr<IcmpPinger> ConnectionQuality::pinger() const
{
    QMutexLocker locker(&state_);
    return pinger_;
}

std::optional<QString> ConnectionQuality::monitorAddress() const
{
    QMutexLocker locker(&state_);
    return monitorAddress_;
}

// Stores the address and, when there is one, points the stream at it. Call it without holding
// state_: it takes the lock itself, and the setup callback takes it again, possibly before setup()
// returns. A null address just clears the address and its valid mark, leaving the stream and the
// target's reachability alone.
void ConnectionQuality::setMonitorAddress(const std::optional<QString> &address)
{
    std::shared_ptr<IcmpPinger> pinger;
    {
        QMutexLocker locker(&state_);
        monitorAddress_ = address;
        pinger = pinger_;
        if (!address)
            validMonitorAddress_ = false;
    }
    if (!address || !pinger)
        return;
    if (auto target = monitoredTarget_.lock())
        target->recreateReachability();
    pinger->setHost(*address);
    // The callback holds only a weak reference, so a pending setup neither keeps the monitor alive
    // nor touches a destroyed one.
    std::weak_ptr<ConnectionQuality> weakSelf = weak_from_this();
    pinger->setup([weakSelf](bool success, std::optional<QualityError> error) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (!success)
            SystemLog::log(QStringLiteral("Error: failed to setup ping: ") + (error ? error->description() : QString()));
        QMutexLocker locker(&self->state_);
        // After a failed setup the address stays stored and only the mark drops; updateSysInfo()
        // tells this apart from having no address at all.
        self->validMonitorAddress_ = success;
        self->lastSetupFailed_ = !success;
    });
}

std::optional<QString> ConnectionQuality::errorString() const
{
    QMutexLocker locker(&state_);
    return errorString_;
}

// The caller must hold state_. A given text also replaces pingError_ with whatever
// PingError::fromString() makes of it, so a caller that wants a particular kind has to set it
// after this call. A null text leaves pingError_ as it was.
void ConnectionQuality::setErrorStringLocked(const std::optional<QString> &text)
{
    errorString_ = text;
    if (text)
        pingError_ = PingError::fromString(*text);
}

void ConnectionQuality::setErrorString(const std::optional<QString> &text)
{
    // QMutex is not recursive by default, so code that already holds state_ must use
    // setErrorStringLocked() instead.
    QMutexLocker locker(&state_);
    setErrorStringLocked(text);
}

bool ConnectionQuality::hasError() const
{
    QMutexLocker locker(&state_);
    // Success stores an empty text rather than clearing the optional, so both forms count as no
    // error.
    return errorString_ && !errorString_->isEmpty();
}

PingError ConnectionQuality::pingError() const
{
    QMutexLocker locker(&state_);
    return pingError_;
}

bool ConnectionQuality::validMonitorAddress() const
{
    QMutexLocker locker(&state_);
    return validMonitorAddress_;
}

bool ConnectionQuality::isLookingUpHop() const
{
    QMutexLocker locker(&state_);
    return isLookingUpHop_;
}

double ConnectionQuality::responseTimeMs() const
{
    QMutexLocker locker(&state_);
    return responseTimeMs_;
}

qint64 ConnectionQuality::latencySampleMicroseconds() const { return microsecondsFromMilliseconds(responseTimeMs()); }

qint64 ConnectionQuality::microsecondsFromMilliseconds(double milliseconds)
{
    // -1 marks a lost ping and must come through unscaled, as average() and jitter() skip exactly
    // -1. A real value such as 12.3456 becomes 12345.
    if (milliseconds == -1 || !std::isfinite(milliseconds))
        return -1;
    const double micro = milliseconds * 1000.0;
    // double(max) rounds up to 2^63, which qint64 cannot hold, hence >= rather than >. Converting
    // an out-of-range double to an integer is undefined behaviour.
    if (micro >= double(std::numeric_limits<qint64>::max()) || micro <= double(std::numeric_limits<qint64>::min()))
        return -1;
    return qint64(micro); // truncates toward zero
}

qint64 ConnectionQuality::hopNumber() const
{
    QMutexLocker locker(&state_);
    return hopNumber_;
}

quint64 ConnectionQuality::lastSent() const
{
    QMutexLocker locker(&state_);
    return lastSent_;
}

// The delegate callbacks for ping outcomes ask this first, since a replaced stream may still
// deliver an answer that was under way.
bool ConnectionQuality::isCurrentPinger(IcmpPinger *pinger) const
{
    QMutexLocker locker(&state_);
    return pinger_.get() == pinger;
}

void ConnectionQuality::ping()
{
    std::lock_guard<std::mutex> guard(lock_);
    const quint64 now = MonotonicClock::nowNanoseconds();
    const qint64 refreshMs = Configuration::getInteger(Keys::RefreshInterval);
    // Skips the call until the refresh interval has passed: at 1000 ms, a call 600 ms after the
    // last one returns here. The signed arithmetic keeps the subtraction from wrapping when the
    // clock reads less than the interval.
    if (qint64(now) - refreshMs * 1000000 < qint64(lastSent()))
        return;
    // A stopped stream is replaced, not restarted; initPinger() gives the new one the current
    // address if that is still valid.
    if (pinger()->isStopped())
        initPinger();
    {
        QMutexLocker locker(&state_);
        lastSent_ = MonotonicClock::nowNanoseconds();
    }
    pinger()->startPinging();
}

void ConnectionQuality::updateSysInfo()
{
    // A running lookup owns the address and the error text, so this cycle leaves both alone.
    if (isLookingUpHop())
        return;
    const PingError error = pingError();
    if (error.kind() != PingError::Kind::NoError)
        SystemLog::log(targetDescription() + QStringLiteral(": Ping error: ") + error.simpleDescription());
    if (const auto text = errorString())
        SystemLog::log(targetDescription() + QStringLiteral(": Ping errorstring: ") + *text);
    const bool valid = validMonitorAddress();
    const auto address = monitorAddress();
    // A lookup is needed only when there is neither a valid mark nor an address. An address whose
    // setup failed goes on to the checks below instead.
    if (!valid && !address) {
        SystemLog::log(targetDescription() + QStringLiteral(" isn't ready yet. validMonitorAddress: ")
                       + (valid ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" monitorAddress: ")
                       + address.value_or(QStringLiteral("nil")) + QStringLiteral(". Looking up hop IP address..."));
        lookupHopIpAddress();
        return;
    }
    if (error.kind() == PingError::Kind::NoRouteToHost) {
        SystemLog::log(targetDescription() + QStringLiteral(": Ping error: ") + error.simpleDescription());
        return;
    }
    ping();
}

void ConnectionQuality::handleNetworkPathChange()
{
    SystemLog::log(targetDescription() + QStringLiteral(": handleNetworkPathChange()"));
    reinit();
}

void ConnectionQuality::reinit()
{
    SystemLog::log(targetDescription() + QStringLiteral(": reinitting"));
    std::shared_ptr<IcmpPinger> pinger;
    {
        QMutexLocker locker(&state_);
        // Clearing the mark before the restart keeps initPinger() from giving the old address to
        // the new stream.
        validMonitorAddress_ = false;
        pinger = pinger_;
        // A new path (or a failed stream) may have moved the hop: look again from the start.
        hopNumber_ = startHopNumber();
    }
    if (pinger)
        pinger->stop();
    // The new stream and the hop lookup (a traceroute, a name) run on the
    // monitor's own queue, never on the thread that saw the change.
    std::weak_ptr<ConnectionQuality> weakSelf = weak_from_this();
    // The cast drops the fraction before multiplying: time-outs of 1.0 and 1.9 both give 1000, and
    // one below 1 gives 0. The pause also spaces out restarts when sending keeps failing, since
    // pingDidFailToSendPing() comes back here.
    lookupQueue_.asyncAfter(qint64(int(pingTimeout_)) * 1000, [weakSelf] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        {
            QMutexLocker locker(&self->state_);
            self->pingError_ = PingError();
            self->setErrorStringLocked(QString());
        }
        self->initPinger();
        self->lookupHopIpAddress();
    });
}

// Starts a traceroute to find the address of hop hopNumber_. When no route exists or another
// lookup holds the lock, it returns with the state untouched and leaves the retry to a later call.
void ConnectionQuality::lookupHopIpAddress()
{
    SystemLog::log(targetDescription() + QStringLiteral(": lookupHopIpAddress() ") + description());
    // An Internet endpoint has a configured address and no hop to find. Marking it valid lets the
    // next initPinger() hand that address to its stream.
    if (config_.what == ConnectionQualityMonitorWhatOptions::Internet) {
        QMutexLocker locker(&state_);
        validMonitorAddress_ = true;
        return;
    }
    if (!TRXTraceroute::isRouteAvailable(tracerouteAddress_)) {
        SystemLog::log(QStringLiteral("Internet destination ") + tracerouteAddress_ + QStringLiteral(" is NOT reachable."));
        return;
    }
    // The lock stays held past the end of this block, until handleTracerouteCompletion() releases
    // it. The completion must therefore run exactly once for each probe started, and on this same
    // thread, because a std::mutex may be unlocked only by the thread that locked it.
    if (!hopLookupLock_.try_lock()) {
        SystemLog::log(targetDescription() + QStringLiteral(": looking up Hop IP address but couldn't get lock."));
        return;
    }
    qint64 hop;
    {
        QMutexLocker locker(&state_);
        isLookingUpHop_ = true;
        pingError_ = PingError();
        hop = hopNumber_;
        setErrorStringLocked(QStringLiteral("Looking up hop #") + QString::number(hop) + QStringLiteral("..."));
    }
    SystemLog::log(targetDescription() + QStringLiteral(": Sending traceroute request for hop number ")
                   + QString::number(hop));
    // The hop number becomes the probe's maximum TTL, so the last hop reported is the one wanted.
    TRXTraceroute &probe = TRXTraceroute::sharedTracerouteWithMaxTTL(int(hop), tracerouteTimeout_, 1,
                                                                     TRXTraceroute::DefaultPort);
    // The callbacks capture a plain this, so the caller must keep the monitor alive until the
    // completion has run.
    probe.tracerouteToHost(
        tracerouteAddress_, [this](const TRXHop &routeHop, const QList<TRXHop> &hops) { handleTracerouteHop(routeHop, hops); },
        [this](bool success, const QList<TRXHop> *hops) { handleTracerouteCompletion(success, hops); });
}

// Single hops are ignored; the address is taken from the last entry of the list given to the
// completion.
void ConnectionQuality::handleTracerouteHop(const TRXHop &, const QList<TRXHop> &) {}

void ConnectionQuality::handleTracerouteCompletion(bool success, const QList<TRXHop> *hops)
{
    // The address goes first, so each outcome that finds no hop leaves the monitor without one,
    // and the next updateSysInfo() looks it up again. That includes a failed probe, which skips
    // the whole block below.
    setMonitorAddress(std::nullopt);
    if (success && hops) {
        QStringList descriptions;
        for (const TRXHop &hop : *hops)
            descriptions.append(hop.description());
        SystemLog::log(targetDescription() + QStringLiteral(": Traceroute returned hops: (")
                       + descriptions.join(QStringLiteral(",\n")) + QStringLiteral(")"));
        if (hops->isEmpty()) {
            qint64 hop;
            {
                QMutexLocker locker(&state_);
                hop = hopNumber_;
                setErrorStringLocked(QStringLiteral("Error looking up hop #") + QString::number(hop));
            }
            setMonitorAddress(std::nullopt);
        } else if (hops->last().isUnreachable()) {
            // A router before the hop cannot reach the probe's destination:
            // the hop cannot be named now. Error state; a later cycle tries again.
            qint64 hop;
            {
                QMutexLocker locker(&state_);
                hop = hopNumber_;
                setErrorStringLocked(QStringLiteral("Error looking up hop #") + QString::number(hop));
            }
            SystemLog::log(targetDescription() + QStringLiteral(": hop #") + QString::number(hop)
                           + QStringLiteral(" not found: ") + hops->last().hostAddress()
                           + QStringLiteral(" answered that the destination is unreachable"));
            setMonitorAddress(std::nullopt);
        } else if (hops->last().hostAddress() != QStringLiteral("*")) {
            const QString address = hops->last().hostAddress();
            SystemLog::log(description() + QStringLiteral(": success looking up nexthop '") + address);
            // The error is cleared before the address is set, so the "Looking up hop" text is gone
            // by the time the stream is set up.
            setErrorString(QString());
            setMonitorAddress(address);
        } else {
            SystemLog::log(QStringLiteral("Last hop isn't valid, incremening hop count by 1 and trying again."));
            qint64 hop;
            bool climb = false;
            {
                QMutexLocker locker(&state_);
                // The limit applies to the hop number itself, not to the number of steps: with
                // MaxAdditionalHops at 5, a start at hop 2 climbs to 3 and then 4 and ends there,
                // and a configured hop of 4 or more does not climb.
                climb = hopNumber_ + 1 < MaxAdditionalHops && hopNumber_ + 1 <= MaxHopNumber;
                hop = climb ? ++hopNumber_ : hopNumber_;
                if (!climb) {
                    // The climb ends in the error state; the next cycle starts over.
                    setErrorStringLocked(QStringLiteral("Error looking up hop #") + QString::number(hop));
                    hopNumber_ = startHopNumber();
                }
            }
            if (climb)
                // Finds the lookup lock still held and gives up; the next
                // maintenance cycle probes the raised hop number.
                lookupHopIpAddress();
            else
                setMonitorAddress(std::nullopt);
        }
    }
    {
        // The flag must drop before the lock is released. The other way round, a new lookup could
        // take the lock and set the flag, only to have it cleared here while its probe runs.
        QMutexLocker locker(&state_);
        isLookingUpHop_ = false;
    }
    hopLookupLock_.unlock();
}

void ConnectionQuality::notifyObservers()
{
    if (auto target = monitoredTarget_.lock())
        target->handlePingResponse(*this);
    // The list is copied so that observers are called without state_ held; they can then read this
    // monitor's values or change the list. An observer removed in the meantime may still get this
    // one call.
    std::vector<std::weak_ptr<ConnectionQualityOwner>> observers;
    {
        QMutexLocker locker(&state_);
        if (observers_)
            observers = *observers_;
    }
    for (const auto &weakObserver : observers) {
        if (auto observer = weakObserver.lock())
            observer->handlePingResponse(*this);
    }
}

void ConnectionQuality::addObserver(std::weak_ptr<ConnectionQualityOwner> target)
{
    QMutexLocker locker(&state_);
    // Duplicates are not checked here: a target added twice is called twice per answer.
    if (observers_)
        observers_->push_back(std::move(target));
}

void ConnectionQuality::registerObserver(const std::weak_ptr<ConnectionQualityOwner> &target)
{
    const auto wanted = target.lock();
    if (!wanted)
        return;
    QMutexLocker locker(&state_);
    if (!observers_)
        observers_.emplace();
    // Forget observers that are gone, and never notify one twice.
    std::erase_if(*observers_, [](const std::weak_ptr<ConnectionQualityOwner> &o) { return o.expired(); });
    for (const auto &existing : *observers_)
        if (existing.lock() == wanted)
            return;
    observers_->push_back(target);
}

void ConnectionQuality::removeObserver(const ConnectionQualityOwner *target)
{
    QMutexLocker locker(&state_);
    if (!observers_)
        return;
    // Matches by raw pointer, and expired entries go as well. A target that is being destroyed can
    // no longer be locked, so its own entry leaves through that second condition.
    std::erase_if(*observers_, [target](const std::weak_ptr<ConnectionQualityOwner> &o) {
        const auto observer = o.lock();
        return !observer || observer.get() == target;
    });
}

std::size_t ConnectionQuality::observerCount() const
{
    QMutexLocker locker(&state_);
    // Expired observers are counted until registerObserver() or removeObserver() next drops them.
    return observers_ ? observers_->size() : 0;
}

void ConnectionQuality::pingDidReceiveReply(IcmpPinger *pinger, const IcmpPingSummary &summary)
{
    if (!isCurrentPinger(pinger))
        return;
    {
        QMutexLocker locker(&state_);
        // The text goes first because it also sets pingError_; the plain PingError after it then
        // has the last word.
        setErrorStringLocked(QString());
        pingError_ = PingError();
        // A summary.rtt of 0.0123 is stored as 12.3. The value must be in place before
        // notifyObservers(), whose receivers get only this monitor to read it from.
        responseTimeMs_ = summary.rtt * 1000.0;
    }
    notifyObservers();
}

void ConnectionQuality::pingDidTimeout(IcmpPinger *pinger, const IcmpPingSummary &summary)
{
    if (!isCurrentPinger(pinger))
        return;
    SystemLog::log(QStringLiteral("TIMEOUT>  ") + summary.description());
    {
        QMutexLocker locker(&state_);
        setErrorStringLocked(QStringLiteral("Timeout"));
        pingError_ = PingError(PingError::Kind::Timeout);
        // -1 makes latencySampleMicroseconds() report a loss; without it the previous answer's
        // time would be handed out again.
        responseTimeMs_ = -1;
    }
    notifyObservers();
}

void ConnectionQuality::pingDidFailWithError(IcmpPinger *pinger, const QualityError &error)
{
    if (!isCurrentPinger(pinger))
        return;
    SystemLog::log(QStringLiteral("FAIL WITH ERROR>  ") + error.description());
    {
        QMutexLocker locker(&state_);
        setErrorStringLocked(error.description());
        pingError_ = PingError::fromString(error.description());
        responseTimeMs_ = -1;
    }
    notifyObservers();
}

void ConnectionQuality::pingDidFailToSendPing(IcmpPinger *pinger, const IcmpPingSummary &summary, const QualityError &error)
{
    if (!isCurrentPinger(pinger))
        return;
    SystemLog::log(QStringLiteral("FSENT>  ") + summary.description());
    {
        QMutexLocker locker(&state_);
        setErrorStringLocked(error.description());
        pingError_ = PingError::unknown(error.description());
        responseTimeMs_ = -1;
    }
    // Receivers learn of the loss before reinit() stops the stream and schedules a new one. The
    // other failure callbacks keep the stream.
    notifyObservers();
    reinit();
}

void ConnectionQuality::pingDidReceiveUnexpectedReply(IcmpPinger *pinger, const IcmpPingSummary &summary)
{
    if (!isCurrentPinger(pinger))
        return;
    SystemLog::log(QStringLiteral("UNEXPECTED REPLY>  ") + summary.description() + QStringLiteral(" status: ")
                   + IcmpPingSummary::statusText(summary.status));
    // Neither the response time nor the observers are touched, so an unexpected reply changes the
    // error state but adds no latency sample.
    QMutexLocker locker(&state_);
    setErrorStringLocked(QStringLiteral("Unexpected reply"));
    pingError_ = PingError::unknown(QStringLiteral("Unexpected reply"));
}

void ConnectionQuality::pingDidSendPing(IcmpPinger *, const IcmpPingSummary &) {}

// Losses count in neither the sum nor the divisor: 10, -1, 21 gives 31 / 2 = 15. An empty or fully
// lost series gives 0.
qint64 ConnectionQuality::average(const std::vector<qint64> &numbers)
{
    qint64 sum = 0;
    qint64 count = 0;
    for (const qint64 value : numbers) {
        if (value == -1)
            continue;
        sum += value;
        ++count;
    }
    return count == 0 ? 0 : sum / count;
}

// Averages the absolute change between neighbouring samples. A loss right after a sample adds
// nothing but still counts in the divisor, while the sample after a loss forms no pair. For 10,
// 14, -1, 20, 26 the changes are 4 and 6 over a count of 3, which gives 3.
qint64 ConnectionQuality::jitter(const std::vector<qint64> &numbers)
{
    qint64 previous = -1;
    qint64 count = 0;
    qint64 sum = 0;
    bool any = false;
    for (const qint64 value : numbers) {
        if (previous != -1) {
            if (value != -1) {
                sum += value > previous ? value - previous : previous - value;
                any = true;
            }
            ++count;
        }
        previous = value;
    }
    return any ? sum / count : 0;
}
