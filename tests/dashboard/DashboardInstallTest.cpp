/*
 * Checks, once the target kinds are registered, that the main window's maker gives a dashboard
 * with a usable view, and that the preferences' makers are set and build targets with the expected
 * descriptions.
 */
#include "ConfigurationKeys.h"
#include "DashboardViewController.h"
#include "DefaultInternetEndpoints.h"
#include "MainWindowServices.h"
#include "PreferencesServices.h"
#include "TargetKinds.h"

#include <QWidget>
#include <gtest/gtest.h>

// What the program installs: the main window's dashboard maker and the
// preferences' makers of the dashboard's targets.
TEST(DashboardInstall, TheProgramInstallsTheDashboardAndItsTargetMakers)
{
    TargetKinds::registerAll();
    std::unique_ptr<DashboardPanel> panel = MainWindowServices::makeDashboard();
    // The maker returns the base type, so the cast shows which class was installed.
    auto *dashboard = dynamic_cast<DashboardViewController *>(panel.get());
    ASSERT_TRUE(dashboard);
    ASSERT_TRUE(panel->view());
    EXPECT_GT(panel->view()->height(), 100) << "the main window takes the view's height as the dashboard's";

    const PreferencesServices::DashboardTargetMakers &makers = PreferencesServices::dashboardTargetMakers();
    // The calls below need these makers, so a missing one ends the test here.
    ASSERT_TRUE(makers.createLocalInterfaceMonitor && makers.createLocalNetworkLatencyMonitor
                && makers.createIspLatencyMonitor && makers.createInternetLatencyMonitor
                && makers.updateInternetLatencyMonitor && makers.endpointNames);
    EXPECT_EQ(makers.createInternetLatencyMonitor(QStringLiteral("Google"))->stringValue(Keys::TargetDescription),
              QStringLiteral("ISP to Google"));
    // A name with a leading dash gives no target: the result is null.
    EXPECT_FALSE(makers.createInternetLatencyMonitor(QStringLiteral("-oFoo")));
    EXPECT_EQ(makers.endpointNames(), DefaultInternetEndpoints::names());
    EXPECT_EQ(makers.createIspLatencyMonitor()->stringValue(Keys::TargetDescription), QStringLiteral("Router to ISP"));
    // The dashboard goes before the services that made it are reset.
    panel.reset();
    MainWindowServices::resetToDefaults();
}
