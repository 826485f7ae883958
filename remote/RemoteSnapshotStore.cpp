/*
 * Swaps the current snapshot through an atomic pointer and then calls the listeners under the
 * mutex, while readers load the pointer without that mutex.
 */
#include "RemoteSnapshotStore.h"

#include <algorithm>

RemoteSnapshotStore::RemoteSnapshotStore() : snapshot_(std::make_shared<const RemoteSnapshot>()) {}

void RemoteSnapshotStore::publish(std::shared_ptr<const RemoteSnapshot> snapshot)
{
    if (!snapshot)
        snapshot = std::make_shared<const RemoteSnapshot>();
    // Publishes and listener changes take turns, so listeners see the
    // snapshots in the order they were published.
    const std::lock_guard<std::mutex> guard(listenersMutex_);
    // Stored before the listeners run, so a listener that calls current() already gets this
    // snapshot.
    snapshot_.store(snapshot, std::memory_order_release);
    // The mutex is held during these calls and is not recursive, so a listener must not call
    // publish() or setListener() on this store.
    for (const auto &listener : listeners_)
        listener.second(snapshot);
}

void RemoteSnapshotStore::publish(RemoteSnapshot snapshot)
{
    publish(std::make_shared<const RemoteSnapshot>(std::move(snapshot)));
}

std::shared_ptr<const RemoteSnapshot> RemoteSnapshotStore::current() const
{
    return snapshot_.load(std::memory_order_acquire);
}

void RemoteSnapshotStore::setListener(const void *owner, Listener listener)
{
    const std::lock_guard<std::mutex> guard(listenersMutex_);
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [owner](const auto &entry) { return entry.first == owner; }),
                     listeners_.end());
    if (listener)
        listeners_.emplace_back(owner, std::move(listener));
}
