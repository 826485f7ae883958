#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class MonitoredTarget;

// Watches whether one host can be reached: whether the kernel has a route to
// it. After startNotifier() every link, address or route change makes it
// look again (off the main thread); when the answer (reachable or not, and
// the interface the route leaves by) differs from the last one, it posts
// "ReachabilityChanged" on the default notification centre on the main
// thread, with itself as the object and no user information. A host name
// that does not resolve is looked up again after 1 s, 2 s, 4 s ... up to a
// minute between tries (started or not), so a name that answers only later
// (the network came up after the watch) is found without a route change.
// Created, started and destroyed on the main thread.
class KTReachability : public QObject
{
public:
    enum Status : qint64 { NotReachable = 0, Reachable = 1 };

    // Route facts in the form the status rule takes them.
    enum Flag : quint32 {
        FlagReachable = 1u << 1,
        FlagConnectionRequired = 1u << 2,
        FlagConnectionOnTraffic = 1u << 3,
        FlagInterventionRequired = 1u << 4,
        FlagConnectionOnDemand = 1u << 5,
    };

    // A new watcher for the host, or null when no watch can be made for it
    // (an empty name). The caller sets monitoredTarget and targetHostname.
    static std::unique_ptr<KTReachability> reachabilityWithHostName(const QString &hostName);

    ~KTReachability() override; // stops the notifier

    bool startNotifier();
    void stopNotifier();
    // 1 when the host can be reached now, else 0. Asks the kernel
    // synchronously (resolving a name may block); any thread.
    qint64 currentReachabilityStatus() const;
    // How host names become addresses (any thread; may block): the
    // system's resolver unless one is set (tests set their own; an empty one
    // puts the system's back).
    using Resolver = std::function<QStringList(const QString &hostName)>;
    static void setResolver(Resolver resolver);

    // The status rule for a set of flags (unknown flags count as unreadable).
    static qint64 statusForFlags(quint32 flags, bool flagsReadable = true);

    // Non-owning; the target clears it before it drops the watcher.
    MonitoredTarget *monitoredTarget() const;
    void setMonitoredTarget(MonitoredTarget *target);
    QString targetHostname() const;
    void setTargetHostname(const QString &hostName);

private:
    explicit KTReachability(const QString &hostName);
    struct Watch;
    std::shared_ptr<Watch> watch;
    MonitoredTarget *target = nullptr;
};
