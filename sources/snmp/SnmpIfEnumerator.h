#pragma once

#include "Snmp.h"
#include "SnmpIf.h"

#include <QList>
#include <memory>

// Walks an agent's interface descriptions (IF-MIB::ifDescr) into a list of
// interfaces with their index.
class SnmpIfEnumerator : public Snmp
{
public:
    SnmpIfEnumerator() = default;

    // Replaces the list; a walk that ended in an error leaves it empty.
    void enumerate();
    QList<std::shared_ptr<SnmpIf>> snmpIfs() const;

    // The index after the first "." of a record name (0 when there is none).
    static qint32 indexFromName(const QString &name);

private:
    mutable std::mutex listMutex;
    QList<std::shared_ptr<SnmpIf>> list;
};
