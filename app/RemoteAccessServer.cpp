/*
 * Provides defaults that do nothing or return an empty string, and keeps the callback behind
 * requestPublish(); while none is set, a request is dropped.
 */
#include "RemoteAccessServer.h"

RemoteAccessServer::~RemoteAccessServer() = default;

void RemoteAccessServer::stop() {}

QString RemoteAccessServer::errorString() const { return QString(); }

void RemoteAccessServer::publish(const MonitoredTarget::TargetList &, const std::optional<UsageMonitorFigures> &) {}

void RemoteAccessServer::setPublishRequest(std::function<void()> request) { publishRequest_ = std::move(request); }

void RemoteAccessServer::requestPublish() const
{
    if (publishRequest_)
        publishRequest_();
}
