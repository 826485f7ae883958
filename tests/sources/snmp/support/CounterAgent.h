#pragma once

#include "SnmpTestAgent.h"

#include <QMap>
#include <QProcess>
#include <QString>
#include <memory>

// A real snmpd with an AgentX subagent (counter_subagent) that serves one
// interface row, sysUpTime and ifNumber from values the test sets: counters
// grow at a set rate from a set value (taken at a set monotonic time), wrap
// at 2^32 or 2^64 as the agent's would, and can be made to jump, fall or
// restart. The row's index is Index; the other interfaces are snmpd's own.
class CounterAgent
{
public:
    static constexpr int Index = 7001;
    // One object: a counter (c32, c64), gauge, ticks, int or str.
    struct Object {
        QString type;
        quint64 value = 0;
        double ratePerSecond = 0;
        qint64 t0 = 0; // monotonic nanoseconds; 0 means "now" when written
        QString text;
    };

    CounterAgent();
    ~CounterAgent();

    // Starts snmpd (the standard users and communities) and the subagent
    // with the row: 1 Gbit/s, both counters at the given values and rates.
    bool start(quint64 inOctets = 1000000, quint64 outOctets = 2000000, double inRate = 0, double outRate = 0);
    void stop();
    // Restarts snmpd on the same port, keeping the subagent's values.
    bool restartMaster();
    // Stops snmpd where it is, or lets it go on (the subagent runs on).
    bool setMasterPaused(bool paused) { return master.setPaused(paused); }

    QString host() const;
    quint16 port() const { return master.port(); }

    // Changes objects (by short name: "ifInOctets", "ifHCOutOctets",
    // "sysUpTime", "ifCounterDiscontinuityTime", "ifSpeed", ...).
    void set(const QString &name, const Object &object);
    // Both directions' 32- and 64-bit octet counters at once, growing at the
    // given rates from now on.
    void setOctets(quint64 in, quint64 out, double inRate, double outRate);
    Object object(const QString &name) const { return objects.value(name); }
    // The value an object has now.
    quint64 valueNow(const QString &name) const;

private:
    bool startSubagent();
    void writeState();
    static QString numericOid(const QString &name);

    SnmpTestAgent master;
    std::unique_ptr<QProcess> subagent;
    QString folder;
    QString socketPath;
    QString statePath;
    QString configuration;
    QMap<QString, Object> objects;
};
