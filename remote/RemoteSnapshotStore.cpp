#include "RemoteSnapshotStore.h"

RemoteSnapshotStore::RemoteSnapshotStore() : snapshot_(std::make_shared<const RemoteSnapshot>()) {}

void RemoteSnapshotStore::publish(std::shared_ptr<const RemoteSnapshot> snapshot)
{
    if (!snapshot)
        snapshot = std::make_shared<const RemoteSnapshot>();
    snapshot_.store(std::move(snapshot), std::memory_order_release);
}

void RemoteSnapshotStore::publish(RemoteSnapshot snapshot)
{
    publish(std::make_shared<const RemoteSnapshot>(std::move(snapshot)));
}

std::shared_ptr<const RemoteSnapshot> RemoteSnapshotStore::current() const
{
    return snapshot_.load(std::memory_order_acquire);
}
