/*
 * Feeds hand-made network paths to the path monitor controller and checks three results: how many
 * change notifications it posts, what it records and what it logs. A path goes through the
 * fixture's deliver, which runs the handler on the controller's queue and returns how far the post
 * counter moved. The expected number follows one rule: one post for each of state, type and name
 * that differs from an earlier record. Every test gets a new fixture, so its controller starts
 * with nothing recorded, and the order of updates within a test matters.
 */
#include "LogCapture.h"
#include "NetworkPathMonitorController.h"
#include "NotificationCenter.h"

#include <atomic>
#include <gtest/gtest.h>

namespace {
using Controller = NetworkPathMonitorController;
using Type = Controller::InterfaceType;
using State = Controller::NetworkState;

// The order of the list matters, since the controller takes the first interface as the primary
// one.
Controller::Path satisfied(std::initializer_list<Controller::PathInterface> interfaces)
{
    Controller::Path path;
    path.satisfied = true;
    path.availableInterfaces = interfaces;
    return path;
}

// Value-initialised; the tests count on the controller reading this as a path that is not
// satisfied.
const Controller::Path Unsatisfied {};

// Counts the posts of one notification name around a fresh controller.
class PathUpdates : public ::testing::Test
{
protected:
    void SetUp() override
    {
        token = NotificationCenter::defaultCenter().addObserver(QStringLiteral("NetworkPathChanged"), nullptr,
                                                                [this](const Notification &) { ++posts; });
    }
    // The observer's lambda holds this, so it has to go before the fixture is destroyed, or a
    // later post would write to a dead counter.
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(token); }

    // Runs one update on the controller's queue, as the monitor does; returns the posts it made.
    int deliver(const Controller::Path &path)
    {
        // A difference rather than a total, so each expectation stands alone whatever came before.
        // It relies on sync returning only after the handler and its observers have run; the
        // captured path reference needs that too.
        const int before = posts;
        controller.queue().sync([&] { controller.handlePathUpdate(path); });
        return posts - before;
    }

    Controller controller;
    // Atomic because the observer may be called from the controller's queue instead of the test's
    // thread.
    std::atomic<int> posts {0};
    NotificationCenter::Token token = 0;
};
} // namespace

TEST_F(PathUpdates, FirstSatisfiedUpdateOnlyRecords)
{
    LogCapture log;
    // No earlier record exists to differ from, hence 0 posts. wlan0 comes first and becomes
    // primary, while eth0 leaves no trace in the record or the log.
    EXPECT_EQ(deliver(satisfied({{"wlan0", Type::Wifi}, {"eth0", Type::WiredEthernet}})), 0);
    EXPECT_EQ(controller.networkState(), State::Up);
    EXPECT_EQ(controller.currentInterfaceName(), QStringLiteral("wlan0"));
    EXPECT_EQ(controller.currentInterfaceType(), Type::Wifi);
    EXPECT_EQ(log.standardOutputLines(), (QStringList {"Network is reachable", "Primary interface: wlan0",
                                                        "Connected over WiFi"}));

    // Same first interface again (an address change): nothing.
    EXPECT_EQ(deliver(satisfied({{"wlan0", Type::Wifi}})), 0);
    // Down never posts and keeps what was recorded.
    log.clear();
    EXPECT_EQ(deliver(Unsatisfied), 0);
    EXPECT_EQ(log.standardOutputLines(), QStringList {"No network connection"});
    EXPECT_EQ(controller.networkState(), State::Down);
    EXPECT_EQ(controller.currentInterfaceName(), QStringLiteral("wlan0"));
    // A satisfied path without interfaces changes nothing.
    EXPECT_EQ(deliver(satisfied({})), 0);
    EXPECT_EQ(controller.networkState(), State::Down);
    // Back over the same interface: exactly one post.
    log.clear();
    // Name and type match the record kept through the outage, so the state is the one difference.
    // Had the empty path above set the state to up, this would give 0.
    EXPECT_EQ(deliver(satisfied({{"wlan0", Type::Wifi}})), 1);
    EXPECT_TRUE(log.contains(
        "Interface has changed because network state has changed. Was down, is now up, wlan0 and wifi. "
        "Previous Previous network interface wlan0 and previous network type wifi"));
}

TEST_F(PathUpdates, MovingToAnotherInterfacePostsOncePerDifference)
{
    // Sets the starting record before the log capture exists, to keep its lines out of the exact
    // comparison below.
    deliver(satisfied({{"wlan0", Type::Wifi}}));
    LogCapture log;
    // wifi to wiredEthernet and wlan0 to eth5 are two differences; the state stays up and adds
    // none.
    EXPECT_EQ(deliver(satisfied({{"eth5", Type::WiredEthernet}, {"wlan0", Type::Wifi}})), 2);
    // Both change messages must still quote the old record, so the controller has to log them
    // before it stores the new interface.
    EXPECT_EQ(log.standardOutputLines(),
              (QStringList {"Network is reachable",
                            "Interface has changed because interface type has changed. Was wifi, is now eth5 and "
                            "wiredEthernet. Previous Network State: up, previous network interface name wlan0.",
                            "Interface has changed because interface name has changed. Was wlan0, is now eth5 and "
                            "wiredEthernet. Previous Network State: up, previous network interface type wifi.",
                            "Primary interface: eth5", "Connected over Ethernet"}));
    EXPECT_EQ(controller.currentInterfaceName(), QStringLiteral("eth5"));
    EXPECT_EQ(controller.currentInterfaceType(), Type::WiredEthernet);

    // Down, then back over a different interface of a different type: three posts.
    deliver(Unsatisfied);
    log.clear();
    // down to up, wiredEthernet to cellular and eth5 to wwan0. The old values come from before the
    // outage, as a down update keeps them.
    EXPECT_EQ(deliver(satisfied({{"wwan0", Type::Cellular}})), 3);
    EXPECT_TRUE(log.contains("Connected over Cellular"));
    EXPECT_TRUE(log.contains("Interface has changed because interface type has changed. Was wiredEthernet, is now "
                             "wwan0 and cellular. Previous Network State: down, previous network interface name eth5."));
    // Names compare case-sensitively.
    EXPECT_EQ(deliver(satisfied({{"WWAN0", Type::Cellular}})), 1);
    log.clear();
    EXPECT_EQ(deliver(satisfied({{"tun0", Type::Other}})), 2);
    EXPECT_TRUE(log.contains("Connected over Other interface"));
    // Other and Loopback are different types when compared, so type and name both post, although
    // the two share one log text.
    EXPECT_EQ(deliver(satisfied({{"lo", Type::Loopback}})), 2);
    EXPECT_TRUE(log.contains("Connected over Other interface"));
}

TEST_F(PathUpdates, AFirstUnsatisfiedUpdateMakesTheNextSatisfiedOnePost)
{
    LogCapture log;
    EXPECT_EQ(deliver(Unsatisfied), 0);
    EXPECT_EQ(controller.networkState(), State::Down);
    EXPECT_FALSE(controller.currentInterfaceName().has_value());
    // With no recorded name or type there is nothing for those to differ from, so just the state
    // posts: 1, not 3. The message fills the gaps with placeholder words.
    EXPECT_EQ(deliver(satisfied({{"eth0", Type::WiredEthernet}})), 1);
    EXPECT_TRUE(log.contains(
        "Interface has changed because network state has changed. Was down, is now up, eth0 and wiredEthernet. "
        "Previous Previous network interface (no previous interface) and previous network type (none)"));
}
