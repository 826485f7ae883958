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

    // What one reading's GET answered, by object (absent: not answered or
    // not a number).
    struct Reading {
        std::optional<quint64> inOctets, outOctets, inUcastPackets, outUcastPackets;
        std::optional<quint64> adminStatus, operStatus;
        std::optional<quint64> upTime, discontinuityTime;
    };

    // One reading; afterwards hasError() tells whether it failed.
    void get();
    // The high-capacity probe; get() runs it once.
    void getMetadata();
    void processReading(const Reading &reading);
    // Whether the probe found all four 64-bit counters above zero; keeps
    // the counters it found.
    bool doesResponseContain64BitCounters(const Reading &probe);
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
    // it, not the middle of the wait). For a reading sent ahead, half a
    // usual round trip after it was sent: negative when that was before
    // get() began.
    qint64 takenAfterNs() const;
    // Sends the next reading's request ahead of get() (see
    // Snmp::sendRequestAhead), once the interface's counters are known.
    void sendReadingAhead();
    // The counters of the last reading as numbers.
    std::optional<quint64> inOctetsCount() const;
    std::optional<quint64> outOctetsCount() const;
    std::optional<quint64> inUcastPacketsCount() const;
    std::optional<quint64> outUcastPacketsCount() const;
    bool haveQueriedMetadata() const;
    bool highCapacityProbeFailed() const;

    QString interfaceIndex() const;
    void setInterfaceIndex(const QString &index);
    std::optional<QString> inOctets() const;
    std::optional<QString> outOctets() const;
    std::optional<QString> inUcastPackets() const;
    std::optional<QString> outUcastPackets() const;
    // The statuses as the agent's MIB names them: "up(1)", "down(2)" ...
    QString operStatus() const;
    QString adminStatus() const;
    static QString ifStatusText(std::optional<quint64> status);

private:
    void clearCounters();
    // The identifiers of one reading for the current index, made when the
    // index or the counter width changes.
    const std::vector<Oid> &readingOids(const QString &index, bool highCapacity);

    std::atomic<bool> supportsHighCapacity{false};
    std::atomic<bool> queriedMetadata{false};
    std::atomic<bool> probeFailed{false};
    std::atomic<quint64> linkBitsPerSecond_{0};
    std::atomic<qint64> takenAfterNs_{0};
    // The quickest of the recent answers' round trips (get() only).
    std::array<quint64, 8> roundTripsNs_{};
    size_t roundTripCount_ = 0;
    bool counterDiscontinuity_ = false;
    std::optional<quint64> lastUpTime_;
    std::optional<quint64> lastDiscontinuityTime_;
    mutable std::mutex valuesMutex;
    std::optional<quint64> inOctets_;
    std::optional<quint64> outOctets_;
    std::optional<quint64> inUcastPackets_;
    std::optional<quint64> outUcastPackets_;
    QString interfaceIndex_;
    std::optional<quint64> operStatus_;
    std::optional<quint64> adminStatus_;
    // Used by get() only (the target's strand).
    std::vector<Oid> readingOids_;
    QString readingOidsIndex_;
    bool readingOidsHighCapacity_ = false;
};
