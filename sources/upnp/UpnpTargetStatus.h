#pragma once

#include <QString>

class VQUPnPDevice;

// The status code and text of a target whose counters come from a gateway,
// decided in order: disabled, SSDP not running, host not reachable, no device
// attached, the device's error flag, healthy.
class UpnpTargetStatus
{
public:
    UpnpTargetStatus(quint64 code, const QString &message) : code_(code), message_(message) {}

    static UpnpTargetStatus evaluate(bool enabled, int ssdpStatus, bool hostReachable, const VQUPnPDevice *device);

    quint64 code() const { return code_; }
    QString message() const { return message_; }

private:
    quint64 code_;
    QString message_;
};
