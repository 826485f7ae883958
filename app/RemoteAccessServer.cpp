#include "RemoteAccessServer.h"

RemoteAccessServer::~RemoteAccessServer() = default;

void RemoteAccessServer::stop() {}

QString RemoteAccessServer::errorString() const { return QString(); }

void RemoteAccessServer::publish(const MonitoredTarget::TargetList &, const std::shared_ptr<MonitoredTarget> &) {}
