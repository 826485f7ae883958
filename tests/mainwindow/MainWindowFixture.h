#pragma once

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "FakeMainWindowHost.h"
#include "KTCollectionViewController.h"
#include "LogCapture.h"
#include "MainWindowServices.h"
#include "MonitoredTargetServices.h"
#include "TickTarget.h"

#include <gtest/gtest.h>
#include <memory>

// A main-window controller over a fake application controller whose targets
// count their polls, probes, resets, history tips and trigger checks.
class MainWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MonitoredTargetServices::setTotalsMaker(
            [](KTMetadataController *, const ConfigurationTargetRef &config, MonitoredTarget &) {
                auto totals = std::make_shared<CountingTotals>(config);
                // The usage monitor is off unless a target's configuration sets TestUsageMonitor;
                // the first operand guards against a null configuration.
                totals->usageMonitor = config && config->boolValue(QStringLiteral("TestUsageMonitor"));
                return totals;
            });
        MonitoredTargetServices::setUsageTriggersMaker([] { return std::make_shared<CountingTriggers>(); });
        MonitoredTargetServices::setBandwidthHistoryMaker([](MonitoredTarget &) { return std::make_shared<CountingHistory>(); });
        MonitoredTargetServices::setConnectionQualityHistoryMaker(
            [](MonitoredTarget &) { return std::make_shared<CountingHistory>(); });
        Configuration::set(Keys::RefreshInterval, qint64(1000));
        Configuration::set(Keys::ShowMonitors, true);
        controller = std::make_unique<KTCollectionViewController>();
        controller->setAppController(&host);
    }

    void TearDown() override
    {
        // The controller goes first, then the event loop runs briefly so that work already queued
        // can finish while the counting makers are still installed.
        controller.reset();
        TestSupport::spin(20);
        MonitoredTargetServices::resetToDefaults();
        MainWindowServices::resetToDefaults();
        Configuration::set(Keys::RefreshInterval, QVariant());
        Configuration::set(Keys::ShowMonitors, QVariant());
    }

    // Fills in only the keys the caller left out, so make({}) yields an enabled local target with
    // view mode 1. The map is taken by value, which leaves the caller's copy unchanged.
    std::shared_ptr<TickTarget> make(QVariantMap values)
    {
        if (!values.contains(Keys::TargetType))
            values.insert(Keys::TargetType, QStringLiteral("local"));
        if (!values.contains(Keys::TargetEnabled))
            values.insert(Keys::TargetEnabled, true);
        if (!values.contains(Keys::ViewMode))
            values.insert(Keys::ViewMode, qint64(1));
        std::shared_ptr<MonitoredTarget> shared = MonitoredTarget::adopt(std::make_unique<TickTarget>());
        shared->setAppController(&host);
        shared->setConfiguration(ConfigurationTarget::create(values));
        // The unchecked cast is valid because the object adopted above was created as a
        // TickTarget.
        return std::static_pointer_cast<TickTarget>(shared);
    }

    // Like the two accessors below, this gives null when the target holds no such object or one of
    // another type, for instance if it was made without the fixture's makers.
    static std::shared_ptr<CountingTotals> totalsOf(const MonitoredTarget &t)
    {
        return std::dynamic_pointer_cast<CountingTotals>(t.totals());
    }
    static std::shared_ptr<CountingHistory> historyOf(const MonitoredTarget &t)
    {
        return std::dynamic_pointer_cast<CountingHistory>(t.history());
    }
    static std::shared_ptr<CountingTriggers> triggersOf(const MonitoredTarget &t)
    {
        return std::dynamic_pointer_cast<CountingTriggers>(t.usageTriggers());
    }

    // Declared before the controller, which is given its address: members are destroyed in reverse
    // order, so the host outlives the controller even if TearDown did not run.
    FakeMainWindowHost host;
    std::unique_ptr<KTCollectionViewController> controller;
};
