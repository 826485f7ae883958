/*
 * Hands out link counters from one shared, immutable snapshot. A call registers its name, returns
 * the latest snapshot if that is fresh and covers the name, and otherwise builds a new one while
 * holding the mutex, so concurrent callers wait instead of sending their own requests. Building
 * drops idle names, resolves the rest to kernel indexes, asks for counters by index and maps the
 * answers back to names. A replaced snapshot lives on for as long as a caller holds it.
 */
#include "LinkStatistics.h"

#include "MonotonicClock.h"
#include "NetlinkSocket.h"

#include <atomic>
#include <mutex>
#include <net/if.h>

namespace {
struct InUse {
    quint64 lastReadNanoseconds = 0;
    int index = 0;
    quint64 lookedUpNanoseconds = 0;
};

// Guards latest, inUse and requestSocket; the two atomics below can be read without it.
std::mutex requestMutex;
std::shared_ptr<const LinkStatistics::Snapshot> latest;
QHash<QString, InUse> inUse;
std::unique_ptr<NetlinkSocket> requestSocket; // kept across ticks, under requestMutex
std::atomic<quint64> requests{0};
std::atomic<int> lastLinkCount{0};

int lookUp(const QString &name)
{
    const QByteArray encoded = name.toUtf8();
    // IFNAMSIZ counts the terminating NUL, so with its value of 16 a 15-byte name still fits. An
    // embedded NUL would cut the text short and look up a different name.
    if (encoded.isEmpty() || encoded.size() >= IFNAMSIZ || encoded.contains('\0'))
        return 0;
    return int(::if_nametoindex(encoded.constData()));
}
} // namespace

std::shared_ptr<const LinkStatistics::Snapshot> LinkStatistics::current(const QString &name, quint64 freshnessNanoseconds)
{
    std::lock_guard<std::mutex> locker(requestMutex);
    const quint64 now = MonotonicClock::nowNanoseconds();
    InUse &entry = inUse[name];
    entry.lastReadNanoseconds = now;
    // Testing asked rather than byName lets a missing link reuse the snapshot too, instead of
    // forcing a request at every call. A failed snapshot is never reused.
    if (latest && latest->ok && latest->asked.contains(name) && now - latest->takenNanoseconds <= freshnessNanoseconds)
        return latest;

    for (auto it = inUse.begin(); it != inUse.end();)
        it = now - it->lastReadNanoseconds > ForgetNanoseconds ? inUse.erase(it) : std::next(it);
    // Indexes of the names in use; a name unknown so far, or due, is looked up.
    QList<int> indexes;
    QHash<int, QString> names;
    for (auto it = inUse.begin(); it != inUse.end(); ++it) {
        if (it->index <= 0 || now - it->lookedUpNanoseconds > LookupNanoseconds) {
            it->index = lookUp(it.key());
            it->lookedUpNanoseconds = now;
        }
        if (it->index > 0 && !names.contains(it->index)) {
            indexes.append(it->index);
            names.insert(it->index, it.key());
        }
    }

    if (!requestSocket || !requestSocket->isValid())
        requestSocket = std::make_unique<NetlinkSocket>();
    bool ok = false;
    QHash<int, RtnetlinkQuery::Link> counters = RtnetlinkQuery::linkCounters(*requestSocket, indexes, &ok);
    if (!ok)
        requestSocket.reset(); // a fresh socket next time
    // A link that is gone under a cached index may be back under a new one
    // (deleted and made again): those names are looked up once more now.
    QList<int> again;
    for (const int index : std::as_const(indexes)) {
        // After a failed request an absent counter says nothing about the link, so no name is
        // looked up again.
        if (counters.contains(index) || !ok)
            continue;
        InUse &gone = inUse[names.value(index)];
        gone.index = lookUp(names.value(index));
        gone.lookedUpNanoseconds = now;
        if (gone.index > 0 && gone.index != index && !names.contains(gone.index)) {
            names.insert(gone.index, names.value(index));
            again.append(gone.index);
        }
    }
    if (!again.isEmpty() && requestSocket) {
        bool againOk = false;
        const QHash<int, RtnetlinkQuery::Link> more = RtnetlinkQuery::linkCounters(*requestSocket, again, &againOk);
        counters.insert(more);
    }

    auto snapshot = std::make_shared<Snapshot>();
    snapshot->ok = ok;
    snapshot->takenNanoseconds = MonotonicClock::nowNanoseconds();
    snapshot->byName.reserve(counters.size());
    for (auto it = counters.cbegin(); it != counters.cend(); ++it) {
        RtnetlinkQuery::Link link = it.value();
        // The name asked for replaces the link's own, so callers find the entry under the text
        // they passed.
        link.name = names.value(it.key());
        snapshot->byName.insert(link.name, link);
    }
    for (auto it = inUse.cbegin(); it != inUse.cend(); ++it)
        snapshot->asked.insert(it.key());
    ++requests;
    lastLinkCount = int(indexes.size());
    latest = snapshot;
    return snapshot;
}

quint64 LinkStatistics::dumpCount() { return requests.load(); }

int LinkStatistics::lastRequestLinkCount() { return lastLinkCount.load(); }
