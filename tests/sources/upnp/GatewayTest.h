#pragma once

#include "GatewayLab.h"
#include "LogCapture.h"
#include "NotificationCenter.h"
#include "UPnPController.h"
#include "UpnpControlPoint.h"
#include "VQUPnPDevice.h"

#include <QElapsedTimer>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

class UpnpTargetSource;

// Each test builds the namespaces and the gateway in the parent process, then
// runs its own body again in a child process inside the LAN namespace, where
// the control point's sockets (and its multicast) see only the test's network.
// The parameter chooses the version-1 description layout.
class GatewayTest : public ::testing::TestWithParam<bool>
{
protected:
    static constexpr quint16 FirstPort = 5000;

    static QString currentTestName()
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        return QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name());
    }

    static qint64 elapsedMs(const std::function<void()> &work)
    {
        QElapsedTimer timer;
        timer.start();
        work();
        return timer.elapsed();
    }

    void SetUp() override
    {
        QString why;
        if (!GatewayLab::canRun(&why))
            GTEST_SKIP() << "Skipping the real-gateway tests: " << why.toStdString();
        if (GatewayLab::inChild()) {
            lab.emplace(GatewayLab::fromEnvironment());
            return;
        }
        lab.emplace(GetParam(), FirstPort);
        ASSERT_TRUE(lab->ok()) << "could not build the gateway namespaces:\n" << lab->log().toStdString();
    }

    // In the parent: runs the test in the LAN namespace and reports its result.
    bool runInChild()
    {
        if (GatewayLab::inChild())
            return false;
        EXPECT_EQ(lab->runInLan(currentTestName()), 0) << "the test body failed inside the LAN namespace";
        return true;
    }

    // In the child: a control point on the standard SSDP group, inside the
    // namespace. The controller sees the targets of the source, if any.
    std::shared_ptr<VQUPnPDevice> discover(UpnpTargetSource *targets = nullptr)
    {
        UpnpControlPoint::Options options;
        options.searchMx = 1;
        controlPoint = std::make_unique<UpnpControlPoint>(options);
        changes = 0;
        token = NotificationCenter::defaultCenter().addObserver(QStringLiteral("UpnpWanDevicesDidChange"), nullptr,
                                                                 [this](const Notification &) { ++changes; });
        controller = std::make_unique<UPnPController>(*controlPoint);
        // Set before any answer can have been fetched and made into a device.
        controller->setAppController(targets);
        EXPECT_EQ(controller->ssdpStatus(), 1);
        const bool found = TestSupport::waitUntil(
            [&] { return !controller->allWanDevices().isEmpty() && changes > 0; }, 8000);
        EXPECT_TRUE(found) << "the gateway was not discovered";
        return found ? controller->allWanDevices().first() : nullptr;
    }

    void TearDown() override
    {
        if (token)
            NotificationCenter::defaultCenter().removeObserver(token);
        controller.reset();
        controlPoint.reset();
        lab.reset();
    }

    std::optional<GatewayLab> lab;
    std::unique_ptr<UpnpControlPoint> controlPoint;
    std::unique_ptr<UPnPController> controller;
    std::atomic<int> changes{0};
    NotificationCenter::Token token = 0;
};
