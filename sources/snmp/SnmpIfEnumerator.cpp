/*
 * Walks the interface descriptions, turns each record into an index and a text, and publishes the
 * finished list in one step under the lock.
 */
#include "SnmpIfEnumerator.h"

void SnmpIfEnumerator::enumerate()
{
    {
        // Emptied first, so a failed walk leaves no old interfaces. The lock is not held during
        // the walk, and snmpIfs() gives an empty list meanwhile.
        std::lock_guard guard(listMutex);
        list.clear();
    }
    const Records records = walk(QStringLiteral("IF-MIB::ifDescr"), false);
    if (hasError())
        return;
    QList<std::shared_ptr<SnmpIf>> found;
    for (const Record &record : records) {
        found.append(std::make_shared<SnmpIf>(indexFromName(record.value(QStringLiteral("oidName")).toString()),
                                              record.value(QStringLiteral("oidValue")).toString()));
    }
    std::lock_guard guard(listMutex);
    list = found;
}

QList<std::shared_ptr<SnmpIf>> SnmpIfEnumerator::snmpIfs() const
{
    std::lock_guard guard(listMutex);
    return list;
}

qint32 SnmpIfEnumerator::indexFromName(const QString &name)
{
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return 0;
    // The leading digits after the dot, as an integer scanner would read them.
    QString digits;
    for (qsizetype i = dot + 1; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isDigit() || (digits.isEmpty() && c == QLatin1Char('-')))
            digits.append(c);
        else
            break;
    }
    // "IF-MIB::ifDescr.12" gives 12 and "x.3.4" gives 3; no digits, or a number too large for int,
    // gives 0.
    return digits.toInt();
}
