#pragma once

#include <QString>

// A real gateway for tests: three network namespaces joined by veth pairs
// (the LAN side where the test code runs, the gateway, and the WAN side) and
// Debian's miniupnpd in the gateway namespace, listening on its LAN veth and
// reporting the counters of its WAN veth. Needs root. The owner (the parent
// test process) removes everything again; a view made from the environment
// (in the child process that runs inside the LAN namespace) only operates it.
class GatewayLab
{
public:
    static bool canRun(QString *why);

    // Builds the namespaces and starts the gateway.
    GatewayLab(bool forceVersion1, quint16 httpPort);
    // The lab described by the environment variable of environmentEntry().
    static GatewayLab fromEnvironment();
    ~GatewayLab();
    GatewayLab(GatewayLab &&other) noexcept;
    GatewayLab(const GatewayLab &) = delete;
    GatewayLab &operator=(const GatewayLab &) = delete;

    static bool inChild();
    QString environmentEntry() const; // "NAME=value" for the child
    // Runs one test of this executable inside the LAN namespace; returns its exit code.
    int runInLan(const QString &testName) const;

    bool startGateway(quint16 httpPort);
    void killGateway();
    void freezeGateway();
    void thawGateway();
    bool isRunning() const;
    quint16 httpPort() const { return httpPort_; }

    // Bounded ICMP traffic from the WAN side to the gateway's WAN address.
    void sendWanTraffic(int packets, int size) const;
    // The gateway's WAN interface counter (rx_bytes, tx_bytes, rx_packets, tx_packets).
    qint64 wanCounter(const QString &name) const;

    QString lanNamespace() const { return prefix_ + QStringLiteral("l"); }
    QString gatewayNamespace() const { return prefix_ + QStringLiteral("g"); }
    QString wanNamespace() const { return prefix_ + QStringLiteral("w"); }
    bool ok() const { return ok_; }
    QString log() const;

private:
    GatewayLab() = default;
    qint64 gatewayPid() const;
    void writeConfig(quint16 httpPort) const;
    void destroy();

    QString prefix_;
    QString directory_;
    bool forceVersion1_ = false;
    quint16 httpPort_ = 0;
    bool owner_ = false;
    bool ok_ = false;
};
