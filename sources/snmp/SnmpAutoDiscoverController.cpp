#include "SnmpAutoDiscoverController.h"

#include "DispatchQueue.h"

#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <mutex>

namespace {
// Sweeps probe on a lane of their own: a blocking probe that waits seconds
// for a silent address never holds a thread of the shared pool, where polls
// run. The lane's threads exist while a sweep runs and leave when idle. It
// lives as long as the process (a probe still waiting never holds up an exit).
QThreadPool &discoveryLane()
{
    static QThreadPool *const lane = [] {
        auto *pool = new QThreadPool;
        pool->setObjectName(QStringLiteral("com.ostrel.Corvane.SNMPDiscovery"));
        pool->setMaxThreadCount(int(SnmpAutoDiscoverController::MaximumProbesInFlight));
        pool->setExpiryTimeout(5000);
        return pool;
    }();
    return *lane;
}

std::mutex providerMutex;
SnmpAutoDiscoverController::CandidateListProvider &providerStorage()
{
    static SnmpAutoDiscoverController::CandidateListProvider provider;
    return provider;
}
} // namespace

struct SnmpAutoDiscoverController::Shared {
    mutable std::mutex mutex;
    Devices devices;
    std::shared_ptr<SnmpDiscoverableDevice> first;
    std::shared_ptr<SnmpDiscoverableDevice> last;
    QPointer<QObject> delegate;
    bool interleavedOrder = false;
    quint64 total = 0;
    std::atomic<quint64> scanned{0};
    std::atomic<quint64> inFlight{0};
    std::atomic<quint64> generation{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> parentHasExited{false};
    std::shared_ptr<Sweep> sweep; // the running sweep (under mutex)

    // On the main queue only: the delegate when it still exists.
    SnmpAutoDiscoverDelegateProtocol *liveDelegate()
    {
        QObject *object = nullptr;
        {
            std::lock_guard guard(mutex);
            object = delegate.data();
        }
        return object ? qobject_cast<SnmpAutoDiscoverDelegateProtocol *>(object) : nullptr;
    }
};

SnmpAutoDiscoverController::SnmpAutoDiscoverController()
    : SnmpAutoDiscoverController([] {
          CandidateListProvider provider;
          {
              std::lock_guard guard(providerMutex);
              provider = providerStorage();
          }
          return provider ? provider() : Devices{};
      }())
{
}

SnmpAutoDiscoverController::SnmpAutoDiscoverController(const Devices &candidates) : shared(std::make_shared<Shared>())
{
    shared->devices = candidates;
    if (candidates.size() >= 2)
        shared->first = candidates.at(1);
    if (!candidates.isEmpty())
        shared->last = candidates.last();
    shared->total = quint64(candidates.size());
}

SnmpAutoDiscoverController::~SnmpAutoDiscoverController()
{
    shared->stop = true;
    shared->generation++;
    std::lock_guard guard(shared->mutex);
    shared->delegate.clear();
}

void SnmpAutoDiscoverController::setCandidateListProvider(CandidateListProvider provider)
{
    std::lock_guard guard(providerMutex);
    providerStorage() = std::move(provider);
}

SnmpAutoDiscoverController::Devices SnmpAutoDiscoverController::interleaved(Devices devices)
{
    const qsizetype n = devices.size();
    for (qsizetype i = 1; i < n; i += 2) {
        auto lastEntry = devices.takeLast();
        devices.insert(i, lastEntry);
    }
    return devices;
}

// One sweep: the candidates in order, how far it got, and whether its end was told.
struct SnmpAutoDiscoverController::Sweep {
    quint64 generation = 0;
    quint64 total = 0;
    SnmpAutoDiscoverController::Devices candidates;
    qsizetype next = 0;
    bool finishPosted = false;
};

void SnmpAutoDiscoverController::startDiscovery()
{
    std::shared_ptr<Shared> s = shared;
    Devices candidates;
    {
        std::lock_guard guard(s->mutex);
        if (!s->interleavedOrder) {
            s->devices = interleaved(s->devices);
            s->interleavedOrder = true;
        }
        candidates = s->devices;
    }
    s->scanned = 0;
    s->stop = false;
    auto sweep = std::make_shared<Sweep>();
    sweep->generation = ++s->generation;
    sweep->total = s->total;
    sweep->candidates = candidates;
    {
        std::lock_guard guard(s->mutex);
        s->sweep = sweep;
    }
    pumpSweep(s, sweep);
}

// Once the last candidate has been started, or the sweep was stopped or
// replaced, the end is posted, as the sweep's dispatcher always did.
void SnmpAutoDiscoverController::pumpSweep(const std::shared_ptr<Shared> &s, const std::shared_ptr<Sweep> &sweep)
{
    std::unique_lock guard(s->mutex);
    const quint64 generation = sweep->generation;
    const quint64 total = sweep->total;
    while (!s->stop && s->generation == generation && sweep->next < sweep->candidates.size()
           && s->inFlight < MaximumProbesInFlight) {
        s->inFlight++;
        std::shared_ptr<SnmpDiscoverableDevice> device = sweep->candidates.at(sweep->next++);
        discoveryLane().start([s, sweep, generation, total, device] {
            if (s->stop || s->generation != generation) {
                // Queued on the lane when the sweep stopped: never started.
                s->inFlight--;
                pumpSweep(s, sweep);
                return;
            }
            device->scan();
            if (s->generation == generation) {
                ++s->scanned;
                // Probes finish on many threads; the count is read when the
                // report runs on the main queue, so reports never go backwards
                // and the last one shows every finished probe.
                DispatchQueue::mainAsync([s, generation, total] {
                    if (s->parentHasExited || s->stop || s->generation != generation)
                        return;
                    if (auto *delegate = s->liveDelegate())
                        delegate->snmpAutoDiscoverProgressUpdate(s->scanned.load(), total);
                });
            }
            if (device->scanResult()) {
                device->resolveHostname();
                DispatchQueue::mainAsync([s, device] {
                    if (s->parentHasExited)
                        return;
                    if (auto *delegate = s->liveDelegate())
                        delegate->snmpAutoDiscoverDeviceWasFound(device);
                });
            }
            s->inFlight--;
            pumpSweep(s, sweep);
        });
    }
    // A sweep that runs to its end finishes with its last probe, so every
    // agent found is reported before the end.
    const bool ended = s->stop || s->generation != generation
        || (sweep->next >= sweep->candidates.size() && s->inFlight == 0);
    if (!ended || sweep->finishPosted)
        return;
    sweep->finishPosted = true;
    guard.unlock();
    DispatchQueue::mainAsync([s] {
        if (s->parentHasExited)
            return;
        if (auto *delegate = s->liveDelegate())
            delegate->snmpAutoDiscoverDidFinish();
    });
}

void SnmpAutoDiscoverController::stopDiscovery()
{
    shared->stop = true;
    std::shared_ptr<Sweep> sweep;
    {
        std::lock_guard guard(shared->mutex);
        sweep = shared->sweep;
    }
    if (sweep)
        pumpSweep(shared, sweep);
}

SnmpAutoDiscoverController::Devices SnmpAutoDiscoverController::discoverableDevices() const
{
    std::lock_guard guard(shared->mutex);
    return shared->devices;
}

std::shared_ptr<SnmpDiscoverableDevice> SnmpAutoDiscoverController::firstDevice() const
{
    std::lock_guard guard(shared->mutex);
    return shared->first;
}

std::shared_ptr<SnmpDiscoverableDevice> SnmpAutoDiscoverController::lastDevice() const
{
    std::lock_guard guard(shared->mutex);
    return shared->last;
}

quint64 SnmpAutoDiscoverController::totalAddresses() const { return shared->total; }
quint64 SnmpAutoDiscoverController::devicesScanned() const { return shared->scanned; }
quint64 SnmpAutoDiscoverController::probesInFlight() const { return shared->inFlight; }

void SnmpAutoDiscoverController::setDelegate(QObject *delegate)
{
    std::lock_guard guard(shared->mutex);
    shared->delegate = delegate;
}

QObject *SnmpAutoDiscoverController::delegate() const
{
    std::lock_guard guard(shared->mutex);
    return shared->delegate.data();
}

void SnmpAutoDiscoverController::setParentHasExited(bool exited) { shared->parentHasExited = exited; }
bool SnmpAutoDiscoverController::parentHasExited() const { return shared->parentHasExited; }
