/*
 * Lets code that works on SNMP interface rows drive a CAInterface. Each adapter builds its
 * CAInterface from the attributes on construction and keeps no other state, so what is set through
 * the adapter lands on the object the choosers hold. Registering the factory makes new rows
 * adapters, and a checked cast later leads from a row back to its CAInterface. Graph samples go
 * past the row into its graph's two arrays.
 */
#include "SnmpCAInterfaceRow.h"

#include "GraphDataArray.h"

SnmpCAInterfaceRow::SnmpCAInterfaceRow(const QVariantMap &attributes)
    : row(CAInterface::initWithInterfaceAttributes(attributes, CAInterface::SnmpInterface))
{
}

void SnmpCAInterfaceRow::install()
{
    // Affects rows made through the factory from now on; a row of another type made earlier stays
    // as it is, and caInterfaceOf() gives null for it.
    SnmpInterfaceRow::setFactory(
        [](const QVariantMap &attributes) { return std::make_shared<SnmpCAInterfaceRow>(attributes); });
}

CAInterfaceRef SnmpCAInterfaceRow::caInterfaceOf(const std::shared_ptr<SnmpInterfaceRow> &row)
{
    // The cast gives null for a null row as well as for a foreign type, so callers need no check
    // beforehand.
    const auto adapter = std::dynamic_pointer_cast<SnmpCAInterfaceRow>(row);
    return adapter ? adapter->caInterface() : nullptr;
}

CAInterfaceList SnmpCAInterfaceRow::caInterfacesOf(const QList<std::shared_ptr<SnmpInterfaceRow>> &rows)
{
    CAInterfaceList list;
    // Foreign rows are skipped, so positions may shift: with three rows and a foreign second one,
    // the third lands at index 1.
    for (const auto &r : rows)
        if (CAInterfaceRef chooserRow = caInterfaceOf(r))
            list.append(std::move(chooserRow));
    return list;
}

QString SnmpCAInterfaceRow::ifIndex() const { return row->ifIndex(); }
void SnmpCAInterfaceRow::setViewController(QObject *owner) { row->setViewController(owner); }
void SnmpCAInterfaceRow::setIpAddress(const QString &address) { row->setIpAddress(address); }
std::optional<quint64> SnmpCAInterfaceRow::previousAbsTime() const { return row->previousAbsTime(); }
void SnmpCAInterfaceRow::setPreviousAbsTime(std::optional<quint64> nanoseconds) { row->setPreviousAbsTime(nanoseconds); }
std::optional<quint64> SnmpCAInterfaceRow::previousInOctets() const { return row->previousInOctets(); }
void SnmpCAInterfaceRow::setPreviousInOctets(std::optional<quint64> value) { row->setPreviousInOctets(value); }
std::optional<quint64> SnmpCAInterfaceRow::previousOutOctets() const { return row->previousOutOctets(); }
void SnmpCAInterfaceRow::setPreviousOutOctets(std::optional<quint64> value) { row->setPreviousOutOctets(value); }
std::optional<quint64> SnmpCAInterfaceRow::totalBytesIn() const { return row->totalBytesIn(); }
void SnmpCAInterfaceRow::setTotalBytesIn(std::optional<quint64> value) { row->setTotalBytesIn(value); }
std::optional<quint64> SnmpCAInterfaceRow::totalBytesOut() const { return row->totalBytesOut(); }
void SnmpCAInterfaceRow::setTotalBytesOut(std::optional<quint64> value) { row->setTotalBytesOut(value); }
void SnmpCAInterfaceRow::setInBytesSec(double bytesPerSecond) { row->setInBytesSec(bytesPerSecond); }
void SnmpCAInterfaceRow::setOutBytesSec(double bytesPerSecond) { row->setOutBytesSec(bytesPerSecond); }
void SnmpCAInterfaceRow::setHcCounters(const QString &yesOrNo) { row->setHcCounters(yesOrNo); }
void SnmpCAInterfaceRow::setSnmpVersion(quint64 version) { row->setSnmpVersion(qint64(version)); }

void SnmpCAInterfaceRow::addMiniGraphSamples(qint64 inOctets, qint64 outOctets, quint64 timeDelta,
                                             quint64 absoluteTime)
{
    // The graph is made on the main queue shortly after the row; until then
    // there is nothing to feed.
    const std::shared_ptr<MiniGraphSeries> graph = row->miniGraph();
    if (!graph)
        return;
    // The local pointer keeps the graph alive through both adds. Both get the same delta and time,
    // so the in and out samples stay paired.
    graph->inDataArray().add(inOctets, true, &timeDelta, &absoluteTime, 1.0);
    graph->outDataArray().add(outOctets, true, &timeDelta, &absoluteTime, 1.0);
}
