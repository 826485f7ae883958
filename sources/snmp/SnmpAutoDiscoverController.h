#pragma once

#include "SnmpAutoDiscoverDelegateProtocol.h"
#include "SnmpDiscoverableDevice.h"

#include <QList>
#include <QObject>
#include <functional>
#include <memory>

// Sweeps a list of candidate addresses ("localhost" first, then the hosts of
// the active subnet) for SNMP agents: a version 1 system-group probe with
// the community "public" per candidate, at most 50 probes at a time, with
// progress and every agent that answers reported to the delegate on the
// main queue. The probes run on a lane of threads of their own, never on the
// shared pool the targets' polls need.
class SnmpAutoDiscoverController
{
public:
    using Devices = QList<std::shared_ptr<SnmpDiscoverableDevice>>;
    using CandidateListProvider = std::function<Devices()>;
    static constexpr quint64 MaximumProbesInFlight = 50;

    // The candidates of the active subnet, from the provider set with
    // setCandidateListProvider() (an empty list when none is set).
    SnmpAutoDiscoverController();
    // The given candidates, in the given order.
    explicit SnmpAutoDiscoverController(const Devices &candidates);
    // Stops starting probes; probes still running end on their own and
    // report nothing to a delegate that has gone away.
    ~SnmpAutoDiscoverController();
    SnmpAutoDiscoverController(const SnmpAutoDiscoverController &) = delete;
    SnmpAutoDiscoverController &operator=(const SnmpAutoDiscoverController &) = delete;

    static void setCandidateListProvider(CandidateListProvider provider);

    // Starts a sweep on the discovery lane and returns at once.
    void startDiscovery();
    // No further probe starts and no further progress is reported; agents
    // found by probes already running are still reported.
    void stopDiscovery();

    Devices discoverableDevices() const;
    std::shared_ptr<SnmpDiscoverableDevice> firstDevice() const;
    std::shared_ptr<SnmpDiscoverableDevice> lastDevice() const;
    quint64 totalAddresses() const;
    quint64 devicesScanned() const;
    quint64 probesInFlight() const;

    // A QObject implementing SnmpAutoDiscoverDelegateProtocol, held weakly.
    void setDelegate(QObject *delegate);
    QObject *delegate() const;
    void setParentHasExited(bool exited);
    bool parentHasExited() const;

    // "localhost", .1, .2, .3, .4, .5 becomes "localhost", .5, .1, .4, .2, .3.
    static Devices interleaved(Devices devices);

private:
    struct Shared;
    struct Sweep;
    // Starts probes on the discovery lane until MaximumProbesInFlight run;
    // every probe that finishes calls it again for the next candidate.
    static void pumpSweep(const std::shared_ptr<Shared> &s, const std::shared_ptr<Sweep> &sweep);
    std::shared_ptr<Shared> shared;
};
