#pragma once

#include "ScriptedAppFixture.h"
#include "TargetKinds.h"
#include "ViewAnimator.h"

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

private:
    int animationMs_ = 0;
};
