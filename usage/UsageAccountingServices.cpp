#include "UsageAccountingServices.h"

#include "KTPlanUsageTriggers.h"
#include "KTUsageTotals.h"
#include "MonitoredTarget.h"
#include "MonitoredTargetServices.h"

void registerUsageAccountingServices()
{
    MonitoredTargetServices::setTotalsMaker(
        [](KTMetadataController *metadata, const ConfigurationTargetRef &configuration, MonitoredTarget &target) {
            return std::make_shared<KTUsageTotals>(metadata, configuration, target.weak_from_this());
        });
    MonitoredTargetServices::setUsageTriggersMaker([] { return std::make_shared<KTPlanUsageTriggers>(); });
}
