#pragma once

#include "RtnetlinkQuery.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <memory>

// The counters of the links in use, shared: the local targets of one tick
// read one answer, taken with one RTM_GETSTATS request per link in use sent
// in a single write, so the cost follows the targets, not the number of links
// on the machine. A name is in use from its first reading until it has not
// been read for ForgetNanoseconds. An answer younger than the freshness
// window is reused; an older one, or one taken before a name came into use,
// is replaced (one caller asks, the others wait for it and read the same
// answer).
class LinkStatistics
{
public:
    struct Snapshot {
        bool ok = false;
        quint64 takenNanoseconds = 0; // monotonic
        QHash<QString, RtnetlinkQuery::Link> byName;
        QSet<QString> asked; // names in use when it was taken (found or not)
    };

    // How old an answer may be to be shared; about the spread of one tick's polls.
    static constexpr quint64 FreshnessNanoseconds = 20'000'000;
    // A name not read for this long leaves the request.
    static constexpr quint64 ForgetNanoseconds = 30'000'000'000;
    // Names are looked up again this often (a renamed or re-created link).
    static constexpr quint64 LookupNanoseconds = 5'000'000'000;

    // The latest counters, with `name` in use.
    static std::shared_ptr<const Snapshot> current(const QString &name, quint64 freshnessNanoseconds = FreshnessNanoseconds);
    // Requests sent so far and the links the latest one asked for
    // (diagnostics, benchmarks, tests).
    static quint64 dumpCount();
    static int lastRequestLinkCount();
};
