#include "RemoteAccessServer.h"

RemoteAccessServer::~RemoteAccessServer() = default;

void RemoteAccessServer::stop() {}

QString RemoteAccessServer::errorString() const { return QString(); }
