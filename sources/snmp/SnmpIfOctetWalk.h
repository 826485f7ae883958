#pragma once

#include "Snmp.h"

#include <optional>

// Walks the 32-bit and 64-bit octet counters of every interface at once and
// answers them by interface index.
class SnmpIfOctetWalk : public Snmp
{
public:
    SnmpIfOctetWalk() = default;

    // Walks ifOutOctets, ifInOctets, ifHCInOctets and ifHCOutOctets and
    // replaces the record list; a walk that failed adds nothing.
    void get();
    Records records() const;

    std::optional<QString> inOctetsForIndex(const QString &index) const;
    std::optional<QString> outOctetsForIndex(const QString &index) const;
    bool highCapacityForIndex(const QString &index) const;
    std::optional<QString> findOidInIfOctetsArray(const QString &name) const;

private:
    mutable std::mutex recordsMutex;
    Records ifOctets;
};
