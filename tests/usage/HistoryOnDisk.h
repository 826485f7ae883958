#pragma once

#include "HistoryRow.h"
#include "KTBandwidthHistory.h"
#include "MonitoredTarget.h"
#include "MonitoredTargetServices.h"
#include "TargetKeys.h"

#include <QDateTime>
#include <QTimeZone>
#include <functional>
#include <utility>

// Real bandwidth history stores on disk for the targets built from now on:
// in the folder, on the test's wall clock, one file per "TargetUuid"; and the
// sums of what one level of a store holds.
namespace HistoryOnDisk {

inline void install(const QString &directory, const std::function<QDateTime()> &clock)
{
    MonitoredTargetServices::setBandwidthHistoryMaker([directory, clock](MonitoredTarget &target) {
        KTHistoryStore::Setup s;
        s.targetUuid = target.configuration()->stringValue(TargetKeys::TargetUuid);
        s.directory = directory;
        s.clock = clock;
        s.target = target.weak_from_this();
        return std::static_pointer_cast<KTHistory>(KTBandwidthHistory::create(s));
    });
}

// The bytes in and out of every row of the level.
inline std::pair<qint64, qint64> sum(KTHistoryStore &history, KTHistoryStore::Level level)
{
    qint64 in = 0, out = 0;
    for (const HistoryRow &row : history.fetchPeriodData(QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()),
                                                         QDateTime(QDate(2100, 1, 1), QTime(0, 0), QTimeZone::utc()),
                                                         history.entityNames().store[level]))
        in += row.bytesIn, out += row.bytesOut;
    return {in, out};
}

} // namespace HistoryOnDisk
