#pragma once

#include "MonitoredTarget.h"

#include <QMutex>
#include <atomic>
#include <memory>

class SnmpIfMeter;
class SnmpSysInfo;

// A target whose counters come from one interface of a router or another
// SNMP agent. The counter poller (SnmpIfMeter) feeds the base poll; the
// device-information poller (SnmpSysInfo) is the probe object: it holds the
// SNMP layer's status text, which every answer below reads.
//
// Health: a failed read leaves its error on the probe object, and the
// target stays in error (the main window stops polling it) until a probe,
// updateSysInfo(), gets a good answer from the agent for an interface that
// is up: the probe reads the interface's administrative and operational
// status too, and an interface that is down keeps the target in error with
// the counter poller's "Interface down" texts. Every probe fills the gap in
// both series with error samples.
class SnmpMonitoredTarget : public MonitoredTarget
{
public:
    SnmpMonitoredTarget();
    ~SnmpMonitoredTarget() override;

    // Registers the "snmp" kind with the target factory and wires the SNMP
    // library to its neighbours (registerInterfaceRows() and
    // registerSubnetCandidates()). Called once at start.
    static void registerKind();
    // SNMP interface lists build chooser rows (CAInterface, SNMP kind).
    static void registerInterfaceRows();
    // The subnet sweep's candidates are those of the primary IPv4 subnet.
    static void registerSubnetCandidates();

    // Queues one probe on updateQueue() and returns at once.
    void updateSysInfo() override;
    // Asks the agent (blocking) to keep its interface-table cache for one
    // second; nothing while there is no counter poller.
    void setUpdateInterval();
    // New pollers and sessions (enabled SNMP targets only).
    void resetSnmp() override;

    bool isReady() const override;
    bool isInitialising() const override;
    bool hasError() const override;
    bool isUnreachable() const override;
    quint64 status() const override;
    QString errorMessage() const override;
    QString description() const override;
    // The agent's host without a port, so a target on "host:port" watches
    // "host"; absent (no watcher) for a host text the SNMP layer refuses.
    std::optional<QString> targetNetworkAddress() const override;

    std::shared_ptr<SnmpIfMeter> snmpIfMeter() const;
    std::shared_ptr<SnmpSysInfo> snmpSysInfo() const;

protected:
    bool readCounters(CounterReading &reading) override;
    void poll() override;
    bool sendsReadingAhead() const override;
    void sendReadingAhead() override;
    void configureSources(bool reconfiguration) override;

private:
    void releaseOnStrand(std::shared_ptr<SnmpIfMeter> meter, std::shared_ptr<SnmpSysInfo> sysInfo);
    // One probe on the calling thread (what updateSysInfo() queues).
    void runProbe();
    bool hostIsNotReachable() const;

    mutable QMutex pollersLock;
    std::shared_ptr<SnmpIfMeter> snmpIfMeter_;
    std::shared_ptr<SnmpSysInfo> snmpSysInfo_;
    // Set while a probe of a target in error runs: the SNMP layer marks a
    // request good before the probe has judged the interface, and the main
    // window must not see that as health and poll.
    std::atomic<bool> probingWhileInError{false};
    // A probe is queued or running: the next tick adds none (a probe of an
    // agent that does not answer outlasts the probe interval).
    std::atomic<bool> probeQueued{false};
};
