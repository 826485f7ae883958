#pragma once

#include "ConfigurationKeys.h"
#include "DispatchQueue.h"
#include "GraphDataArray.h"
#include "LogCapture.h"
#include "MonitoredTargetFactory.h"
#include "MonitoredTargetServices.h"
#include "RecordingHistory.h"
#include "SnmpAutoDiscoverController.h"
#include "SnmpInterfaceRow.h"
#include "SnmpMonitoredTarget.h"
#include "TargetKeys.h"

#include <algorithm>
#include <memory>
#include <vector>

// Builds SNMP targets through the factory with history stores that record
// what they are given (their data logs keep the state codes), and drives
// them the way the main window does: polls and probes, then the main-queue
// work they leave behind.
class SnmpTargetHarness
{
public:
    SnmpTargetHarness()
    {
        SnmpMonitoredTarget::registerKind();
        MonitoredTargetServices::setBandwidthHistoryMaker([](MonitoredTarget &) { return std::make_shared<RecordingHistory>(); });
    }
    ~SnmpTargetHarness()
    {
        MonitoredTargetServices::resetToDefaults();
        MonitoredTargetFactory::unregisterKind(TargetKeys::TypeSnmp);
        SnmpInterfaceRow::setFactory({});
        SnmpAutoDiscoverController::setCandidateListProvider({});
    }

    // An enabled, logging SNMP target (v2c, community "public", short time-out) for host.
    static std::shared_ptr<SnmpMonitoredTarget> make(const QString &host, QVariantMap values = {})
    {
        QVariantMap record{{Keys::TargetType, TargetKeys::TypeSnmp}, {Keys::TargetEnabled, true},
                           {Keys::LoggingEnabled, true},         {Keys::SnmpHostname, host},
                           {Keys::SnmpCommunity, QStringLiteral("public")},
                           {Keys::SnmpVersion, 1},                {Keys::SnmpTimeout, 0.3},
                           {Keys::InterfaceIndex, 1}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            record.insert(it.key(), it.value());
        const auto target = MonitoredTargetFactory::initialiseMonitoredTarget(ConfigurationTarget::create(record),
                                                                               nullptr, {});
        // The sessions open on the target's queue: wait for that.
        if (target)
            target->updateQueue().sync([] {});
        return std::dynamic_pointer_cast<SnmpMonitoredTarget>(target);
    }

    // Waits for the target's queue, then for the main-queue work queued so far.
    static void drain(MonitoredTarget &target)
    {
        target.updateQueue().sync([] {});
        bool done = false;
        DispatchQueue::mainAsync([&done] { done = true; });
        TestSupport::waitUntil([&done] { return done; }, 10000);
    }

    // The 3-second probe as the main window calls it, run to its end.
    static void probe(MonitoredTarget &target)
    {
        target.updateSysInfo();
        drain(target);
    }

    // One poll as the main window's tick asks for it, run to its end.
    static void poll(MonitoredTarget &target)
    {
        target.update();
        drain(target);
    }

    static std::shared_ptr<RecordingHistory> historyOf(const MonitoredTarget &target)
    {
        return std::dynamic_pointer_cast<RecordingHistory>(target.history());
    }

    // The state codes the target's data log was given.
    static QList<qint64> stateCodes(const MonitoredTarget &target)
    {
        const auto history = historyOf(target);
        return history ? history->recordingLogger->bandwidthCodes : QList<qint64>{};
    }

    static std::vector<double> samples(const std::shared_ptr<GraphDataArray> &series)
    {
        return series->data();
    }

    // The target's samples that are rates (not error marks).
    static size_t goodSamples(const MonitoredTarget &target)
    {
        const std::vector<double> rates = samples(target.inDataArray());
        return size_t(std::count_if(rates.begin(), rates.end(), [](double rate) { return rate >= 0; }));
    }

    static std::vector<double> timestamps(const std::shared_ptr<GraphDataArray> &series)
    {
        return series->timestamps();
    }
};
