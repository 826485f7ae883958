#pragma once

#include "MonitoredTarget.h"
#include "UsageMonitorFigures.h"

#include <optional>

#include <QString>
#include <functional>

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
    // A server that is not running takes nothing.
    // The usage monitor's figures are those the main window's usage monitor
    // shows, or none when it is off, not shown or without a target.
    virtual void publish(const MonitoredTarget::TargetList &targets, const std::optional<UsageMonitorFigures> &usageMonitor);

    // How the server asks the application for a publish() out of turn: at
    // each start, so that its documents never wait for the next poll tick.
    void setPublishRequest(std::function<void()> request);

protected:
    void requestPublish() const;

private:
    std::function<void()> publishRequest_;
};
