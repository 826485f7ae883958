/*
 * Registers three factories, called later to build the totals, the usage triggers and the data
 * log.
 */
#include "UsageAccountingServices.h"

#include "KTDataLog.h"
#include "KTPlanUsageTriggers.h"
#include "KTUsageTotals.h"
#include "MonitoredTarget.h"
#include "MonitoredTargetServices.h"
#include "UsageServices.h"

void registerUsageAccountingServices()
{
    MonitoredTargetServices::setTotalsMaker(
        [](KTMetadataController *metadata, const ConfigurationTargetRef &configuration, MonitoredTarget &target) {
            // The totals get a weak pointer and so do not keep the target alive; it is empty
            // unless a shared_ptr already owns the target.
            return std::make_shared<KTUsageTotals>(metadata, configuration, target.weak_from_this());
        });
    MonitoredTargetServices::setUsageTriggersMaker([] { return std::make_shared<KTPlanUsageTriggers>(); });
    UsageServices::setLoggerMaker(
        [](KTHistory &, const std::weak_ptr<MonitoredTarget> &target) { return std::make_shared<KTDataLog>(target); });
}
