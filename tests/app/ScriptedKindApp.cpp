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

#include <chrono>
#include <thread>

int main(int argc, char **argv)
{
    return CorvaneApplication::run(argc, argv, [] {
        MonitoredTargetFactory::unregisterKind(QStringLiteral("snmp"));
        // CORVANE_SCRIPTED_CONSTRUCT_MICROSECONDS makes building each target
        // take that long, so a test can act while the targets are being built.
        const int constructMicroseconds = qEnvironmentVariableIntValue("CORVANE_SCRIPTED_CONSTRUCT_MICROSECONDS");
        MonitoredTargetFactory::registerKind(QStringLiteral("local"), [constructMicroseconds] {
            if (constructMicroseconds > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(constructMicroseconds));
            return std::make_unique<ScriptedCounterTarget>();
        });
        MonitoredTargetServices::setBandwidthHistoryMaker([](MonitoredTarget &target) {
            const ConfigurationTargetRef config = target.configuration();
            return std::make_shared<ScriptedHistory>(config ? config->stringValue(Keys::TargetDescription) : QString());
        });
        AppServices::setMetadataMaker([] { return std::make_unique<ScriptedMetadata>(); });
    });
}
