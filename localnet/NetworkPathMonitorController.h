#pragma once

#include "DispatchQueue.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

class RtnetlinkListener;

// Watches the machine's network path and posts "NetworkPathChanged" on the
// default notification centre when the connection comes back or moves to
// another interface. Path updates (and the posts, synchronously) run on the
// controller's own serial queue "NetworkPathMonitor"; observers run there.
class NetworkPathMonitorController
{
public:
    enum class NetworkState { Initializing, Down, Up };
    enum class InterfaceType { Wifi, Cellular, WiredEthernet, Loopback, Other };

    struct PathInterface {
        QString name;
        InterfaceType type = InterfaceType::Other;
        bool operator==(const PathInterface &) const = default;
    };
    // A satisfied path has a usable default route over an active link; its
    // available interfaces start with the preferred one.
    struct Path {
        bool satisfied = false;
        QList<PathInterface> availableInterfaces;
        bool operator==(const Path &) const = default;
    };

    NetworkPathMonitorController();
    ~NetworkPathMonitorController();
    NetworkPathMonitorController(const NetworkPathMonitorController &) = delete;
    NetworkPathMonitorController &operator=(const NetworkPathMonitorController &) = delete;

    // Delivers the current path at once, then every change of it, for the
    // life of the controller. Further calls do nothing.
    void startMonitoring();
    // Posts "NetworkPathChanged" (no sender, no user info).
    void networkStateHasChanged();
    // The path-update step; runs on queue() (called there by the monitor).
    void handlePathUpdate(const Path &path);

    DispatchQueue &queue() { return queue_; }
    // Read on the controller's queue (they wait for it when called elsewhere).
    std::optional<QString> currentInterfaceName();
    std::optional<InterfaceType> currentInterfaceType();
    NetworkState networkState();

    static const QString &NetworkPathChanged();
    // The path as the kernel sees it now.
    static Path currentPath();
    static QString typeName(InterfaceType type);
    static QString stateName(NetworkState state);

private:
    void evaluate();

    DispatchQueue queue_;
    std::optional<QString> currentInterfaceName_;
    std::optional<InterfaceType> currentInterfaceType_;
    NetworkState networkState_ = NetworkState::Initializing;
    std::optional<Path> lastDelivered;
    std::unique_ptr<RtnetlinkListener> listener;
};
