// The application with a scripted counter kind registered as "local",
// recording history, data log and metadata store, and no "snmp" kind (so a
// stored target of a kind the build lacks can be seen to be skipped): what
// the process tests start in place of the real kinds.
#include "AppServices.h"
#include "ConfigurationKeys.h"
#include "CorvaneApplication.h"
#include "MonitoredTargetFactory.h"
#include "MonitoredTargetServices.h"
#include "ScriptedCounterTarget.h"
#include "ScriptedHistory.h"
#include "ScriptedMetadata.h"

int main(int argc, char **argv)
{
    return CorvaneApplication::run(argc, argv, [] {
        MonitoredTargetFactory::unregisterKind(QStringLiteral("snmp"));
        MonitoredTargetFactory::registerKind(QStringLiteral("local"),
                                             [] { return std::make_unique<ScriptedCounterTarget>(); });
        MonitoredTargetServices::setBandwidthHistoryMaker([](MonitoredTarget &target) {
            const ConfigurationTargetRef config = target.configuration();
            return std::make_shared<ScriptedHistory>(config ? config->stringValue(Keys::TargetDescription) : QString());
        });
        AppServices::setMetadataMaker([] { return std::make_unique<ScriptedMetadata>(); });
    });
}
