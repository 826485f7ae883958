#pragma once

#include "DispatchQueue.h"
#include "FakeAppController.h"
#include "GraphDataArray.h"
#include "LogCapture.h"
#include "MonitoredTargetFactory.h"
#include "MonitoredTargetServices.h"
#include "RecordingHistory.h"
#include "RecordingTotals.h"
#include "TargetKeys.h"
#include "UPnPController.h"
#include "UpnpMonitoredTarget.h"
#include "UpnpTargetListSource.h"

#include <QMutex>
#include <algorithm>
#include <memory>
#include <vector>

// UPnP targets made by the factory as the application makes them, wired to a
// test's controller: totals and history stores record what they are given,
// and the controller sees the targets through a target-list source.
class UpnpTargetRig
{
public:
    UpnpTargetRig()
        : source([this] {
              QMutexLocker locker(&mutex);
              return targets;
          })
    {
        UpnpMonitoredTarget::registerKind();
        MonitoredTargetServices::setTotalsMaker([](KTMetadataController *, const ConfigurationTargetRef &config,
                                                   MonitoredTarget &) { return std::make_shared<RecordingTotals>(config); });
        MonitoredTargetServices::setBandwidthHistoryMaker([](MonitoredTarget &) { return std::make_shared<RecordingHistory>(); });
    }
    ~UpnpTargetRig()
    {
        if (controller)
            controller->setAppController(nullptr);
        MonitoredTargetServices::resetToDefaults();
        MonitoredTargetFactory::unregisterKind(TargetKeys::TypeUpnp);
    }

    // Installs the rig's targets as the controller's application targets.
    void attachTo(UPnPController &upnp)
    {
        controller = &upnp;
        upnp.setAppController(&source);
    }

    // A UPnP target of the application (enabled, data log on) for the values.
    std::shared_ptr<UpnpMonitoredTarget> make(QVariantMap values)
    {
        values.insert(TargetKeys::TargetType, TargetKeys::TypeUpnp);
        if (!values.contains(TargetKeys::TargetEnabled))
            values.insert(TargetKeys::TargetEnabled, true);
        values.insert(TargetKeys::LoggingEnabled, true);
        const auto made = MonitoredTargetFactory::initialiseMonitoredTarget(ConfigurationTarget::create(values), &app, {});
        auto target = std::dynamic_pointer_cast<UpnpMonitoredTarget>(made);
        if (!target)
            return nullptr;
        target->setUpnpController(controller);
        QMutexLocker locker(&mutex);
        targets.append(target);
        return target;
    }
    void add(const std::shared_ptr<MonitoredTarget> &other)
    {
        QMutexLocker locker(&mutex);
        targets.append(other);
    }
    // Takes the target out of the application's list, as a reload that drops it does.
    void remove(const std::shared_ptr<MonitoredTarget> &target)
    {
        QMutexLocker locker(&mutex);
        targets.removeAll(target);
    }

    // The state codes the target's data log was given (after the main queue ran).
    static QList<qint64> stateCodes(const MonitoredTarget &target, int settleMs = 150)
    {
        TestSupport::spin(settleMs);
        const auto store = std::dynamic_pointer_cast<RecordingHistory>(target.history());
        return store ? store->recordingLogger->bandwidthCodes : QList<qint64>();
    }
    static QList<RecordingTotals::Reading> readings(const MonitoredTarget &target)
    {
        const auto totals = std::dynamic_pointer_cast<RecordingTotals>(target.totals());
        return totals ? totals->all() : QList<RecordingTotals::Reading>();
    }
    static std::vector<double> samples(const std::shared_ptr<GraphDataArray> &series)
    {
        return series->data();
    }
    static qsizetype errorSamples(const std::shared_ptr<GraphDataArray> &series)
    {
        const std::vector<double> values = samples(series);
        return std::count(values.begin(), values.end(), -1.0);
    }
    // Queues one probe as the 3-second timer does and waits for it.
    static void probe(UpnpMonitoredTarget &target)
    {
        target.updateSysInfo();
        target.updateQueue().sync([] {});
    }

    FakeAppController app;
    UPnPController *controller = nullptr;
    mutable QMutex mutex;
    MonitoredTarget::TargetList targets;
    UpnpTargetListSource source;
};
