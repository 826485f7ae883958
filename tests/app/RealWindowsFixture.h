#pragma once

#include "AttachedWindow.h"
#include "KTCollectionViewController.h"
#include "ScriptedAppFixture.h"
#include "TargetKinds.h"
#include "ViewAnimator.h"

#include <QApplication>

// The application controller with the program's own windows, tiles,
// dashboard and usage strip (the scripted kind stands in for local
// targets), fades ending at once: the tests look at geometry, not motion.
class RealWindowsFixture : public ScriptedAppFixture
{
protected:
    RealWindowsFixture()
        : ScriptedAppFixture({Keys::ConfigurationTargets, Keys::HasSetPreferences, Keys::MainWindowIsPinned,
                              Keys::GraphLayout, Keys::ShowMonitors, Keys::DashboardEnabled, Keys::UsageMonitorEnabled,
                              Keys::UsageMonitorShowInMainView, Keys::InternetGatewayTargetUuid})
    {
    }
    void SetUp() override
    {
        TargetKinds::registerAll();
        ScriptedAppFixture::SetUp();
        animationMs_ = ViewAnimator::defaultDuration();
        ViewAnimator::setDefaultDuration(0);
    }
    void TearDown() override
    {
        ViewAnimator::setDefaultDuration(animationMs_);
        ScriptedAppFixture::TearDown();
    }

    // A local target record; the first one shows in the tray.
    static QVariantMap target(int i, qint64 viewMode)
    {
        return {{Keys::TargetType, QStringLiteral("local")},
                {Keys::TargetDescription, QStringLiteral("Target %1").arg(i)},
                {Keys::TargetUuid, QStringLiteral("UUID-L%1").arg(i)},
                {Keys::TargetEnabled, true},
                {Keys::ViewMode, viewMode},
                {Keys::ShowInMenubar, i == 0 ? 1 : 0}};
    }

    // The program's shown windows but the main window, menus and tool tips.
    static QList<QWidget *> shownWindows()
    {
        QList<QWidget *> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && !dynamic_cast<AttachedWindow *>(w) && w->windowType() != Qt::Popup
                && w->windowType() != Qt::ToolTip)
                windows.append(w);
        return windows;
    }

    // Started with these targets, the dashboard, the usage strip (on the
    // first target, the gateway) and the tiles shown; the main view settled.
    void startWithTargets(const QVariantList &targets)
    {
        Configuration::set(Keys::ShowMonitors, true);
        Configuration::set(Keys::DashboardEnabled, true);
        Configuration::set(Keys::UsageMonitorEnabled, true);
        Configuration::set(Keys::UsageMonitorShowInMainView, true);
        Configuration::set(Keys::InternetGatewayTargetUuid, QStringLiteral("UUID-L0"));
        start(targets, true);
        main = controller->mainViewController();
        main->updateSysInfo();
        TestSupport::waitUntil([&] { return !main->isStarting(); }, 3000);
    }

    KTCollectionViewController *main = nullptr;

private:
    int animationMs_ = 0;
};
