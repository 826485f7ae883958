#pragma once

#include <QList>
#include <memory>

class UpnpTargetAssociation;

// What the UPnP controller needs of the application controller: the
// monitored targets in list order. Called from any thread.
class UpnpTargetSource
{
public:
    virtual ~UpnpTargetSource() = default;
    virtual QList<std::shared_ptr<UpnpTargetAssociation>> upnpTargets() const = 0;
};
