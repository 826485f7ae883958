#include "SnmpAutoDiscoverController.h"

#include "DispatchQueue.h"

#include <QPointer>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {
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
    const quint64 sweep = ++s->generation;
    const quint64 total = s->total;

    std::thread([s, sweep, total, candidates] {
        qsizetype next = 0;
        for (;;) {
            if (next >= candidates.size() || s->stop || s->generation != sweep)
                break;
            if (s->inFlight >= MaximumProbesInFlight) {
                std::this_thread::sleep_for(std::chrono::milliseconds(BusyWaitMilliseconds));
                continue;
            }
            s->inFlight++;
            std::shared_ptr<SnmpDiscoverableDevice> device = candidates.at(next++);
            std::thread([s, sweep, total, device] {
                device->scan();
                if (s->generation == sweep) {
                    ++s->scanned;
                    // Probes finish on many threads; the count is read when the
                    // report runs on the main queue, so reports never go backwards
                    // and the last one shows every finished probe.
                    DispatchQueue::mainAsync([s, sweep, total] {
                        if (s->parentHasExited || s->stop || s->generation != sweep)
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
            }).detach();
        }
        // Finished means every probe has answered or timed out, so the last
        // find is reported before the end of the sweep.
        while (s->inFlight > 0 && !s->stop && s->generation == sweep)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        DispatchQueue::mainAsync([s] {
            if (s->parentHasExited)
                return;
            if (auto *delegate = s->liveDelegate())
                delegate->snmpAutoDiscoverDidFinish();
        });
    }).detach();
}

void SnmpAutoDiscoverController::stopDiscovery()
{
    shared->stop = true;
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
