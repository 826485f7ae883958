#pragma once

#include "MonitoredTarget.h"
#include "UpnpTargetSource.h"

#include <functional>

class AppControllerInterface;

// Hands the UPnP controller the application's monitored targets: every UPnP
// target of the list the function returns, in list order (targets of other
// kinds name no gateway and are left out). The function is called on any
// thread (the control point's, the targets' update queues, the main thread),
// so it must hand out a copy taken under its owner's lock, as
// AppControllerInterface::monitoredTargets() does.
//
// The controller keeps a plain pointer: the owner keeps the source alive for
// as long as it is installed with UPnPController::setAppController().
class UpnpTargetListSource : public UpnpTargetSource
{
public:
    using TargetsFunction = std::function<MonitoredTarget::TargetList()>;

    explicit UpnpTargetListSource(TargetsFunction targets);
    // The targets of a running application controller (which must outlive the source).
    explicit UpnpTargetListSource(AppControllerInterface *appController);

    QList<std::shared_ptr<UpnpTargetAssociation>> upnpTargets() const override;

private:
    const TargetsFunction targets_;
};
