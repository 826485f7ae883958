/*
 * Runs connection-quality targets through a real chain of network namespaces and checks the hop
 * addresses they find, the samples they collect, the warnings during a hop lookup and their
 * visibility when the route is gone. Targets are built from a configuration map by a fixture
 * helper, then polled with update() or driven one discovery step at a time with updateSysInfo();
 * replies arrive asynchronously, so results are awaited with a time limit. The tests alter shared
 * state: packet filter rules, the host's default route and the global refresh interval. Rules and
 * interval are restored in TearDown, the route inside the test that deletes it.
 */
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "ConnectionQuality.h"
#include "ConnectionQualityMonitoredTarget.h"
#include "GraphDataArray.h"
#include "KTReachability.h"
#include "LogCapture.h"
#include "NetnsChain.h"
#include "NetnsChainEnvironment.h"
#include "QualityKeys.h"
#include "QualityTestApp.h"

#include <gtest/gtest.h>

using Target = ConnectionQualityMonitoredTarget;

// Connection-quality targets in the namespace chain host — router1 — router2 — far end.
class CqChain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!NetnsChainEnvironment::chain)
            GTEST_SKIP() << "namespace chain unavailable: " << NetnsChainEnvironment::error.toStdString();
        // Milliseconds: at 200 ms, five samples take about a second, well inside the 8 s limit
        // used below.
        Configuration::set(Keys::RefreshInterval, qint64(200));
        Target::setMonitorTimeouts(0.2, 0.5);
    }
    void TearDown() override
    {
        // gtest calls TearDown even when SetUp skipped the test, so the chain may be null here as
        // well.
        if (!NetnsChainEnvironment::chain)
            return;
        // Done here and not at the end of a test, because a failed ASSERT leaves the test early
        // and its drop rules would silence the hops for the next one.
        for (const QString &ns : {NetnsChainEnvironment::chain->router2(), NetnsChainEnvironment::chain->farEnd()})
            NetnsChain::exec(ns, {"nft", "flush", "ruleset"});
        Configuration::set(Keys::RefreshInterval, qint64(1000));
        // The targets go first and the event loop runs afterwards, so that steps they had queued
        // finish before the next test starts.
        app.reset();
        TestSupport::spin(50);
    }
    // Mode 0 uses one monitor and 1 uses two. The "what" values are 0 for the router, 1 for a
    // provider hop and 2 for a given address.
    std::shared_ptr<Target> make(int mode, int what, int hop, const QString &address, int what2 = 1, int hop2 = 2)
    {
        QVariantMap m{{QualityKeys::ConnectionQualityMonitorMode, mode},
                      {QualityKeys::ConnectionQualityMonitorWhat, what},
                      {QualityKeys::ConnectionQualityNthHop, hop},
                      {QualityKeys::ConnectionQualityMonitorWhat2, what2},
                      {QualityKeys::ConnectionQualityNthHop2, hop2},
                      {Keys::ConnectionQualityMinimumLatency, 0}};
        if (!address.isEmpty())
            m.insert(QualityKeys::ConnectionQualityMonitorAddress, address);
        return app->add(m);
    }
    static size_t count(const Target &t) { return t.connectionQualityDataArray()->data().size(); }

    std::unique_ptr<QualityTestApp> app = std::make_unique<QualityTestApp>();
};

TEST_F(CqChain, TargetsMeasureEachStretchOfThePath)
{
    auto router = make(0, 0, 2, QString());
    auto provider = make(0, 1, 2, QString());
    auto far = make(0, 2, 2, NetnsChain::FarEndAddress);
    // Built last because sharing looks at targets that already exist: its near end (0, hop 2)
    // equals that of "router", its far end (1, hop 2) that of "provider".
    auto stretch = make(1, 0, 2, QString(), 1, 2); // router to provider hop: both monitors shared
    EXPECT_EQ(router->connectionQuality()->monitorAddress(), NetnsChain::Router1Address);
    EXPECT_EQ(provider->connectionQuality()->monitorAddress(), NetnsChain::Router2Address);
    EXPECT_EQ(stretch->connectionQuality(), router->connectionQuality());
    EXPECT_EQ(stretch->connectionQuality2(), provider->connectionQuality());
    EXPECT_EQ(stretch->detailedDescription(),
              QStringLiteral("Router (%1) to ISP Hop #2 (%2)").arg(NetnsChain::Router1Address, NetnsChain::Router2Address));

    for (const auto &t : {router, provider, far, stretch}) {
        ASSERT_TRUE(t->isReady());
        t->update();
    }
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return count(*router) >= 5 && count(*provider) >= 5 && count(*far) >= 5 && count(*stretch) >= 5; }, 8000))
        << count(*router) << " " << count(*provider) << " " << count(*far) << " " << count(*stretch);
    for (const auto &t : {router, provider, far}) {
        // Samples are microseconds, so the upper bound is 100 ms; the lower one also rules out the
        // -1 that stands for a lost ping.
        for (double v : t->connectionQualityDataArray()->data()) {
            EXPECT_GT(v, 0);
            EXPECT_LT(v, 100000);
        }
        EXPECT_EQ(t->status(), 1u);
        EXPECT_EQ(t->errorMessage(), QStringLiteral("OK"));
    }
    // A dual sample is far minus near, cut off at zero when the near hop answered more slowly, so
    // zero is valid here while -1 is not.
    for (double v : stretch->connectionQualityDataArray()->data()) {
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 100000);
    }
    EXPECT_TRUE(TestSupport::waitUntil([&] { return QualityTestApp::historyOf(*stretch)->snapshot().size() >= 5; }, 2000));
}

TEST_F(CqChain, HopLookupIsAWarningUntilTheHopAnswers)
{
    // Router2 and the far end stay silent for now.
    const auto drop = [](const QString &ns, const QString &type) {
        // The output hook sees packets the namespace sends itself, not those it forwards, so
        // replies from the far end still pass through router2.
        NetnsChain::exec(ns, {"nft", "add", "table", "inet", "cvq"});
        NetnsChain::exec(ns, {"nft", "add", "chain", "inet", "cvq", "output", "{ type filter hook output priority 0 ; }"});
        NetnsChain::exec(ns, {"nft", "add", "rule", "inet", "cvq", "output", "icmp", "type", type, "drop"});
    };
    drop(NetnsChainEnvironment::chain->router2(), QStringLiteral("time-exceeded"));
    drop(NetnsChainEnvironment::chain->farEnd(), QStringLiteral("destination-unreachable"));
    // The rules must be in place by now, since creating the target already starts looking for the
    // hop.
    auto target = make(0, 1, 2, QString());
    EXPECT_FALSE(target->isReady());
    EXPECT_TRUE(target->hasError());
    EXPECT_EQ(target->status(), 5u);
    EXPECT_EQ(target->errorMessage(), QStringLiteral("Looking up hop #2..."));

    // The maintenance step probes the next hop; while it runs the target warns.
    target->updateSysInfo();
    // Status 4 lasts while the probe runs. Waiting for it first proves that the probe started; the
    // second wait then sees it end without a result.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return target->status() == 4u; }, 2000));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return target->status() != 4u; }, 3000));
    EXPECT_FALSE(target->isReady());
    // Router2 keeps its rule and stays silent, which is why the lookup for hop 2 ends at the far
    // end's address and not at router2's.
    NetnsChain::exec(NetnsChainEnvironment::chain->farEnd(), {"nft", "flush", "ruleset"});

    // Once the far end answers, the next step finds it and the target works.
    target->updateSysInfo();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return target->isReady(); }, 4000));
    EXPECT_EQ(target->connectionQuality()->monitorAddress(), NetnsChain::FarEndAddress);
    EXPECT_EQ(target->status(), 1u);
    target->update();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return count(*target) >= 2; }, 4000));
}

TEST_F(CqChain, HiddenWhileTheDestinationHasNoRoute)
{
    auto target = make(0, 2, 2, NetnsChain::FarEndAddress);
    target->configuration()->setValue(TargetKeys::HideIfUnreachable, true);
    ASSERT_TRUE(target->reachability());
    EXPECT_FALSE(target->isUnreachable());
    EXPECT_TRUE(target->isVisible());
    const QString host = NetnsChainEnvironment::chain->host();
    // Visibility is read straight after the route command, without a wait, so reachability has to
    // reflect the current routing table when asked.
    ASSERT_TRUE(NetnsChain::exec(host, {"ip", "route", "del", "default"}));
    EXPECT_EQ(target->reachability()->currentReachabilityStatus(), 0);
    EXPECT_TRUE(target->isUnreachable());
    EXPECT_FALSE(target->isVisible());
    // TearDown does not restore routes; without this line the tests that follow would have no path
    // beyond the host.
    ASSERT_TRUE(NetnsChain::exec(host, {"ip", "route", "add", "default", "via", NetnsChain::Router1Address}));
    EXPECT_FALSE(target->isUnreachable());
    EXPECT_TRUE(target->isVisible());
}
