#pragma once

#include "AppControllerInterface.h"
#include "ConfigurationTarget.h"
#include "ConnectionQualityMonitoredTarget.h"
#include "DispatchQueue.h"
#include "LatencyHistory.h"
#include "LogCapture.h"
#include "MemoryMetadata.h"
#include "MonitoredTargetFactory.h"
#include "MonitoredTargetServices.h"
#include "TargetKeys.h"

#include <QCoreApplication>
#include <QUuid>
#include <atomic>
#include <memory>

// The running application as connection-quality targets see it: the
// targets built so far, a metadata store in memory and a latency history
// store per target. Installs itself as the current controller and registers
// the kind while it lives.
class QualityTestApp : public AppControllerInterface
{
public:
    QualityTestApp()
    {
        AppControllerInterface::setCurrent(this);
        registerConnectionQualityTargetKind();
        MonitoredTargetServices::setConnectionQualityHistoryMaker(
            [](MonitoredTarget &) { return std::make_shared<LatencyHistory>(); });
    }
    ~QualityTestApp() override
    {
        for (const auto &t : targets)
            if (t)
                t->destroy();
        targets.clear();
        MonitoredTargetServices::resetToDefaults();
        MonitoredTargetFactory::unregisterKind(TargetKeys::TypeConnectionQuality);
        AppControllerInterface::setCurrent(nullptr);
    }

    QList<std::shared_ptr<MonitoredTarget>> monitoredTargets() const override { return targets; }
    KTMetadataController *metadataController() const override { return const_cast<MemoryMetadata *>(&metadata); }
    bool uiIsDarkMode() const override { return false; }

    // A connection-quality target built by the factory after the earlier ones.
    std::shared_ptr<ConnectionQualityMonitoredTarget> add(QVariantMap values)
    {
        if (!values.contains(TargetKeys::TargetType))
            values.insert(TargetKeys::TargetType, TargetKeys::TypeConnectionQuality);
        if (!values.contains(TargetKeys::TargetEnabled))
            values.insert(TargetKeys::TargetEnabled, true);
        if (!values.contains(TargetKeys::TargetUuid))
            values.insert(TargetKeys::TargetUuid, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        auto target = std::dynamic_pointer_cast<ConnectionQualityMonitoredTarget>(
            MonitoredTargetFactory::initialiseMonitoredTarget(ConfigurationTarget::create(values), this, targets));
        if (target) {
            targets.append(target);
            // Its monitors are made on its queue, then its reachability on the
            // main queue. A marker queued for the main queue behind them runs
            // once they have run (the main queue keeps its order, and a
            // worker's blocks may wait a few milliseconds to be gathered).
            auto ran = std::make_shared<std::atomic_bool>(false);
            target->updateQueue().sync([ran] { DispatchQueue::mainAsync([ran] { *ran = true; }); });
            const int mainQueueTimeoutMs = 5000;
            if (!TestSupport::waitUntil([&] { return ran->load(); }, mainQueueTimeoutMs))
                qWarning("the main queue did not run the new target's blocks within %d ms", mainQueueTimeoutMs);
        }
        return target;
    }

    static std::shared_ptr<LatencyHistory> historyOf(const MonitoredTarget &target)
    {
        return std::dynamic_pointer_cast<LatencyHistory>(target.history());
    }

    QList<std::shared_ptr<MonitoredTarget>> targets;
    MemoryMetadata metadata;
};
