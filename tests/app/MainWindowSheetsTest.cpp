// Sheets opened from the unpinned bubble: the tile's "Reset Totals…"
// question and the usage strip's "Correct Usage…" sheet keep the window open
// while they are up, survive the window being made again (a reopen), and do
// what they ask (the totals change); the user's pinning choice is left alone.

#include "AttachedWindow.h"
#include "KTCollectionViewController.h"
#include "KTCollectionViewItem.h"
#include "KTUsageMonitorViewController.h"
#include "KTUsageTotals.h"
#include "NotificationCenter.h"
#include "RealWindowsFixture.h"
#include "TargetCollection.h"
#include "UsageAdjustWindowController.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

// Takes two sheets through the same course on the real window: open, reopen the window, answer,
// then check the effect on the gateway's totals. SetUp stores the view settings before start(),
// keeps the main view, the single target and its totals for the tests, and opens the window
// unpinned. The tests compare the sheet's parent with the controller's current window before and
// after reopen(), so a sheet left on the dropped window fails. Both end by checking that
// stayOpen() is false again and that the stored pinning choice never changed.
class MainWindowSheetsTest : public RealWindowsFixture
{
protected:
    void SetUp() override
    {
        RealWindowsFixture::SetUp();
        Configuration::set(Keys::ShowMonitors, true);
        Configuration::set(Keys::UsageMonitorEnabled, true);
        Configuration::set(Keys::UsageMonitorShowInMainView, true);
        // The same UUID as the target record below, which makes that target the gateway the usage
        // strip works on.
        Configuration::set(Keys::InternetGatewayTargetUuid, QStringLiteral("UUID-GW"));
        Configuration::set(Keys::MainWindowIsPinned, false);
        start({QVariantMap{{Keys::TargetType, QStringLiteral("local")},
                           {Keys::TargetDescription, QStringLiteral("Gateway")},
                           {Keys::TargetUuid, QStringLiteral("UUID-GW")},
                           {Keys::TargetEnabled, true},
                           {Keys::ViewMode, qint64(1)},
                           {Keys::ShowInMenubar, 1}}},
              true);
        main = controller->mainViewController();
        main->updateSysInfo();
        TestSupport::waitUntil([&] { return !main->isStarting(); }, 3000);
        gateway = controller->monitoredTargets().value(0);
        // Stays null when no target was built or its totals are of another kind; the tests assert
        // on it before they use it.
        totals = gateway ? KTUsageTotals::from(gateway->totals()) : nullptr;
        controller->toggleAttachedWindowAtPoint(QPointF(400, 1));
    }

    // The window is dropped and made again, as a reopen after pinning does.
    void reopen()
    {
        // The QPointer turns null once the old window is destroyed, so the wait below never
        // compares with a dangling address. It also asks for a window to exist, since for a moment
        // there may be none.
        const QPointer<AttachedWindow> old(controller->attachedWindow());
        NotificationCenter::defaultCenter().post(Keys::ReopenAttachedWindowIfPinned);
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return controller->attachedWindow() && controller->attachedWindow() != old.data(); }, 2000));
    }

    KTCollectionViewController *main = nullptr;
    std::shared_ptr<MonitoredTarget> gateway;
    std::shared_ptr<KTUsageTotals> totals;
};

TEST_F(MainWindowSheetsTest, ResetTotalsFromTheBubbleSurvivesAReopenAndResets)
{
    ASSERT_TRUE(totals);
    // A reset can only be seen once something has been counted, so the test waits for the first
    // bytes.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return totals->totalInBytes() > 0; }, 5000)) << "polls count bytes";
    auto *tile = qobject_cast<KTCollectionViewItem *>(main->detailedCollectionView()->tileAt(0));
    ASSERT_NE(tile, nullptr);
    tile->menuClicked(tile->popupMenuResetTotals);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tile->resetTotalsAlert() && tile->resetTotalsAlert()->isVisible(); }, 2000));
    // Guarded because the reopen replaces the alert's parent window: had the alert been destroyed
    // with it, the wait after reopen() would see null and fail instead of reading freed memory.
    QPointer<QMessageBox> alert = tile->resetTotalsAlert();
    EXPECT_EQ(alert->parentWidget(), controller->attachedWindow()) << "a sheet on the window the user sees";
    EXPECT_FALSE(Configuration::getBool(Keys::MainWindowIsPinned)) << "kept open for the question, not pinned for good";

    // The question takes the focus: the bubble stays.
    controller->windowDidResignKey(controller->attachedWindow());
    EXPECT_TRUE(controller->attachedWindow()->isVisible());

    // The window made again takes the question with it.
    reopen();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return alert && alert->isVisible(); }, 2000)) << "the question is still up";
    EXPECT_EQ(alert->parentWidget(), controller->attachedWindow());

    for (QAbstractButton *button : alert->buttons())
        if (button->text() == QStringLiteral("Yes"))
            button->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !tile->resetTotalsAlert(); }, 2000));
    // The bound is 375000 bytes and not zero because polls go on counting between the reset and
    // this check.
    EXPECT_LT(totals->totalInBytes(), 125000 * 3) << "the totals start again";
    EXPECT_FALSE(main->stayOpen()) << "the earlier state is back";
    EXPECT_FALSE(Configuration::getBool(Keys::MainWindowIsPinned));
}

TEST_F(MainWindowSheetsTest, CorrectUsageFromTheBubbleSurvivesAReopenAndCorrects)
{
    ASSERT_TRUE(totals);
    auto *strip = dynamic_cast<KTUsageMonitorViewController *>(main->usageMonitorViewController());
    ASSERT_NE(strip, nullptr) << "the usage strip is shown";
    strip->menuClicked(KTUsageMonitorViewController::MenuItem::Adjust);
    QPointer<UsageAdjustWindowController> sheet = strip->usageAdjustWindowController();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sheet->isVisible() && main->stayOpen(); }, 2000))
        << "the sheet is up and keeps the window open";
    EXPECT_EQ(sheet->parentWidget(), controller->attachedWindow());
    EXPECT_FALSE(Configuration::getBool(Keys::MainWindowIsPinned));

    reopen();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sheet && sheet->isVisible(); }, 2000)) << "the sheet is still up";
    EXPECT_EQ(sheet->parentWidget(), controller->attachedWindow());
    // Typed as 2.0 and expected as 2.0 * 1024 * 1024 * 1024 = 2147483648 bytes. The tolerance of
    // 1048576 bytes leaves room for traffic that polls add after the correction.
    sheet->field(0, false)->setText(QStringLiteral("2.0"));
    sheet->okButton()->click();
    // Accepts a sheet that was hidden as well as one that was deleted; the null test has to come
    // first.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sheet || !sheet->isVisible(); }, 2000));
    EXPECT_NEAR(totals->usageAnytimeInBytes(), 2.0 * 1024 * 1024 * 1024, 1024 * 1024) << "the corrected usage is stored";
    EXPECT_FALSE(main->stayOpen());
    EXPECT_FALSE(Configuration::getBool(Keys::MainWindowIsPinned));
}
