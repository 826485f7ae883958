#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "MainWindowServices.h"
#include "MonitoredTarget.h"
#include "SnmpMonitoredTarget.h"
#include "TargetKinds.h"

#include <gtest/gtest.h>

// What the program installs for the main window's device-information tick:
// an SNMP target is skipped until its device-information poller has been
// set up from its configuration, and asked from then on.
TEST(TargetKindsTest, TheDeviceInformationTickWaitsForAnSnmpTargetsPollerToBeSetUp)
{
    TargetKinds::registerTileServices();
    const std::shared_ptr<MonitoredTarget> target = MonitoredTarget::adopt(std::make_unique<SnmpMonitoredTarget>());
    QString sysDesc = QStringLiteral("left over");
    EXPECT_FALSE(MainWindowServices::snmpSysInfoInitialised(*target, sysDesc));
    EXPECT_TRUE(sysDesc.isEmpty());

    const ConfigurationTargetRef config = Configuration::newConfigurationTargetWithDefaults(QStringLiteral("snmp"));
    config->setValue(Keys::SnmpHostname, QStringLiteral("127.0.0.1"));
    config->setValue(Keys::SnmpCommunity, QStringLiteral("public"));
    target->setConfiguration(config);
    EXPECT_TRUE(MainWindowServices::snmpSysInfoInitialised(*target, sysDesc));
    MainWindowServices::resetToDefaults();
}
