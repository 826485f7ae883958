#pragma once

#include "MonitoredTarget.h"

#include <QString>

// The remote-access (HTTP/JSON) server as the application controller owns
// it. The remote library provides it through AppServices.
class RemoteAccessServer
{
public:
    virtual ~RemoteAccessServer();

    // Applies "RemotePort" and the authentication settings and starts;
    // failures are held in errorString().
    virtual void start() = 0;
    virtual void stop();
    virtual bool started() const = 0;
    virtual QString errorString() const;
    // The figures the documents show, after every poll tick (main thread).
    virtual void publish(const MonitoredTarget::TargetList &targets,
                         const std::shared_ptr<MonitoredTarget> &usageMonitorTarget);
};
