// Remote access inside the application: the controller publishes a snapshot
// after each tick only while the server runs, and a start publishes at once.
#include "AppController.h"
#include "AppServices.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "LogCapture.h"
#include "MonitoredTargetFactory.h"
#include "MonotonicClock.h"
#include "RemoteAccessBridge.h"
#include "RemoteSnapshotStore.h"
#include "ScriptedCounterTarget.h"
#include "VQWebServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {
const QString RouterUuid = QStringLiteral("5E5E5E5E-1111-4222-8333-444444444444");

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QJsonObject getJson(quint16 port, const QString &path)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--noproxy"), QStringLiteral("*"),
                                        QStringLiteral("--max-time"), QStringLiteral("5"),
                                        QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)});
    curl.waitForFinished(10000);
    return QJsonDocument::fromJson(curl.readAllStandardOutput()).object();
}
} // namespace

class RemoteAccessBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppServices::setUpnpControllerProvider([]() -> UPnPController * { return nullptr; });
        AppServices::setRemoteServerMaker([] { return std::make_unique<RemoteAccessBridge>(); });
        MonitoredTargetFactory::registerKind(QStringLiteral("local"),
                                             [] { return std::make_unique<ScriptedCounterTarget>(); });
        port = freePort();
        Configuration::set(Keys::RemotePort, qint64(port));
        Configuration::set(Keys::RemoteAuthenticationEnabled, false);
        Configuration::set(Keys::SmoothingIntervals, qint64(0));
        // Ticks far apart: the test publishes through the controller itself.
        Configuration::set(Keys::RefreshInterval, qint64(600000));
        Configuration::set(Keys::ConfigurationTargets,
                           QVariantList{QVariantMap{{Keys::TargetType, QStringLiteral("local")},
                                                    {Keys::TargetDescription, QStringLiteral("Router")},
                                                    {Keys::TargetUuid, RouterUuid},
                                                    {Keys::TargetEnabled, true},
                                                    {Keys::ViewMode, qint64(0)}}});
        Configuration::set(Keys::HasSetPreferences, true);
    }
    void TearDown() override
    {
        controller.reset();
        TestSupport::spin(50);
        MonitoredTargetFactory::unregisterKind(QStringLiteral("local"));
        AppServices::resetToDefaults();
        for (const QString &key : {Keys::ConfigurationTargets, Keys::HasSetPreferences, Keys::RemoteEnabled,
                                   Keys::RemotePort, Keys::RefreshInterval, Keys::SmoothingIntervals})
            Configuration::set(key, QVariant());
    }
    void start(bool remoteEnabled)
    {
        Configuration::set(Keys::RemoteEnabled, remoteEnabled);
        controller = std::make_unique<AppController>();
        controller->applicationWillFinishLaunching();
        controller->applicationDidFinishLaunching();
        bridge = dynamic_cast<RemoteAccessBridge *>(controller->webServer());
        ASSERT_NE(bridge, nullptr);
    }
    QJsonArray graphRows() const
    {
        return getJson(port, QStringLiteral("/api/v1/latestGraphData/") + RouterUuid)
            .value(QStringLiteral("graphData"))
            .toArray();
    }

    LogCapture log;
    quint16 port = 0;
    std::unique_ptr<AppController> controller;
    RemoteAccessBridge *bridge = nullptr;
};

TEST_F(RemoteAccessBridgeTest, AStartPublishesAtOnceAndEachTickAfterIsShownByTheNextRequest)
{
    start(true);
    ASSERT_TRUE(bridge->started());
    // No tick has been waited for: the start published the targets itself.
    const QJsonArray targets =
        getJson(port, QStringLiteral("/api/v1/configuration")).value(QStringLiteral("monitoredTargets")).toArray();
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets.at(0).toObject().value(QStringLiteral("uuid")).toString(), RouterUuid);

    const std::shared_ptr<MonitoredTarget> router = controller->monitoredTargetForUuid(RouterUuid);
    ASSERT_TRUE(router);
    const qsizetype before = graphRows().size();
    // Samples arrive as the poll adds them; the tick publishes; the next request shows them.
    const quint64 delta = 1000000000ull;
    quint64 now = MonotonicClock::nowNanoseconds();
    const qint64 in[] = {10000000, 15000000, 22000000};
    const qint64 out[] = {1000000, 2000000, 5000000};
    for (int i = 0; i < 3; ++i, now += delta) {
        router->inDataArray()->add(in[i], true, &delta, &now, 1.0);
        router->outDataArray()->add(out[i], true, &delta, &now, 1.0);
    }
    EXPECT_EQ(graphRows().size(), before) << "documents change only at a tick";
    controller->pollTickDidFinish();
    const QJsonArray after = graphRows();
    ASSERT_GT(after.size(), before);
    EXPECT_EQ(after.at(0).toObject().value(QStringLiteral("inBandwidth")).toDouble(), 7000000.0);
    EXPECT_EQ(after.at(0).toObject().value(QStringLiteral("outBandwidth")).toDouble(), 3000000.0);
}

TEST_F(RemoteAccessBridgeTest, NothingIsPublishedWhileRemoteAccessIsOff)
{
    start(false);
    ASSERT_FALSE(bridge->started());
    const std::shared_ptr<const RemoteSnapshot> initial = bridge->snapshots()->current();
    controller->pollTickDidFinish();
    controller->pollTickDidFinish();
    EXPECT_EQ(bridge->snapshots()->current(), initial);
    EXPECT_TRUE(initial->targets.empty());

    // Turning it on publishes once, at the start.
    bridge->start();
    ASSERT_TRUE(bridge->started());
    EXPECT_NE(bridge->snapshots()->current(), initial);
    EXPECT_EQ(bridge->snapshots()->current()->targets.size(), 1u);
    EXPECT_EQ(getJson(port, QStringLiteral("/api/v1/configuration")).value(QStringLiteral("monitoredTargets")).toArray().size(), 1);

    bridge->stop();
    const std::shared_ptr<const RemoteSnapshot> last = bridge->snapshots()->current();
    controller->pollTickDidFinish();
    EXPECT_EQ(bridge->snapshots()->current(), last);
}
