#pragma once

#include "RemoteSnapshot.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The hand-over point between the main queue, which publishes a new snapshot
// after every poll tick, and the server, which writes its documents from it.
// Readers never wait for a publish: a publish swaps one pointer, a reader
// keeps the snapshot it took alive for as long as it needs it. Listeners run
// on the publishing thread, right after the swap.
class RemoteSnapshotStore
{
public:
    using Listener = std::function<void(const std::shared_ptr<const RemoteSnapshot> &)>;

    RemoteSnapshotStore();

    void publish(std::shared_ptr<const RemoteSnapshot> snapshot);
    void publish(RemoteSnapshot snapshot);
    // Never null: an empty snapshot until the first publish.
    std::shared_ptr<const RemoteSnapshot> current() const;

    // One listener per owner; an empty listener removes the owner's. Once
    // this returns, a removed listener is not running and will not run again.
    void setListener(const void *owner, Listener listener);

private:
    std::atomic<std::shared_ptr<const RemoteSnapshot>> snapshot_;
    std::mutex listenersMutex_;
    std::vector<std::pair<const void *, Listener>> listeners_;
};
