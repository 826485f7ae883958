#include "SnmpIfMeter.h"

#include "MonotonicClock.h"

#include <algorithm>
#include <iterator>

namespace {
const QString HCInOctets = QStringLiteral("IF-MIB::ifHCInOctets");
const QString HCOutOctets = QStringLiteral("IF-MIB::ifHCOutOctets");
const QString HCInUcast = QStringLiteral("IF-MIB::ifHCInUcastPkts");
const QString HCOutUcast = QStringLiteral("IF-MIB::ifHCOutUcastPkts");
const QString Down = QStringLiteral("down(2)");
const QString SysUpTime = QStringLiteral("SNMPv2-MIB::sysUpTime");
const QString IfSpeed = QStringLiteral("IF-MIB::ifSpeed");
const QString IfHighSpeed = QStringLiteral("IF-MIB::ifHighSpeed");
const QString DiscontinuityTime = QStringLiteral("IF-MIB::ifCounterDiscontinuityTime");
const QString IfType = QStringLiteral("IF-MIB::ifType");

// An enumeration prints as "softwareLoopback(24)" (or its bare number).
std::optional<quint64> enumerationValue(const QString &text)
{
    const qsizetype open = text.lastIndexOf(QLatin1Char('('));
    const QString digits = open >= 0 && text.endsWith(QLatin1Char(')')) ? text.mid(open + 1, text.size() - open - 2)
                                                                        : text.trimmed();
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

// Interfaces whose ifSpeed says nothing about what they carry: software
// loopback (Net-SNMP reports 10 Mbit/s), virtual, tunnel, VLAN and bridge.
bool speedIsNominal(std::optional<quint64> type)
{
    static const quint64 nominal[] = {24, 53, 131, 135, 136, 209};
    return type && std::find(std::begin(nominal), std::end(nominal), *type) != std::end(nominal);
}

// Time ticks print as "(12345) 0:02:03.45"; plain numbers as themselves.
std::optional<quint64> unsignedValue(const QString &text)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1Char('('))) {
        const qsizetype close = digits.indexOf(QLatin1Char(')'));
        digits = close > 0 ? digits.mid(1, close - 1) : QString();
    }
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}
} // namespace

std::optional<quint64> SnmpIfMeter::counterValue(const std::optional<QString> &text)
{
    return text ? unsignedValue(*text) : std::nullopt;
}

void SnmpIfMeter::get()
{
    const quint64 started = MonotonicClock::nowNanoseconds();
    if (!queriedMetadata)
        getMetadata();
    const QString index = interfaceIndex();
    QStringList names;
    if (supportsHighCapacity) {
        names = {HCInOctets, HCOutOctets, HCInUcast, HCOutUcast};
    } else {
        names = {QStringLiteral("IF-MIB::ifInOctets"), QStringLiteral("IF-MIB::ifOutOctets"),
                 QStringLiteral("IF-MIB::ifInUcastPkts"), QStringLiteral("IF-MIB::ifOutUcastPkts")};
    }
    names << QStringLiteral("IF-MIB::ifAdminStatus") << QStringLiteral("IF-MIB::ifOperStatus");
    // An agent's restart and an interface's counter discontinuity (an
    // ifXTable object, so only where the 64-bit counters are).
    if (supportsHighCapacity)
        names << DiscontinuityTime;
    for (QString &name : names)
        name += QLatin1Char('.') + index;
    names << SysUpTime + QStringLiteral(".0");

    const quint64 sent = MonotonicClock::nowNanoseconds();
    const std::optional<Records> records = Snmp::get(names, true);
    const quint64 received = MonotonicClock::nowNanoseconds();
    const quint64 roundTrip = received - sent;
    if (hasError()) {
        takenAfterNs_ = (sent - started) + roundTrip / 2;
        clearCounters();
        return;
    }
    roundTripsNs_[roundTripCount_++ % roundTripsNs_.size()] = roundTrip;
    const quint64 usual =
        *std::min_element(roundTripsNs_.begin(), roundTripsNs_.begin() + std::min(roundTripCount_, roundTripsNs_.size()));
    takenAfterNs_ = (received - started) - std::min(roundTrip, usual) / 2;
    processResultDictionary(records.value_or(Records{}));
    if (isInterfaceDown())
        setError(QStringLiteral("Interface down"));
}

void SnmpIfMeter::getMetadata()
{
    const QString index = interfaceIndex();
    QStringList names = {HCInOctets, HCOutOctets, HCInUcast, HCOutUcast, QStringLiteral("IF-MIB::ifMtu"), IfSpeed,
                         IfHighSpeed, IfType};
    for (QString &name : names)
        name += QLatin1Char('.') + index;
    const std::optional<Records> records = Snmp::get(names, true);
    if (hasError()) {
        supportsHighCapacity = false;
        probeFailed = true;
    } else {
        const Records list = records.value_or(Records{});
        supportsHighCapacity = !list.isEmpty() && doesResponseContain64BitCounters(list);
        probeFailed = false;
        std::optional<quint64> speed, highSpeed, type;
        for (const Record &record : list) {
            const QString name = record.value(QStringLiteral("oidName")).toString();
            const QString value = record.value(QStringLiteral("oidValue")).toString();
            if (name == IfSpeed)
                speed = unsignedValue(value);
            else if (name == IfHighSpeed)
                highSpeed = unsignedValue(value);
            else if (name == IfType)
                type = enumerationValue(value);
        }
        // ifSpeed saturates at 2^32 - 1; ifHighSpeed counts in Mbit/s beyond.
        quint64 bits = speed.value_or(0);
        if ((bits == 0 || bits == 0xffffffffull) && highSpeed && *highSpeed > 0)
            bits = *highSpeed * 1000000ull;
        linkBitsPerSecond_ = speedIsNominal(type) ? 0 : bits;
    }
    queriedMetadata = true;
}

void SnmpIfMeter::retryHighCapacityProbeIfFailed()
{
    if (queriedMetadata && probeFailed)
        queriedMetadata = false;
}

bool SnmpIfMeter::doesResponseContain64BitCounters(const Records &records)
{
    bool good[4] = {false, false, false, false};
    const QString names[4] = {HCInOctets, HCOutOctets, HCInUcast, HCOutUcast};
    std::lock_guard guard(valuesMutex);
    std::optional<QString> *fields[4] = {&inOctets_, &outOctets_, &inUcastPackets_, &outUcastPackets_};
    for (const Record &record : records) {
        const QString name = record.value(QStringLiteral("oidName")).toString();
        for (int i = 0; i < 4; ++i) {
            if (name == names[i]) {
                const QString value = record.value(QStringLiteral("oidValue")).toString();
                *fields[i] = value;
                good[i] = value.toDouble() > 0;
            }
        }
    }
    return good[0] && good[1] && good[2] && good[3];
}

void SnmpIfMeter::processResultDictionary(const Records &records)
{
    std::lock_guard guard(valuesMutex);
    std::optional<quint64> upTime, discontinuityTime;
    for (const Record &record : records) {
        const QString name = record.value(QStringLiteral("oidName")).toString();
        const QString value = record.value(QStringLiteral("oidValue")).toString();
        if (name == QLatin1String("IF-MIB::ifInOctets") || name == HCInOctets)
            inOctets_ = value;
        else if (name == QLatin1String("IF-MIB::ifOutOctets") || name == HCOutOctets)
            outOctets_ = value;
        else if (name == QLatin1String("IF-MIB::ifInUcastPkts") || name == HCInUcast)
            inUcastPackets_ = value;
        else if (name == QLatin1String("IF-MIB::ifOutUcastPkts") || name == HCOutUcast)
            outUcastPackets_ = value;
        else if (name == QLatin1String("IF-MIB::ifAdminStatus"))
            adminStatus_ = value;
        else if (name == QLatin1String("IF-MIB::ifOperStatus"))
            operStatus_ = value;
        else if (name == SysUpTime)
            upTime = unsignedValue(value);
        else if (name == DiscontinuityTime)
            discontinuityTime = unsignedValue(value);
    }
    // The agent restarted when its up time fell; the interface's counters
    // restarted when their discontinuity time moved.
    counterDiscontinuity_ = (upTime && lastUpTime_ && *upTime < *lastUpTime_)
        || (discontinuityTime && lastDiscontinuityTime_ && *discontinuityTime != *lastDiscontinuityTime_);
    if (upTime)
        lastUpTime_ = upTime;
    if (discontinuityTime)
        lastDiscontinuityTime_ = discontinuityTime;
}

bool SnmpIfMeter::isInterfaceDown() const
{
    std::lock_guard guard(valuesMutex);
    return adminStatus_ == Down || operStatus_ == Down;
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
quint64 SnmpIfMeter::takenAfterNs() const { return takenAfterNs_; }

bool SnmpIfMeter::counterDiscontinuity() const
{
    std::lock_guard guard(valuesMutex);
    return counterDiscontinuity_;
}
bool SnmpIfMeter::haveQueriedMetadata() const { return queriedMetadata; }
bool SnmpIfMeter::highCapacityProbeFailed() const { return probeFailed; }

QString SnmpIfMeter::interfaceIndex() const
{
    std::lock_guard guard(valuesMutex);
    return interfaceIndex_;
}

void SnmpIfMeter::setInterfaceIndex(const QString &index)
{
    std::lock_guard guard(valuesMutex);
    interfaceIndex_ = index;
}

#define CORVANE_METER_VALUE(type, getter, field)                                                                       \
    type SnmpIfMeter::getter() const                                                                                   \
    {                                                                                                                  \
        std::lock_guard guard(valuesMutex);                                                                            \
        return field;                                                                                                  \
    }
CORVANE_METER_VALUE(std::optional<QString>, inOctets, inOctets_)
CORVANE_METER_VALUE(std::optional<QString>, outOctets, outOctets_)
CORVANE_METER_VALUE(std::optional<QString>, inUcastPackets, inUcastPackets_)
CORVANE_METER_VALUE(std::optional<QString>, outUcastPackets, outUcastPackets_)
CORVANE_METER_VALUE(QString, operStatus, operStatus_)
CORVANE_METER_VALUE(QString, adminStatus, adminStatus_)
#undef CORVANE_METER_VALUE
