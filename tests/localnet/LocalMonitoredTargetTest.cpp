// The local target kind: answers derived from the link state, texts, and a
// real interface polled end to end inside a test-made network namespace.
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "GraphDataArray.h"
#include "LocalInterface.h"
#include "LocalMonitoredTarget.h"
#include "LogCapture.h"
#include "MonitoredTargetFactory.h"
#include "NetnsHarness.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {
std::shared_ptr<LocalMonitoredTarget> makeTarget(const QVariantMap &values)
{
    LocalMonitoredTarget::registerKind();
    QVariantMap record = values;
    record.insert(Keys::TargetType, QStringLiteral("local"));
    if (!record.contains(Keys::TargetEnabled))
        record.insert(Keys::TargetEnabled, true);
    const auto target = MonitoredTargetFactory::initialiseMonitoredTarget(ConfigurationTarget::create(record),
                                                                           nullptr, {});
    return std::static_pointer_cast<LocalMonitoredTarget>(target);
}

std::vector<double> samples(const std::shared_ptr<GraphDataArray> &series)
{
    return series->data();
}
} // namespace

TEST(LocalMonitoredTarget, AnswersWithoutAnInterfaceName)
{
    const auto target = makeTarget({});
    ASSERT_TRUE(target);
    EXPECT_FALSE(target->isReady()); // the poll skips it
    EXPECT_TRUE(target->isInitialising());
    EXPECT_TRUE(target->hasError());
    EXPECT_TRUE(target->isUnreachable());
    EXPECT_FALSE(target->isVisible());
    EXPECT_EQ(target->status(), 5u);
    EXPECT_EQ(target->errorMessage(), QStringLiteral("Not configured"));
    EXPECT_EQ(target->detailedDescription(), QStringLiteral("Local Interface: (unknown interface)"));
    EXPECT_EQ(target->description(), target->detailedDescription());
    EXPECT_TRUE(target->inDataArray() && target->outDataArray());
    EXPECT_FALSE(target->inDataArray()->autoTrim());
}

TEST(LocalMonitoredTarget, DisabledTargetAndDescriptionRules)
{
    const auto disabled = makeTarget({{Keys::TargetEnabled, false}, {Keys::LocalInterfaceName, "lo"},
                                      {Keys::TargetDescription, QString()}});
    EXPECT_EQ(disabled->status(), 7u);
    EXPECT_EQ(disabled->errorMessage(), QStringLiteral("Disabled"));
    EXPECT_FALSE(disabled->isVisible());
    EXPECT_EQ(disabled->description(), QString()); // an empty stored text stays empty
    EXPECT_TRUE(disabled->description().isEmpty());

    // "LocalInterfaceAuto" stored as text counts as false.
    const auto textFlag = makeTarget({{Keys::LocalInterfaceAuto, QStringLiteral("1")}});
    EXPECT_EQ(textFlag->detailedDescription(), QStringLiteral("Local Interface: (unknown interface)"));

    LocalMonitoredTarget fresh; // before any configuration
    EXPECT_EQ(fresh.status(), 7u); // no configuration: not enabled
    EXPECT_EQ(fresh.detailedDescription(), QStringLiteral("(unknown)"));
}

TEST(LocalMonitoredTarget, PollsARealInterfaceAndFollowsItsLink)
{
    CORVANE_RUN_IN_NETNS();
    ASSERT_TRUE(NetnsHarness::makeVethPair("cvlt0", "10.203.0.1", "cvlt0p", "10.203.0.2"));
    const auto target = makeTarget({{Keys::LocalInterfaceName, QStringLiteral("cvlt0")},
                                    {Keys::HideIfUnreachable, false}});
    ASSERT_TRUE(target->isReady());
    EXPECT_FALSE(target->hasError());
    EXPECT_EQ(target->status(), 2u);
    EXPECT_EQ(target->errorMessage(), QStringLiteral("OK"));

    // The first poll feeds only the totals and the second primes the series;
    // the third gives the rate of what crossed the link. A counter of 0 leaves
    // a series unprimed, so the fresh link carries a little traffic first.
    ASSERT_TRUE(NetnsHarness::sendUdp("10.203.0.2", 9, 1, 100));
    target->runPoll();
    target->runPoll();
    const quint64 before = NetnsHarness::sysfsCounter("cvlt0", "tx_bytes");
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(NetnsHarness::sendUdp("10.203.0.2", 9, 400, 1000));
    QThread::msleep(500);
    target->runPoll();
    const quint64 after = NetnsHarness::sysfsCounter("cvlt0", "tx_bytes");
    const double seconds = double(elapsed.nsecsElapsed()) / 1e9;
    const std::vector<double> out = samples(target->outDataArray());
    ASSERT_EQ(out.size(), 1u);
    const double kernelRate = double(after - before) / seconds;
    EXPECT_NEAR(out.front(), kernelRate, kernelRate * 0.05);
    EXPECT_GT(out.front(), 400.0 * 1000 / seconds * 0.9);

    // Link down: an error without any probe; the poll writes error samples.
    ASSERT_TRUE(NetnsHarness::sh("ip link set dev cvlt0 down"));
    EXPECT_TRUE(target->hasError());
    EXPECT_TRUE(target->isReady());
    EXPECT_EQ(target->status(), 5u);
    EXPECT_EQ(target->errorMessage(), QStringLiteral("Down or inactive"));
    EXPECT_TRUE(target->isVisible());
    target->runPoll();
    EXPECT_EQ(samples(target->outDataArray()).back(), -1.0);

    // Link up: healthy at the next question, no updateSysInfo in between.
    ASSERT_TRUE(NetnsHarness::sh("ip link set dev cvlt0 up"));
    ASSERT_TRUE(NetnsHarness::sh("ip netns exec " + NetnsHarness::peerNamespace() + " ip link set dev cvlt0p up"));
    QElapsedTimer wait;
    wait.start();
    while (target->hasError() && wait.elapsed() < 5000)
        QThread::msleep(20);
    EXPECT_FALSE(target->hasError());
    EXPECT_EQ(target->status(), 2u);
    EXPECT_EQ(target->errorMessage(), QStringLiteral("OK"));

    const auto hidden = makeTarget({{Keys::LocalInterfaceName, QStringLiteral("cvlt0")},
                                    {Keys::HideIfUnreachable, true}});
    ASSERT_TRUE(NetnsHarness::sh("ip link set dev cvlt0 down"));
    EXPECT_FALSE(hidden->isVisible());
}
