#pragma once

#include "RemoteSnapshot.h"

#include <atomic>
#include <memory>

// The hand-over point between the main queue, which publishes a new snapshot
// after every poll tick, and the server's request threads, which read the
// latest one. Neither side ever waits for the other: a publish swaps one
// pointer, a reader keeps the snapshot it took alive for its own request.
class RemoteSnapshotStore
{
public:
    RemoteSnapshotStore();

    void publish(std::shared_ptr<const RemoteSnapshot> snapshot);
    void publish(RemoteSnapshot snapshot);
    // Never null: an empty snapshot until the first publish.
    std::shared_ptr<const RemoteSnapshot> current() const;

private:
    std::atomic<std::shared_ptr<const RemoteSnapshot>> snapshot_;
};
