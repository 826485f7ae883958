// The enabler's device record, stored through the configurator's default
// environment, reaches the configuration assistant's device list on the
// same machine: the record goes to the user's key-value store, where the
// application's controller reads "EnabledDevices".
#include "AppControllerInterface.h"
#include "CADiscoveredDevice.h"
#include "Configuration.h"
#include "ConfigurationAssistantWindowController.h"
#include "ConfigurationKeys.h"
#include "KeyValueStore.h"
#include "LogCapture.h"
#include "SnmpConfigurator.h"
#include "SnmpDiscoverableDevice.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QHostInfo>
#include <QSysInfo>

#include <gtest/gtest.h>

namespace {

// The application controller as the assistant sees it, its device records
// read from the user's store like the running one's.
class StoreBackedController : public AppControllerInterface
{
public:
    QList<std::shared_ptr<MonitoredTarget>> monitoredTargets() const override { return {}; }
    KTMetadataController *metadataController() const override { return nullptr; }
    bool uiIsDarkMode() const override { return false; }
    QVariantMap enabledDevices() const override
    {
        // A new store is opened and synchronized on each call, so the assistant gets what is
        // stored at that moment and not an earlier copy.
        KeyValueStore store;
        store.synchronize();
        return store.dictionary(Keys::EnabledDevices);
    }
};

TEST(EnabledDevices, TheEnablersRecordReachesTheAssistantsDeviceListOnTheSameMachine)
{
    // Removed before and after the test, so an older record can neither satisfy the checks nor be
    // left for later tests.
    QFile::remove(KeyValueStore::defaultPath());
    const QString folder = TestSupport::tempPath(QStringLiteral("enabled-devices"));
    UserDefaults shared(folder + QStringLiteral("/group.plist"));
    SnmpConfigurator::Environment env = SnmpConfigurator::systemEnvironment();
    // With no store object supplied, the configurator has to write to the user's own store, which
    // is the path this test is about.
    EXPECT_TRUE(env.userKeyValueStore) << "the machine's environment stores device records";
    EXPECT_EQ(env.keyValueStore, nullptr);
    env.sharedDefaults = &shared;
    // The host name becomes the record's key, and the lookups below use the same call to find it.
    env.deviceName = QSysInfo::machineHostName();
    // A fixed address makes the record independent of the network the test machine is on.
    env.activeInterface = [] {
        NetworkInformation::ActiveInterfaceInfo info;
        info.ipAddress = QStringLiteral("192.0.2.44");
        return info;
    };
    SnmpConfigurator configurator(env);
    configurator.setCommunity(QStringLiteral("rec0rd"));
    configurator.storeConfigurationIniCloud();

    // A separate store object must load the record from storage, so this shows that it was really
    // saved.
    KeyValueStore store;
    ASSERT_TRUE(store.synchronize());
    // Both dictionaries map the host name to a record with the community and address, so each is
    // checked the same way.
    for (const QString &key : {Keys::EnabledDevices, Keys::NewDevices}) {
        const QVariantMap record = store.dictionary(key).value(QSysInfo::machineHostName()).toMap();
        EXPECT_EQ(record.value(QStringLiteral("snmpCommunity")).toString(), QStringLiteral("rec0rd")) << qPrintable(key);
        EXPECT_EQ(record.value(QStringLiteral("ipAddress")).toString(), QStringLiteral("192.0.2.44")) << qPrintable(key);
    }

    StoreBackedController controller;
    ConfigurationAssistantWindowController assistant(&controller, nullptr);
    // The tick interval and the flags are set before windowDidLoad, so they are in place when the
    // window initializes.
    assistant.setTickInterval(40);
    assistant.setAreWePreferencesSheet(true);
    assistant.setIsNew(true);
    assistant.setConfigurationTarget(Configuration::newConfigurationTargetWithDefaults(QStringLiteral("unknown-bandwidth")));
    assistant.windowDidLoad();
    assistant.show();
    QApplication::processEvents();
    ASSERT_EQ(assistant.currentView(), assistant.searchForDevicesView());
    int found = 0;
    for (const CADiscoveredDeviceRef &entry : assistant.discoveredDevices()) {
        // Entries of other kinds, or without an SNMP device, are passed over.
        if (entry->deviceType() != CADiscoveredDevice::SnmpAgent || !entry->snmpDevice())
            continue;
        ++found;
        // This machine's own record: its agent on localhost.
        EXPECT_EQ(entry->snmpDevice()->ipAddress(), QStringLiteral("localhost"));
        EXPECT_EQ(entry->snmpDevice()->community(), QStringLiteral("rec0rd"));
    }
    EXPECT_EQ(found, 1);
    // The controller is declared before the assistant and so outlives it, during cleanup as well.
    assistant.cleanup();
    QFile::remove(KeyValueStore::defaultPath());
}

} // namespace
