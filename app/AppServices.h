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
    using SnmpEnablerOpener = std::function<void(const ConfigurationTargetRef &)>;
    static void setConfigurationAssistantOpener(ConfigurationAssistantOpener opener);
    static void setSnmpEnablerOpener(SnmpEnablerOpener opener);
    // The "Monitor this Mac" sheet over a window of the caller's (none: as a
    // window of its own); `ended` runs once when the sheet has ended,
    // whatever its response.
    using SnmpEnablerSheetOpener =
        std::function<void(const ConfigurationTargetRef &, QWidget *parent, std::function<void()> ended)>;
    static void setSnmpEnablerSheetOpener(SnmpEnablerSheetOpener opener);
    // False when this build has no such wizard.
    static bool openConfigurationAssistant(AppController *controller);
    static bool openSnmpEnabler(const ConfigurationTargetRef &configuration);
    // Through the sheet opener; with only the plain opener, the sheet counts
    // as ended when that opener returns. False (and `ended` not run) when
    // this build has neither.
    static bool openSnmpEnablerSheet(const ConfigurationTargetRef &configuration, QWidget *parent,
                                     std::function<void()> ended);
    static void resetToDefaults();

    // Never null.
    static std::unique_ptr<KTMetadataController> makeMetadataController();
    static std::unique_ptr<RemoteAccessServer> makeRemoteServer();
    static std::unique_ptr<FirstTimeSetupWindow> makeFirstTimeSetup();
    static std::unique_ptr<LocalSnmpConfigurator> makeSnmpConfigurator();
    static UPnPController *fetchUpnpController();
};
