/*
 * Holds four replaceable maker functions behind one mutex and hands out the totals, usage triggers
 * and history objects they produce. A make call copies its maker under the lock, runs the copy
 * unlocked, and falls back to a base object when no maker is set or the maker returns null.
 * Callers therefore get an object in either case. Replacing a maker affects later make calls only;
 * objects already handed out stay as they are.
 */
#include "MonitoredTargetServices.h"

#include "KTHistory.h"
#include "KTTotals.h"
#include "KTUsageTriggers.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
// An empty function in any of these fields means that the base object is used.
struct Makers {
    QMutex mutex;
    MonitoredTargetServices::TotalsMaker totals;
    MonitoredTargetServices::UsageTriggersMaker usageTriggers;
    MonitoredTargetServices::HistoryMaker bandwidthHistory;
    MonitoredTargetServices::HistoryMaker connectionQualityHistory;
};

Makers &makers()
{
    static Makers instance;
    return instance;
}

// The argument is only a reference into the shared struct; the copy is made while the lock is
// held, because the return value is constructed before the locker is destroyed. Reading the field
// without this could race with a setter replacing it.
template <typename T>
T copyOf(const T &maker)
{
    QMutexLocker locker(&makers().mutex);
    return maker;
}
} // namespace

void MonitoredTargetServices::setTotalsMaker(TotalsMaker maker)
{
    QMutexLocker locker(&makers().mutex);
    makers().totals = std::move(maker);
}

void MonitoredTargetServices::setUsageTriggersMaker(UsageTriggersMaker maker)
{
    QMutexLocker locker(&makers().mutex);
    makers().usageTriggers = std::move(maker);
}

void MonitoredTargetServices::setBandwidthHistoryMaker(HistoryMaker maker)
{
    QMutexLocker locker(&makers().mutex);
    makers().bandwidthHistory = std::move(maker);
}

void MonitoredTargetServices::setConnectionQualityHistoryMaker(HistoryMaker maker)
{
    QMutexLocker locker(&makers().mutex);
    makers().connectionQualityHistory = std::move(maker);
}

void MonitoredTargetServices::resetToDefaults()
{
    QMutexLocker locker(&makers().mutex);
    makers().totals = nullptr;
    makers().usageTriggers = nullptr;
    makers().bandwidthHistory = nullptr;
    makers().connectionQualityHistory = nullptr;
}

std::shared_ptr<KTTotals> MonitoredTargetServices::makeTotals(KTMetadataController *metadata,
                                                              const ConfigurationTargetRef &configuration,
                                                              MonitoredTarget &target)
{
    // Running a private copy means a maker may take its time, or call a setter here, without
    // blocking on the mutex, and a concurrent reset cannot destroy the function while it runs.
    const TotalsMaker maker = copyOf(makers().totals);
    std::shared_ptr<KTTotals> made = maker ? maker(metadata, configuration, target) : nullptr;
    return made ? made : std::make_shared<KTTotals>(configuration);
}

std::shared_ptr<KTUsageTriggers> MonitoredTargetServices::makeUsageTriggers()
{
    const UsageTriggersMaker maker = copyOf(makers().usageTriggers);
    std::shared_ptr<KTUsageTriggers> made = maker ? maker() : nullptr;
    return made ? made : std::make_shared<KTUsageTriggers>();
}

std::shared_ptr<KTHistory> MonitoredTargetServices::makeBandwidthHistory(MonitoredTarget &target)
{
    const HistoryMaker maker = copyOf(makers().bandwidthHistory);
    std::shared_ptr<KTHistory> made = maker ? maker(target) : nullptr;
    return made ? made : std::make_shared<KTHistory>();
}

// Separate from the bandwidth maker, so one kind of history can be installed while the other still
// gets the base object.
std::shared_ptr<KTHistory> MonitoredTargetServices::makeConnectionQualityHistory(MonitoredTarget &target)
{
    const HistoryMaker maker = copyOf(makers().connectionQualityHistory);
    std::shared_ptr<KTHistory> made = maker ? maker(target) : nullptr;
    return made ? made : std::make_shared<KTHistory>();
}
