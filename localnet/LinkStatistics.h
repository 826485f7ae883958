#pragma once

#include "RtnetlinkQuery.h"

#include <QHash>
#include <QString>
#include <memory>

// The counters of every link from one RTM_GETLINK dump, shared: the local
// targets of one tick read the same dump instead of asking the kernel one
// link at a time. A dump younger than the freshness window is reused; an
// older one is replaced by a new dump (one caller dumps, the others wait
// for it and read the same answer).
class LinkStatistics
{
public:
    struct Snapshot {
        bool ok = false;
        quint64 takenNanoseconds = 0; // monotonic
        QHash<QString, RtnetlinkQuery::Link> byName;
    };

    // How old a dump may be to be shared; about the spread of one tick's polls.
    static constexpr quint64 FreshnessNanoseconds = 20'000'000;

    static std::shared_ptr<const Snapshot> current(quint64 freshnessNanoseconds = FreshnessNanoseconds);
    // Dumps taken so far (diagnostics, benchmarks).
    static quint64 dumpCount();
};
