#include "LinkStatistics.h"

#include "MonotonicClock.h"

#include <atomic>
#include <mutex>

namespace {
std::mutex dumpMutex;
std::shared_ptr<const LinkStatistics::Snapshot> latest;
std::atomic<quint64> dumps{0};
} // namespace

std::shared_ptr<const LinkStatistics::Snapshot> LinkStatistics::current(quint64 freshnessNanoseconds)
{
    std::lock_guard<std::mutex> locker(dumpMutex);
    const quint64 now = MonotonicClock::nowNanoseconds();
    if (latest && latest->ok && now - latest->takenNanoseconds <= freshnessNanoseconds)
        return latest;
    auto snapshot = std::make_shared<Snapshot>();
    bool ok = false;
    const QList<RtnetlinkQuery::Link> links = RtnetlinkQuery::links(&ok);
    snapshot->ok = ok;
    snapshot->takenNanoseconds = MonotonicClock::nowNanoseconds();
    snapshot->byName.reserve(links.size());
    for (const RtnetlinkQuery::Link &link : links)
        snapshot->byName.insert(link.name, link);
    ++dumps;
    latest = snapshot;
    return snapshot;
}

quint64 LinkStatistics::dumpCount() { return dumps.load(); }
