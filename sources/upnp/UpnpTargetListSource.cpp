/*
 * Narrows the application's target list to the entries that also implement UpnpTargetAssociation,
 * asking the stored function afresh on each call.
 */
#include "UpnpTargetListSource.h"

#include "AppControllerInterface.h"
#include "UpnpTargetAssociation.h"

UpnpTargetListSource::UpnpTargetListSource(TargetsFunction targets) : targets_(std::move(targets)) {}

// A null controller gives an empty list.
UpnpTargetListSource::UpnpTargetListSource(AppControllerInterface *appController)
    : targets_([appController] {
          return appController ? appController->monitoredTargets() : MonitoredTarget::TargetList();
      })
{
}

QList<std::shared_ptr<UpnpTargetAssociation>> UpnpTargetListSource::upnpTargets() const
{
    QList<std::shared_ptr<UpnpTargetAssociation>> result;
    if (!targets_)
        return result;
    // The cast gives null for a null entry too, so such entries are skipped.
    for (const std::shared_ptr<MonitoredTarget> &target : targets_())
        if (auto association = std::dynamic_pointer_cast<UpnpTargetAssociation>(target))
            result.append(std::move(association));
    return result;
}
