#pragma once

#include "ConfigurationTarget.h"

#include <functional>
#include <memory>

class KTHistory;
class KTMetadataController;
class KTTotals;
class KTUsageTriggers;
class MonitoredTarget;

// Where a monitored target gets its totals, usage triggers and history
// store. The usage library installs its makers at start; until then (and in
// tools and tests that install nothing) the targets get the base objects,
// which record nothing.
class MonitoredTargetServices
{
public:
    MonitoredTargetServices() = delete;

    using TotalsMaker = std::function<std::shared_ptr<KTTotals>(
        KTMetadataController *metadata, const ConfigurationTargetRef &configuration, MonitoredTarget &target)>;
    using UsageTriggersMaker = std::function<std::shared_ptr<KTUsageTriggers>()>;
    using HistoryMaker = std::function<std::shared_ptr<KTHistory>(MonitoredTarget &target)>;

    static void setTotalsMaker(TotalsMaker maker);
    static void setUsageTriggersMaker(UsageTriggersMaker maker);
    static void setBandwidthHistoryMaker(HistoryMaker maker);
    static void setConnectionQualityHistoryMaker(HistoryMaker maker);
    // Back to the base objects.
    static void resetToDefaults();

    static std::shared_ptr<KTTotals> makeTotals(KTMetadataController *metadata,
                                                const ConfigurationTargetRef &configuration, MonitoredTarget &target);
    static std::shared_ptr<KTUsageTriggers> makeUsageTriggers();
    static std::shared_ptr<KTHistory> makeBandwidthHistory(MonitoredTarget &target);
    static std::shared_ptr<KTHistory> makeConnectionQualityHistory(MonitoredTarget &target);
};
