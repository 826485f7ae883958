#pragma once

#include <QString>
#include <QVariant>
#include <functional>

class ConnectionQualityMonitoredTarget;

// The text naming the path a connection-quality target measures, with its
// monitors' current addresses, for the target with a given "TargetUuid"
// (looked up among the running application's targets). The preferences'
// table binds it; the target's detailed description is this text.
class ConnectionQualityDescriptionTransformer
{
public:
    using AddressProvider = std::function<QString()>;

    // The text for a "TargetUuid"; empty for an unknown identifier, a target
    // of another kind or a combination of settings that names no path.
    static QString transformedValue(const QVariant &targetUuid);
    // The same for a given target.
    static QString descriptionFor(const ConnectionQualityMonitoredTarget &target);

    // The address of this machine's active network interface (the primary
    // IPv4 interface unless replaced; an empty provider restores that).
    static void setLocalAddressProvider(AddressProvider provider);
    static QString localAddress();
};
