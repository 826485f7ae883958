/*
 * Guards an interface's index and description with one mutex and hands out copies; each call locks
 * on its own, so two calls in a row may straddle a change.
 */
#include "SnmpIf.h"

SnmpIf::SnmpIf(qint32 index, const QString &description) : index(index), description(description) {}

qint32 SnmpIf::interfaceIndex() const
{
    std::lock_guard guard(mutex);
    return index;
}

void SnmpIf::setInterfaceIndex(qint32 value)
{
    std::lock_guard guard(mutex);
    index = value;
}

QString SnmpIf::interfaceDescription() const
{
    std::lock_guard guard(mutex);
    return description;
}

void SnmpIf::setInterfaceDescription(const QString &value)
{
    std::lock_guard guard(mutex);
    description = value;
}
