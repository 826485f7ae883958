/*
 * Builds targets whose surroundings are all under the test's control. SetUp() installs the
 * recording makers, make() creates a target through the real factory and gives it the test's
 * clock, and pollAt() moves that clock and polls. The makers and kinds are static registrations,
 * so TearDown() takes them out again.
 */
#pragma once

#include "ConfigurationTarget.h"
#include "FakeAppController.h"
#include "FakeCounterTarget.h"
#include "MonitoredTargetFactory.h"
#include "MonitoredTargetServices.h"
#include "RecordingHistory.h"
#include "RecordingTotals.h"
#include "TargetKeys.h"

#include <gtest/gtest.h>
#include <atomic>
#include <memory>

// Every kind builds a FakeCounterTarget; totals and history stores record
// what they are given; the poll's clock is the test's.
class TargetFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const QString &type : {TargetKeys::TypeSnmp, TargetKeys::TypeUpnp, TargetKeys::TypeLocal,
                                    TargetKeys::TypeConnectionQuality})
            MonitoredTargetFactory::registerKind(type, [] { return std::make_unique<FakeCounterTarget>(); });
        MonitoredTargetServices::setTotalsMaker(
            [](KTMetadataController *, const ConfigurationTargetRef &config, MonitoredTarget &) {
                return std::make_shared<RecordingTotals>(config);
            });
        MonitoredTargetServices::setBandwidthHistoryMaker([](MonitoredTarget &) { return std::make_shared<RecordingHistory>(); });
        MonitoredTargetServices::setConnectionQualityHistoryMaker(
            [](MonitoredTarget &) { return std::make_shared<RecordingHistory>(); });
    }

    void TearDown() override
    {
        MonitoredTargetServices::resetToDefaults();
        for (const QString &type : {TargetKeys::TypeSnmp, TargetKeys::TypeUpnp, TargetKeys::TypeLocal,
                                    TargetKeys::TypeConnectionQuality})
            MonitoredTargetFactory::unregisterKind(type);
    }

    std::shared_ptr<FakeCounterTarget> make(QVariantMap values)
    {
        // Defaults are filled in only where the test gave no value, so a test can still ask for
        // another type or a disabled target.
        if (!values.contains(TargetKeys::TargetType))
            values.insert(TargetKeys::TargetType, TargetKeys::TypeSnmp);
        if (!values.contains(TargetKeys::TargetEnabled))
            values.insert(TargetKeys::TargetEnabled, true);
        auto target = std::static_pointer_cast<FakeCounterTarget>(
            MonitoredTargetFactory::initialiseMonitoredTarget(ConfigurationTarget::create(values), &app, {}));
        // The lambda holds its own reference to the clock, so the clock stays valid for as long as
        // the target can read it.
        if (target)
            target->setClock([c = clock] { return c->load(); });
        return target;
    }

    static std::shared_ptr<RecordingTotals> totalsOf(const MonitoredTarget &t)
    {
        // Gives null if the target has no totals or totals of another class.
        return std::dynamic_pointer_cast<RecordingTotals>(t.totals());
    }
    static std::shared_ptr<RecordingHistory> historyOf(const MonitoredTarget &t)
    {
        return std::dynamic_pointer_cast<RecordingHistory>(t.history());
    }

    // Poll at an absolute time in milliseconds.
    void pollAt(MonitoredTarget &target, quint64 milliseconds)
    {
        // Milliseconds become nanoseconds: 5000 is stored as 5000000000. The poll then runs on the
        // calling thread, so its direct results are ready on return.
        clock->store(milliseconds * 1000000ull);
        target.runPoll();
    }

    // Targets are given a pointer to this object. A target kept in a derived fixture is destroyed
    // before it, as derived members go first.
    FakeAppController app;
    // Atomic because the test sets it while a poll may read it on the target's queue.
    std::shared_ptr<std::atomic<quint64>> clock = std::make_shared<std::atomic<quint64>>(0);
};
