/*
 * Keeps one process-wide set of replaceable factory and launcher functions, and turns each request
 * for a service or wizard into a call of the one installed. Setters store a function under a
 * mutex; requests copy it under that mutex and run the copy after unlocking. A function has to be
 * installed before the request that needs it, since nothing is queued for later. With none
 * installed, openers and checks answer false and makers give null, except that metadata and UPnP
 * have built-in defaults.
 */
#include "AppServices.h"

#include "FirstTimeSetupWindow.h"
#include "KTMetadataController.h"
#include "LocalSnmpConfigurator.h"
#include "RemoteAccessServer.h"
#include "UPnPController.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
struct Makers {
    QMutex mutex;
    AppServices::MetadataMaker metadata;
    AppServices::RemoteServerMaker remote;
    AppServices::FirstTimeSetupMaker firstTimeSetup;
    AppServices::SnmpConfiguratorMaker snmp;
    AppServices::UpnpControllerProvider upnp;
    // Tells an installed empty provider (no UPnP at all) from no provider (the shared controller),
    // which an empty function alone could not.
    bool upnpReplaced = false;
    AppServices::ConfigurationAssistantOpener assistant;
    AppServices::SnmpEnablerOpener enabler;
    AppServices::SnmpEnablerOpenCheck enablerOpen;
    AppServices::CorvaneEnablerStarter enablerStarter;
};

Makers &makers()
{
    // Built on the first call, so setters work however early they run; C++ makes this
    // initialisation thread-safe.
    static Makers instance;
    return instance;
}

// The argument is only a reference to the slot; its contents are read once the lock is held.
// Returning a copy lets callers run it unlocked, so a maker may itself call AppServices without
// deadlocking on the non-recursive mutex.
template <typename T>
T copyOf(const T &maker)
{
    QMutexLocker locker(&makers().mutex);
    return maker;
}

template <typename T>
void store(T &slot, T maker)
{
    QMutexLocker locker(&makers().mutex);
    slot = std::move(maker);
}
} // namespace

void AppServices::setMetadataMaker(MetadataMaker maker) { store(makers().metadata, std::move(maker)); }
void AppServices::setRemoteServerMaker(RemoteServerMaker maker) { store(makers().remote, std::move(maker)); }
void AppServices::setFirstTimeSetupMaker(FirstTimeSetupMaker maker) { store(makers().firstTimeSetup, std::move(maker)); }
void AppServices::setSnmpConfiguratorMaker(SnmpConfiguratorMaker maker) { store(makers().snmp, std::move(maker)); }

void AppServices::setUpnpControllerProvider(UpnpControllerProvider provider)
{
    QMutexLocker locker(&makers().mutex);
    makers().upnp = std::move(provider);
    makers().upnpReplaced = true;
}

void AppServices::resetToDefaults()
{
    // One lock covers the whole reset, so no reader sees it half done. Calling store() here would
    // lock the mutex twice and deadlock.
    QMutexLocker locker(&makers().mutex);
    makers().metadata = nullptr;
    makers().remote = nullptr;
    makers().firstTimeSetup = nullptr;
    makers().snmp = nullptr;
    makers().upnp = nullptr;
    makers().upnpReplaced = false;
    makers().assistant = nullptr;
    makers().enabler = nullptr;
    makers().enablerOpen = nullptr;
    makers().enablerStarter = nullptr;
}

void AppServices::setConfigurationAssistantOpener(ConfigurationAssistantOpener opener)
{
    store(makers().assistant, std::move(opener));
}

void AppServices::setSnmpEnablerOpener(SnmpEnablerOpener opener) { store(makers().enabler, std::move(opener)); }

bool AppServices::openConfigurationAssistant(AppController *controller)
{
    const ConfigurationAssistantOpener opener = copyOf(makers().assistant);
    if (!opener)
        return false;
    opener(controller);
    // True means that an opener was called, not that a window appeared.
    return true;
}

bool AppServices::openSnmpEnabler(const ConfigurationTargetRef &configuration)
{
    SnmpEnablerRequest request;
    request.configuration = configuration;
    return openSnmpEnabler(request);
}

bool AppServices::openSnmpEnabler(const SnmpEnablerRequest &request)
{
    const SnmpEnablerOpener opener = copyOf(makers().enabler);
    // On this path the request's ended callback is not called.
    if (!opener)
        return false;
    opener(request);
    return true;
}

void AppServices::setSnmpEnablerOpenCheck(SnmpEnablerOpenCheck check) { store(makers().enablerOpen, std::move(check)); }

bool AppServices::snmpEnablerIsOpen()
{
    const SnmpEnablerOpenCheck check = copyOf(makers().enablerOpen);
    // The first test matters: calling an empty std::function throws.
    return check && check();
}

void AppServices::setCorvaneEnablerStarter(CorvaneEnablerStarter starter)
{
    store(makers().enablerStarter, std::move(starter));
}

bool AppServices::startCorvaneEnabler()
{
    const CorvaneEnablerStarter starter = copyOf(makers().enablerStarter);
    return starter && starter();
}

std::unique_ptr<KTMetadataController> AppServices::makeMetadataController()
{
    const MetadataMaker maker = copyOf(makers().metadata);
    std::unique_ptr<KTMetadataController> made = maker ? maker() : nullptr;
    // Covers both a missing maker and one that returned null.
    return made ? std::move(made) : std::make_unique<KTMetadataController>();
}

std::unique_ptr<RemoteAccessServer> AppServices::makeRemoteServer()
{
    const RemoteServerMaker maker = copyOf(makers().remote);
    return maker ? maker() : nullptr;
}

std::unique_ptr<FirstTimeSetupWindow> AppServices::makeFirstTimeSetup()
{
    const FirstTimeSetupMaker maker = copyOf(makers().firstTimeSetup);
    return maker ? maker() : nullptr;
}

std::unique_ptr<LocalSnmpConfigurator> AppServices::makeSnmpConfigurator()
{
    const SnmpConfiguratorMaker maker = copyOf(makers().snmp);
    return maker ? maker() : nullptr;
}

UPnPController *AppServices::fetchUpnpController()
{
    // Provider and flag are read under one lock so that they match; two separate reads could
    // straddle a reset and pair an old flag with a new provider.
    UpnpControllerProvider provider;
    bool replaced = false;
    {
        QMutexLocker locker(&makers().mutex);
        provider = makers().upnp;
        replaced = makers().upnpReplaced;
    }
    if (replaced)
        return provider ? provider() : nullptr;
    return UPnPController::sharedSingleton();
}
