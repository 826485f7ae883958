/*
 * Adapts the UPnP controller to the interface the router search uses. Each call asks the stored
 * function for the controller again, so one that appears late is picked up by the next call, and
 * until then the calls do nothing or return an empty list.
 */
#include "FirstTimeSetupRouterSource.h"

#include "UPnPController.h"
#include "VQUPnPDevice.h"

FirstTimeSetupRouterSource::~FirstTimeSetupRouterSource() = default;

namespace {

class ControllerRouterSource final : public FirstTimeSetupRouterSource
{
public:
    explicit ControllerRouterSource(std::function<UPnPController *()> controller) : controller_(std::move(controller)) {}

    bool isAvailable() const override { return controller(); }
    void ssdpSearch() override
    {
        // Fetched once into a local, so the null check and the call use the same pointer.
        if (UPnPController *c = controller())
            c->ssdpSearch();
    }
    void refreshThroughputForDevices() override
    {
        if (UPnPController *c = controller())
            c->refreshThroughputForDevices();
    }
    QList<std::shared_ptr<VQUPnPDevice>> allWanDevices() const override
    {
        UPnPController *c = controller();
        return c ? c->allWanDevices() : QList<std::shared_ptr<VQUPnPDevice>>();
    }

private:
    // An empty std::function would throw when called, so it counts as having no controller.
    UPnPController *controller() const { return controller_ ? controller_() : nullptr; }
    std::function<UPnPController *()> controller_;
};

} // namespace

std::shared_ptr<FirstTimeSetupRouterSource> FirstTimeSetupRouterSource::forController(std::function<UPnPController *()> controller)
{
    return std::make_shared<ControllerRouterSource>(std::move(controller));
}
