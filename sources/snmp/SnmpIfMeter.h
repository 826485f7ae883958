#pragma once

#include "Snmp.h"

#include <array>
#include <atomic>
#include <optional>

// The counter source of an SNMP target: at every poll one GET reads the
// octet and unicast-packet counters of one interface with its
// administrative and operational status. The first reading decides whether
// the agent's 64-bit (high-capacity) counters are used.
class SnmpIfMeter : public Snmp
{
public:
    SnmpIfMeter() = default;

    // One reading; afterwards hasError() tells whether it failed.
    void get();
    // The high-capacity probe; get() runs it once.
    void getMetadata();
    void processResultDictionary(const Records &records);
    bool doesResponseContain64BitCounters(const Records &records);
    bool isInterfaceDown() const;

    // A probe that failed as a request (time-out, no session, credentials)
    // decided nothing about the agent: this makes the next get() probe
    // again. The target calls it after a good device-information refresh.
    void retryHighCapacityProbeIfFailed();

    bool supportsHighCapacityCounters() const;
    // The interface's speed from the probe (ifSpeed, or ifHighSpeed above
    // 4.29 Gbit/s) in bits per second; 0 when unknown.
    quint64 linkBitsPerSecond() const;
    // The last reading found the agent restarted (sysUpTime fell) or the
    // interface's counters restarted (ifCounterDiscontinuityTime moved).
    bool counterDiscontinuity() const;
    // How long after get() began the agent read the counters, in
    // nanoseconds: half a usual round trip before the answer arrived (the
    // middle of a request that took the usual time; for one that waited on
    // a stopped or busy agent, or on retries, the moment the agent got to
    // it, not the middle of the wait).
    quint64 takenAfterNs() const;
    // A counter's text as the unsigned value it is; nullopt for no number.
    static std::optional<quint64> counterValue(const std::optional<QString> &text);
    bool haveQueriedMetadata() const;
    bool highCapacityProbeFailed() const;

    QString interfaceIndex() const;
    void setInterfaceIndex(const QString &index);
    std::optional<QString> inOctets() const;
    std::optional<QString> outOctets() const;
    std::optional<QString> inUcastPackets() const;
    std::optional<QString> outUcastPackets() const;
    QString operStatus() const;
    QString adminStatus() const;

private:
    void clearCounters();

    std::atomic<bool> supportsHighCapacity{false};
    std::atomic<bool> queriedMetadata{false};
    std::atomic<bool> probeFailed{false};
    std::atomic<quint64> linkBitsPerSecond_{0};
    std::atomic<quint64> takenAfterNs_{0};
    // The quickest of the recent answers' round trips (get() only).
    std::array<quint64, 8> roundTripsNs_{};
    size_t roundTripCount_ = 0;
    bool counterDiscontinuity_ = false;
    std::optional<quint64> lastUpTime_;
    std::optional<quint64> lastDiscontinuityTime_;
    mutable std::mutex valuesMutex;
    std::optional<QString> inOctets_;
    std::optional<QString> outOctets_;
    std::optional<QString> inUcastPackets_;
    std::optional<QString> outUcastPackets_;
    QString interfaceIndex_;
    QString operStatus_;
    QString adminStatus_;
};
