/*
 * Collects the octet counters of all interfaces in four walks and answers by exact record name.
 * The 64-bit counter is preferred and the 32-bit one is the fallback, so an interface without
 * 64-bit records can still be answered.
 */
#include "SnmpIfOctetWalk.h"

void SnmpIfOctetWalk::get()
{
    {
        // The old records go first and the walks run without the lock, so lookups find nothing
        // until all four are done.
        std::lock_guard guard(recordsMutex);
        ifOctets.clear();
    }
    Records collected;
    for (const char *column : {"IF-MIB::ifOutOctets", "IF-MIB::ifInOctets", "IF-MIB::ifHCInOctets",
                               "IF-MIB::ifHCOutOctets"}) {
        const Records records = walk(QString::fromLatin1(column), false);
        if (!hasError())
            collected.append(records);
    }
    std::lock_guard guard(recordsMutex);
    ifOctets = collected;
}

Snmp::Records SnmpIfOctetWalk::records() const
{
    std::lock_guard guard(recordsMutex);
    return ifOctets;
}

std::optional<QString> SnmpIfOctetWalk::findOidInIfOctetsArray(const QString &name) const
{
    std::lock_guard guard(recordsMutex);
    for (const Record &record : ifOctets)
        if (record.value(QStringLiteral("oidName")).toString() == name)
            return record.value(QStringLiteral("oidValue")).toString();
    return std::nullopt;
}

std::optional<QString> SnmpIfOctetWalk::inOctetsForIndex(const QString &index) const
{
    // Each lookup takes the lock itself, so recordsMutex must not be held when calling
    // findOidInIfOctetsArray().
    if (auto hc = findOidInIfOctetsArray(QStringLiteral("IF-MIB::ifHCInOctets.%1").arg(index)))
        return hc;
    return findOidInIfOctetsArray(QStringLiteral("IF-MIB::ifInOctets.%1").arg(index));
}

std::optional<QString> SnmpIfOctetWalk::outOctetsForIndex(const QString &index) const
{
    if (auto hc = findOidInIfOctetsArray(QStringLiteral("IF-MIB::ifHCOutOctets.%1").arg(index)))
        return hc;
    return findOidInIfOctetsArray(QStringLiteral("IF-MIB::ifOutOctets.%1").arg(index));
}

bool SnmpIfOctetWalk::highCapacityForIndex(const QString &index) const
{
    // Judged by the inbound counter alone.
    return findOidInIfOctetsArray(QStringLiteral("IF-MIB::ifHCInOctets.%1").arg(index)).has_value();
}
