#pragma once

#include "AppController.h"
#include "AppServices.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "LogCapture.h"
#include "MonitoredTargetFactory.h"
#include "ScriptedCounterTarget.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

// The application controller in this process: a scripted "local" kind, no
// UPnP controller (nothing is sent anywhere), the given settings cleared
// before each test.
class ScriptedAppFixture : public ::testing::Test
{
protected:
    explicit ScriptedAppFixture(QStringList clearedKeys) : clearedKeys_(std::move(clearedKeys)) {}

    void SetUp() override
    {
        AppServices::setUpnpControllerProvider([]() -> UPnPController * { return nullptr; });
        MonitoredTargetFactory::registerKind(QStringLiteral("local"),
                                             [] { return std::make_unique<ScriptedCounterTarget>(); });
        for (const QString &key : clearedKeys_)
            Configuration::set(key, QVariant());
    }
    void TearDown() override
    {
        controller.reset();
        TestSupport::spin(50);
        MonitoredTargetFactory::unregisterKind(QStringLiteral("local"));
        AppServices::resetToDefaults();
    }
    // Starts a controller on these target configurations; with a tray or
    // without one when told, else as the desktop has it.
    void start(const QVariantList &targets, std::optional<bool> withTray = std::nullopt)
    {
        Configuration::set(Keys::ConfigurationTargets, targets);
        Configuration::set(Keys::HasSetPreferences, true);
        controller = std::make_unique<AppController>();
        controller->setHasTrayForTesting(withTray);
        controller->setEventLoopExit([this] { ++exits; });
        controller->applicationWillFinishLaunching();
        controller->applicationDidFinishLaunching();
    }

    LogCapture log;
    int exits = 0;
    std::unique_ptr<AppController> controller;

private:
    QStringList clearedKeys_;
};
