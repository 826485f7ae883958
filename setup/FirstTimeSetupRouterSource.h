#pragma once

#include <QList>
#include <functional>
#include <memory>

class UPnPController;
class VQUPnPDevice;

// What the router search asks of the UPnP side: one SSDP search, a
// throughput pass over the gateways, and the gateways found so far. The
// calls may block on the network: the search page makes them off the main
// thread, one at a time.
class FirstTimeSetupRouterSource
{
public:
    virtual ~FirstTimeSetupRouterSource();

    // False while there is no UPnP controller yet.
    virtual bool isAvailable() const = 0;
    virtual void ssdpSearch() = 0;
    virtual void refreshThroughputForDevices() = 0;
    virtual QList<std::shared_ptr<VQUPnPDevice>> allWanDevices() const = 0;

    // The program's UPnP controller, fetched afresh at every call (it may
    // appear after the page started).
    static std::shared_ptr<FirstTimeSetupRouterSource> forController(std::function<UPnPController *()> controller);
};
