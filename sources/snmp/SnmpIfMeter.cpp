/*
 * Reads one interface's counters and status with a single GET per poll and works out when the
 * agent took them. get() runs getMetadata() first when no probe has been made, which picks 32-bit
 * or 64-bit counters and the link speed; it then asks for the list from readingOids(), times the
 * answer and hands the values to processReading(). valuesMutex guards the index and the last
 * values, while the identifier cache and the round-trip ring have no lock, so get() and
 * sendReadingAhead() must not run at the same time.
 */
#include "SnmpIfMeter.h"

#include "MonotonicClock.h"

#include <algorithm>
#include <iterator>

namespace {
using Oid = Snmp::Oid;

// The objects read, as the IF-MIB and SNMPv2-MIB number them.
const Oid IfEntry = {1, 3, 6, 1, 2, 1, 2, 2, 1};
const Oid IfXEntry = {1, 3, 6, 1, 2, 1, 31, 1, 1, 1};
// Already ends in its instance, 0, so it is asked as it stands and not through column().
const Oid SysUpTimeInstance = {1, 3, 6, 1, 2, 1, 1, 3, 0};
// Column numbers count within their own table and repeat: 10 is IfInOctets under IfEntry but
// IfHCOutOctets under IfXEntry, so each must be paired with its entry.
enum : unsigned long {
    IfType = 3, IfMtu = 4, IfSpeed = 5, IfAdminStatus = 7, IfOperStatus = 8,
    IfInOctets = 10, IfInUcastPkts = 11, IfOutOctets = 16, IfOutUcastPkts = 17,
    IfHCInOctets = 6, IfHCInUcastPkts = 7, IfHCOutOctets = 10, IfHCOutUcastPkts = 11, IfHighSpeed = 15,
    IfCounterDiscontinuityTime = 19,
};
constexpr quint64 StatusDown = 2;

Oid column(const Oid &entry, unsigned long column, const Oid &index)
{
    // IfEntry with column 10 and index 3 gives 1.3.6.1.2.1.2.2.1.10.3.
    Oid name = entry;
    name.push_back(column);
    name.insert(name.end(), index.begin(), index.end());
    return name;
}

// Interfaces whose ifSpeed says nothing about what they carry: software
// loopback (Net-SNMP reports 10 Mbit/s), virtual, tunnel, VLAN and bridge.
bool speedIsNominal(std::optional<quint64> type)
{
    static const quint64 nominal[] = {24, 53, 131, 135, 136, 209};
    return type && std::find(std::begin(nominal), std::end(nominal), *type) != std::end(nominal);
}

// The order of a reading's identifiers (readingOids).
enum ReadingSlot { InOctets, OutOctets, InUcast, OutUcast, AdminStatus, OperStatus, UpTime, Discontinuity };
} // namespace

// Gives the identifiers in ReadingSlot order, which get() relies on to pick values by position.
// The reference points at the cached member, whose contents change when a call with another index
// or width rebuilds it.
const std::vector<Snmp::Oid> &SnmpIfMeter::readingOids(const QString &index, bool highCapacity)
{
    if (!readingOids_.empty() && readingOidsIndex_ == index && readingOidsHighCapacity_ == highCapacity)
        return readingOids_;
    const Oid suffix = oidFromDotted(index);
    readingOids_.clear();
    if (highCapacity) {
        for (unsigned long c : {IfHCInOctets, IfHCOutOctets, IfHCInUcastPkts, IfHCOutUcastPkts})
            readingOids_.push_back(column(IfXEntry, c, suffix));
    } else {
        for (unsigned long c : {IfInOctets, IfOutOctets, IfInUcastPkts, IfOutUcastPkts})
            readingOids_.push_back(column(IfEntry, c, suffix));
    }
    readingOids_.push_back(column(IfEntry, IfAdminStatus, suffix));
    readingOids_.push_back(column(IfEntry, IfOperStatus, suffix));
    readingOids_.push_back(SysUpTimeInstance);
    // An interface's counter discontinuity is an ifXTable object, so only
    // asked where the 64-bit counters are.
    if (highCapacity)
        readingOids_.push_back(column(IfXEntry, IfCounterDiscontinuityTime, suffix));
    readingOidsIndex_ = index;
    readingOidsHighCapacity_ = highCapacity;
    return readingOids_;
}

void SnmpIfMeter::get()
{
    // Taken before a probe may run, so the probe's time counts in takenAfterNs_.
    const quint64 started = MonotonicClock::nowNanoseconds();
    if (!queriedMetadata)
        getMetadata();
    const std::vector<Oid> &oids = readingOids(interfaceIndex(), supportsHighCapacity);

    const quint64 asked = MonotonicClock::nowNanoseconds();
    const std::optional<Values> values = getOids(oids);
    const quint64 received = MonotonicClock::nowNanoseconds();
    const quint64 sentAhead = requestSentAheadAtNs();
    const quint64 sent = sentAhead ? std::min(sentAhead, asked) : asked;
    const quint64 roundTrip = received - sent;
    // Signed, so a send before get() began comes out negative.
    const auto since = [started](quint64 at) { return qint64(at) - qint64(started); };
    if (hasError() || !values) {
        // Without a usable answer the middle of the wait stands in for the reading time. The
        // statuses and the last up time stay as they were.
        takenAfterNs_ = since(sent) + qint64(roundTrip / 2);
        clearCounters();
        return;
    }
    // The wait of a request sent ahead is no round trip: its answer may
    // have waited for get().
    if (!sentAhead)
        roundTripsNs_[roundTripCount_++ % roundTripsNs_.size()] = roundTrip;
    // The ring holds the last 8 round trips; until it is full only the filled slots count, as the
    // rest are still 0.
    const quint64 usual =
        *std::min_element(roundTripsNs_.begin(), roundTripsNs_.begin() + std::min(roundTripCount_, roundTripsNs_.size()));
    // With a usual trip of 10 ms, a request of get()'s own answered after 500 ms counts as read 5
    // ms before the answer. One sent 50 ms before get() began, with its answer already waiting,
    // counts as read at -45 ms, and such a time is capped at the moment get() asked.
    const quint64 half = std::min(roundTrip, usual) / 2;
    // An answer get() waited for came just now, as for a request of its
    // own (a slow or stopped agent's); one that was there already came
    // soon after the send, as a healthy agent's does.
    if (!sentAhead || received - asked > usual)
        takenAfterNs_ = since(received) - qint64(half);
    else
        takenAfterNs_ = std::min<qint64>(since(sent) + qint64(half), since(asked));
    // A 32-bit reading asks for seven objects, so slot 7, Discontinuity, lies past the end and
    // stays absent.
    auto at = [&](size_t slot) { return slot < values->size() ? (*values)[slot].numberIfAny() : std::nullopt; };
    Reading reading;
    reading.inOctets = at(InOctets);
    reading.outOctets = at(OutOctets);
    reading.inUcastPackets = at(InUcast);
    reading.outUcastPackets = at(OutUcast);
    reading.adminStatus = at(AdminStatus);
    reading.operStatus = at(OperStatus);
    reading.upTime = at(UpTime);
    reading.discontinuityTime = at(Discontinuity);
    processReading(reading);
    // A down interface makes the poll an error, but its counters and statuses stay readable.
    // processReading() has released valuesMutex by now, which isInterfaceDown() takes again.
    if (isInterfaceDown())
        setError(QStringLiteral("Interface down"));
}

void SnmpIfMeter::getMetadata()
{
    const Oid index = oidFromDotted(interfaceIndex());
    const std::vector<Oid> oids = {column(IfXEntry, IfHCInOctets, index),     column(IfXEntry, IfHCOutOctets, index),
                                   column(IfXEntry, IfHCInUcastPkts, index),  column(IfXEntry, IfHCOutUcastPkts, index),
                                   column(IfEntry, IfMtu, index),             column(IfEntry, IfSpeed, index),
                                   column(IfXEntry, IfHighSpeed, index),      column(IfEntry, IfType, index)};
    const std::optional<Values> values = getOids(oids);
    if (hasError() || !values) {
        // A failed probe still counts as made: readings go on with 32-bit counters until
        // retryHighCapacityProbeIfFailed() clears the mark.
        supportsHighCapacity = false;
        probeFailed = true;
    } else {
        Reading probe;
        probe.inOctets = (*values)[0].numberIfAny();
        probe.outOctets = (*values)[1].numberIfAny();
        probe.inUcastPackets = (*values)[2].numberIfAny();
        probe.outUcastPackets = (*values)[3].numberIfAny();
        supportsHighCapacity = doesResponseContain64BitCounters(probe);
        probeFailed = false;
        const std::optional<quint64> speed = (*values)[5].numberIfAny();
        const std::optional<quint64> highSpeed = (*values)[6].numberIfAny();
        const std::optional<quint64> type = (*values)[7].numberIfAny();
        // ifSpeed saturates at 2^32 - 1; ifHighSpeed counts in Mbit/s beyond.
        quint64 bits = speed.value_or(0);
        // An ifSpeed of 4294967295 with an ifHighSpeed of 10000 gives 10000000000 bit/s; without
        // ifHighSpeed the ifSpeed value stays.
        if ((bits == 0 || bits == 0xffffffffull) && highSpeed && *highSpeed > 0)
            bits = *highSpeed * 1000000ull;
        linkBitsPerSecond_ = speedIsNominal(type) ? 0 : bits;
    }
    queriedMetadata = true;
}

void SnmpIfMeter::retryHighCapacityProbeIfFailed()
{
    // A probe that was answered is left alone, even when it found no 64-bit counters.
    if (queriedMetadata && probeFailed)
        queriedMetadata = false;
}

bool SnmpIfMeter::doesResponseContain64BitCounters(const Reading &probe)
{
    std::lock_guard guard(valuesMutex);
    inOctets_ = probe.inOctets;
    outOctets_ = probe.outOctets;
    inUcastPackets_ = probe.inUcastPackets;
    outUcastPackets_ = probe.outUcastPackets;
    // One counter that is absent or still 0 is enough to choose the 32-bit set.
    const auto aboveZero = [](std::optional<quint64> v) { return v && *v > 0; };
    return aboveZero(probe.inOctets) && aboveZero(probe.outOctets) && aboveZero(probe.inUcastPackets)
        && aboveZero(probe.outUcastPackets);
}

void SnmpIfMeter::processReading(const Reading &reading)
{
    std::lock_guard guard(valuesMutex);
    // A counter the agent left out or answered with an exception is no
    // reading: the poll counts nothing for it rather than a stale value.
    inOctets_ = reading.inOctets;
    outOctets_ = reading.outOctets;
    inUcastPackets_ = reading.inUcastPackets;
    outUcastPackets_ = reading.outUcastPackets;
    adminStatus_ = reading.adminStatus;
    operStatus_ = reading.operStatus;
    // The agent restarted when its up time fell; the interface's counters
    // restarted when their discontinuity time moved.
    const std::optional<quint64> upTime = reading.upTime, discontinuityTime = reading.discontinuityTime;
    // An up time of 500 after 90000 is a restart; a discontinuity time counts when it changes in
    // either direction. With no earlier value, as at the first reading, neither test fires.
    counterDiscontinuity_ = (upTime && lastUpTime_ && *upTime < *lastUpTime_)
        || (discontinuityTime && lastDiscontinuityTime_ && *discontinuityTime != *lastDiscontinuityTime_);
    // An absent value keeps the last known one, so the next answer that has it is compared across
    // the gap.
    if (upTime)
        lastUpTime_ = upTime;
    if (discontinuityTime)
        lastDiscontinuityTime_ = discontinuityTime;
}

bool SnmpIfMeter::isInterfaceDown() const
{
    std::lock_guard guard(valuesMutex);
    // An absent status equals nothing and so is not down; neither is 7, lowerLayerDown.
    return adminStatus_ == StatusDown || operStatus_ == StatusDown;
}

QString SnmpIfMeter::ifStatusText(std::optional<quint64> status)
{
    static const char *const names[] = {"up", "down", "testing", "unknown", "dormant", "notPresent", "lowerLayerDown"};
    if (!status)
        return QString();
    // 2 gives "down(2)"; a value beyond the table, such as 9, gives just "9".
    if (*status >= 1 && *status <= std::size(names))
        return QStringLiteral("%1(%2)").arg(QLatin1String(names[*status - 1])).arg(*status);
    return QString::number(*status);
}

void SnmpIfMeter::clearCounters()
{
    std::lock_guard guard(valuesMutex);
    inOctets_.reset();
    outOctets_.reset();
    inUcastPackets_.reset();
    outUcastPackets_.reset();
}

bool SnmpIfMeter::supportsHighCapacityCounters() const { return supportsHighCapacity; }
quint64 SnmpIfMeter::linkBitsPerSecond() const { return linkBitsPerSecond_; }
qint64 SnmpIfMeter::takenAfterNs() const { return takenAfterNs_; }

void SnmpIfMeter::sendReadingAhead()
{
    // Once a reading of its own has given the usual round trip.
    if (!queriedMetadata || roundTripCount_ == 0)
        return;
    // Uses the same cached list as get(), so both ask for the same objects while the index and
    // counter width stay the same.
    sendRequestAhead(readingOids(interfaceIndex(), supportsHighCapacity));
}

bool SnmpIfMeter::counterDiscontinuity() const
{
    std::lock_guard guard(valuesMutex);
    return counterDiscontinuity_;
}
bool SnmpIfMeter::haveQueriedMetadata() const { return queriedMetadata; }
bool SnmpIfMeter::highCapacityProbeFailed() const { return probeFailed; }

QString SnmpIfMeter::interfaceIndex() const
{
    // The mutex is not recursive: no method may call this while it holds valuesMutex.
    std::lock_guard guard(valuesMutex);
    return interfaceIndex_;
}

void SnmpIfMeter::setInterfaceIndex(const QString &index)
{
    std::lock_guard guard(valuesMutex);
    interfaceIndex_ = index;
}

// Each getter evaluates its expression under the lock and returns a copy, so the expression must
// not lock valuesMutex itself. Two getters called in a row may answer from different readings.
#define CORVANE_METER_VALUE(type, getter, expression)                                                                  \
    type SnmpIfMeter::getter() const                                                                                   \
    {                                                                                                                  \
        std::lock_guard guard(valuesMutex);                                                                            \
        return expression;                                                                                             \
    }
namespace {
std::optional<QString> asText(std::optional<quint64> v) { return v ? std::optional(QString::number(*v)) : std::nullopt; }
} // namespace
CORVANE_METER_VALUE(std::optional<QString>, inOctets, asText(inOctets_))
CORVANE_METER_VALUE(std::optional<QString>, outOctets, asText(outOctets_))
CORVANE_METER_VALUE(std::optional<QString>, inUcastPackets, asText(inUcastPackets_))
CORVANE_METER_VALUE(std::optional<QString>, outUcastPackets, asText(outUcastPackets_))
CORVANE_METER_VALUE(std::optional<quint64>, inOctetsCount, inOctets_)
CORVANE_METER_VALUE(std::optional<quint64>, outOctetsCount, outOctets_)
CORVANE_METER_VALUE(std::optional<quint64>, inUcastPacketsCount, inUcastPackets_)
CORVANE_METER_VALUE(std::optional<quint64>, outUcastPacketsCount, outUcastPackets_)
CORVANE_METER_VALUE(QString, operStatus, ifStatusText(operStatus_))
CORVANE_METER_VALUE(QString, adminStatus, ifStatusText(adminStatus_))
#undef CORVANE_METER_VALUE
