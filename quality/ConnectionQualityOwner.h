#pragma once

#include <QString>

class ConnectionQuality;

// What a latency monitor needs of the target that owns it (the
// connection-quality target): its description for log lines, a fresh
// reachability watcher when the monitor's address changes, and every answer
// or time-out of the stream.
class ConnectionQualityOwner
{
public:
    virtual ~ConnectionQualityOwner() = default;
    virtual QString description() const = 0;
    // Called on the echo stream's thread; read monitor.responseTimeMs() or
    // monitor.latencySampleMicroseconds().
    virtual void handlePingResponse(ConnectionQuality &monitor) = 0;
    virtual void recreateReachability() {}
};
