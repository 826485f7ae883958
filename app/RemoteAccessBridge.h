#pragma once

#include "RemoteAccessServer.h"

#include <memory>

class RemoteSnapshotStore;
class VQWebServer;

// The remote-access server as the application owns it: the HTTP server and
// the snapshot it serves, which the main thread replaces after every poll
// tick while the server runs (and once at its start); each publish writes
// the documents once. The server's threads read only those documents, never
// the targets.
class RemoteAccessBridge : public RemoteAccessServer
{
public:
    RemoteAccessBridge();
    ~RemoteAccessBridge() override;

    void start() override;
    void stop() override;
    bool started() const override;
    QString errorString() const override;
    void publish(const MonitoredTarget::TargetList &targets, const std::optional<UsageMonitorFigures> &usageMonitor) override;

    VQWebServer &server() const { return *server_; }
    std::shared_ptr<RemoteSnapshotStore> snapshots() const { return snapshots_; }

private:
    std::shared_ptr<RemoteSnapshotStore> snapshots_;
    std::unique_ptr<VQWebServer> server_;
};
