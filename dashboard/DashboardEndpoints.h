#pragma once

#include <QString>

// How an Internet endpoint's name becomes the address its latency target
// measures: a display name of the default endpoint table stands for that
// entry's host (whole, case-sensitive match); any other name is itself the
// address, and is accepted only as a monitor address (MonitorAddress).
class DashboardEndpoints
{
public:
    DashboardEndpoints() = delete;

    // The address for a name, or an empty text for a name that is neither a
    // default endpoint nor a usable host name or address.
    static QString addressForName(const QString &name);
};
