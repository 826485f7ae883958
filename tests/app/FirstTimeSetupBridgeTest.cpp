// The setup window as the application makes it: its "Monitor This Mac" step
// opens the enabler through the application services, over the setup
// window, and the step's flags follow the sheet's end.
#include "AppServices.h"
#include "Configuration.h"
#include "FirstTimeSetupAdditionalStepsViewController.h"
#include "FirstTimeSetupBridge.h"
#include "FirstTimeSetupSearchForRoutersViewController.h"
#include "FirstTimeSetupSearchTiming.h"
#include "FirstTimeSetupWindowController.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Spins a nested event loop in 10 ms slices, so timers and queued calls of the code under test can
// fire while the test waits. The condition is asked once more after the deadline, so one that came
// true in the last slice still counts.
bool waitFor(const std::function<bool()> &condition, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return condition();
}

class FirstTimeSetupBridgeTest : public ::testing::Test
{
protected:
    // The opener set by a test captures a list local to that test. Putting the defaults back keeps
    // a later test from calling into a list that is gone, and gives the test without an enabler
    // its starting state.
    void TearDown() override { AppServices::resetToDefaults(); }
};

} // namespace

TEST_F(FirstTimeSetupBridgeTest, MonitorThisMacOpensTheEnablerSheetOverTheSetupWindow)
{
    // Declared before the bridge and so destroyed after it: the opener writes here for as long as
    // the window lives.
    QList<SnmpEnablerRequest> sheets;
    AppServices::setSnmpEnablerOpener([&sheets](const SnmpEnablerRequest &request) { sheets << request; });
    FirstTimeSetupBridge bridge;
    FirstTimeSetupWindowController *window = bridge.windowController();
    FirstTimeSetupAdditionalStepsViewController *steps = window->additionalStepsViewController();
    auto *button = steps->findChild<QPushButton *>(QStringLiteral("startMonitorThisMac"));
    ASSERT_TRUE(button);

    button->click();
    EXPECT_TRUE(steps->isSnmpSetupRunning());
    // No event loop has run since the click, so a delayed opening cannot have happened yet; the
    // wait below lets it.
    EXPECT_TRUE(sheets.isEmpty()) << "the sheet opens half a second after the press";
    ASSERT_TRUE(waitFor([&] { return sheets.size() == 1; }));
    EXPECT_EQ(sheets.first().sheetParent, static_cast<QWidget *>(window));
    EXPECT_FALSE(sheets.first().configuration) << "the enabler finds its configuration by itself";
    EXPECT_FALSE(sheets.first().reuseOpenSheet);
    ASSERT_TRUE(sheets.first().ended);
    EXPECT_TRUE(steps->isSnmpSetupRunning()) << "running while the sheet is shown";
    EXPECT_FALSE(steps->isSnmpSetupFinished());
    // The test plays the sheet's closing by calling the callback itself. Both flags must have
    // changed by the time it returns, as no events are processed before the checks.
    sheets.first().ended();
    EXPECT_FALSE(steps->isSnmpSetupRunning());
    EXPECT_TRUE(steps->isSnmpSetupFinished());

    // A second press reopens it; the flags go back to running.
    button->click();
    EXPECT_TRUE(steps->isSnmpSetupRunning());
    EXPECT_FALSE(steps->isSnmpSetupFinished());
    ASSERT_TRUE(waitFor([&] { return sheets.size() == 2; }));
    sheets.last().ended();
    EXPECT_TRUE(steps->isSnmpSetupFinished());
}

// Without an enabler in the build the step ends at once.
TEST_F(FirstTimeSetupBridgeTest, MonitorThisMacWithoutAnEnabler)
{
    FirstTimeSetupBridge bridge;
    FirstTimeSetupAdditionalStepsViewController *steps = bridge.windowController()->additionalStepsViewController();
    // The step is started directly, not through its button, and no opener is set; the finish still
    // needs the event loop, hence the wait.
    steps->startMonitorThisMac();
    EXPECT_TRUE(steps->isSnmpSetupRunning());
    ASSERT_TRUE(waitFor([&] { return steps->isSnmpSetupFinished(); }));
    EXPECT_FALSE(steps->isSnmpSetupRunning());
}

// The search's waits come from the settings when they hold positive milliseconds.
TEST_F(FirstTimeSetupBridgeTest, SearchWaitsFromTheSettings)
{
    // An empty QVariant stands for a setting that is not there. Each value is judged by itself: in
    // the last case 0 and -5 fall back to 1000 and 5000, while 700 is kept.
    struct Case {
        const char *name;
        QVariant tick, wait, timeout;
        int tickMs, waitMs, timeoutMs;
    };
    const Case cases[] = {
        {"unset: the defaults", QVariant(), QVariant(), QVariant(), 1000, 5000, 15000},
        {"all three", qint64(50), qint64(200), qint64(900), 50, 200, 900},
        {"zero and negative keep the defaults", qint64(0), qint64(-5), qint64(700), 1000, 5000, 700},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes all three keys, so nothing of the case before it is left over.
        Configuration::set(FirstTimeSetupSearchTiming::TickIntervalKey, c.tick);
        Configuration::set(FirstTimeSetupSearchTiming::RefreshWaitKey, c.wait);
        Configuration::set(FirstTimeSetupSearchTiming::TimeoutKey, c.timeout);
        const FirstTimeSetupSearchTiming t = FirstTimeSetupSearchTiming::fromSettings();
        EXPECT_EQ(t.tickMs, c.tickMs);
        EXPECT_EQ(t.refreshWaitMs, c.waitMs);
        EXPECT_EQ(t.timeoutMs, c.timeoutMs);
    }
    // The window the application makes searches with them: "Search complete" after the short time-out.
    Configuration::set(FirstTimeSetupSearchTiming::TimeoutKey, qint64(200));
    FirstTimeSetupBridge bridge;
    FirstTimeSetupSearchForRoutersViewController *search = bridge.windowController()->searchingForRoutersViewController();
    EXPECT_FALSE(search->upnpRefreshTimedOut());
    // The limit of 2000 ms lies far below the default time-out of 15000, so this passes only if
    // the stored 200 is used.
    EXPECT_TRUE(waitFor([&] { return search->upnpRefreshTimedOut(); }, 2000));
    // The checks above are EXPECTs, which do not leave the test when they fail, so the keys are
    // cleared for later tests in either case.
    for (const QString &key : {FirstTimeSetupSearchTiming::TickIntervalKey, FirstTimeSetupSearchTiming::RefreshWaitKey,
                               FirstTimeSetupSearchTiming::TimeoutKey})
        Configuration::set(key, QVariant());
}
