#pragma once

#include "ConfigurationTarget.h"

#include <functional>
#include <memory>

class AppController;
class FirstTimeSetupWindow;
class KTMetadataController;
class LocalSnmpConfigurator;
class QWidget;
class RemoteAccessServer;
class UPnPController;

// How the "Monitor this Mac" sheet is asked for: with a configuration made
// for one machine (the shared community or an offered device; it then opens
// on its interface page) or none (it waits for the local agent first); over
// a parent window as a sheet, or as a window of its own.
struct SnmpEnablerRequest {
    ConfigurationTargetRef configuration;
    QWidget *sheetParent = nullptr;
    // Called once the sheet has ended, finished or cancelled.
    std::function<void()> ended;
    // When a sheet is already open, bring it to the front and let it check
    // the agent at once instead of opening another (the enabler's
    // completion message).
    bool reuseOpenSheet = false;
};

// Where the application controller gets the long-lived objects that other
// libraries provide: the metadata store, the remote-access server, the
// first-time setup, the local SNMP agent check and the UPnP controller.
// Libraries install their makers at start (TargetKinds.cpp); without one the
// application goes on without that part (the metadata store then keeps nothing).
class AppServices
{
public:
    AppServices() = delete;

    using MetadataMaker = std::function<std::unique_ptr<KTMetadataController>()>;
    using RemoteServerMaker = std::function<std::unique_ptr<RemoteAccessServer>()>;
    using FirstTimeSetupMaker = std::function<std::unique_ptr<FirstTimeSetupWindow>()>;
    using SnmpConfiguratorMaker = std::function<std::unique_ptr<LocalSnmpConfigurator>()>;
    // Called on a background thread; may answer null (no UPnP).
    using UpnpControllerProvider = std::function<UPnPController *()>;

    static void setMetadataMaker(MetadataMaker maker);
    static void setRemoteServerMaker(RemoteServerMaker maker);
    static void setFirstTimeSetupMaker(FirstTimeSetupMaker maker);
    static void setSnmpConfiguratorMaker(SnmpConfiguratorMaker maker);
    // The default is the process's shared UPnP controller.
    static void setUpnpControllerProvider(UpnpControllerProvider provider);
    // The wizards other libraries provide: the configuration assistant, and
    // the "Monitor this Mac" sheet (with a configuration built from a shared
    // community or an offered device, or none).
    using ConfigurationAssistantOpener = std::function<void(AppController *)>;
    using SnmpEnablerOpener = std::function<void(const SnmpEnablerRequest &)>;
    static void setConfigurationAssistantOpener(ConfigurationAssistantOpener opener);
    static void setSnmpEnablerOpener(SnmpEnablerOpener opener);
    // False when this build has no such wizard.
    static bool openConfigurationAssistant(AppController *controller);
    // A window of its own for the configuration (or none).
    static bool openSnmpEnabler(const ConfigurationTargetRef &configuration);
    static bool openSnmpEnabler(const SnmpEnablerRequest &request);
    // Whether a "Monitor this Mac" window is open now (false without a check).
    using SnmpEnablerOpenCheck = std::function<bool()>;
    static void setSnmpEnablerOpenCheck(SnmpEnablerOpenCheck check);
    static bool snmpEnablerIsOpen();
    // Starts the program that configures the machine's own agent
    // (corvane-enabler); false when there is none or it did not start.
    using CorvaneEnablerStarter = std::function<bool()>;
    static void setCorvaneEnablerStarter(CorvaneEnablerStarter starter);
    static bool startCorvaneEnabler();
    static void resetToDefaults();

    // Never null.
    static std::unique_ptr<KTMetadataController> makeMetadataController();
    static std::unique_ptr<RemoteAccessServer> makeRemoteServer();
    static std::unique_ptr<FirstTimeSetupWindow> makeFirstTimeSetup();
    static std::unique_ptr<LocalSnmpConfigurator> makeSnmpConfigurator();
    static UPnPController *fetchUpnpController();
};
