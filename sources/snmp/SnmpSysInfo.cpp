/*
 * Polls an SNMP agent for its system group and, when an interface is chosen, for that interface's
 * description, octet counters and status. The query methods end in runQuery(), which clears the
 * fields, sends one GET through the base class and sorts the answers back into the fields by
 * object name. The interface list is built separately, from an enumeration, GETs for one interface
 * after another and a walk of the address table; a later walk of the octet counters gives its rows
 * their rates. Host, version and interface index must be set before a query. fieldsMutex guards
 * this class's own fields, one access at a time.
 */
#include "SnmpSysInfo.h"

#include "ConfigurationKeys.h"
#include "MonotonicClock.h"
#include "SnmpIfEnumerator.h"
#include "SnmpIfOctetWalk.h"
#include "SystemLog.h"

namespace {
const QString Empty = QStringLiteral("");
}

// The optional fields start out with a value, while runQuery() puts nullopt there. So nullopt in a
// field tells that a query ran and brought no answer for it.
SnmpSysInfo::SnmpSysInfo()
    : sysDesc_(Empty), sysContact_(Empty), sysName_(Empty), sysLocation_(Empty), interfaceName_(Empty),
      operStatus_(Empty), adminStatus_(Empty)
{
}

bool SnmpSysInfo::query()
{
    return runQuery(false);
}

bool SnmpSysInfo::queryWithInterfaceStatus()
{
    return runQuery(true);
}

bool SnmpSysInfo::runQuery(bool withInterfaceStatus)
{
    // The answers of the last run go before the new request is sent, so a failed request can't
    // leave old values that look current.
    setSysDesc(std::nullopt);
    setSysContact(std::nullopt);
    setSysLocation(std::nullopt);
    setSysName(std::nullopt);
    setInterfaceName(std::nullopt);
    setInterfaceCount(0);
    setAdminStatus(Empty);
    setOperStatus(Empty);

    // Index and version are read once. The names asked for and the names compared below then agree
    // even if another thread calls setInterfaceIndex() meanwhile.
    const qint32 index = interfaceIndex();
    const quint64 version = snmpVersion();
    const QString sysDescrName = QStringLiteral("SNMPv2-MIB::sysDescr.0");
    const QString sysContactName = QStringLiteral("SNMPv2-MIB::sysContact.0");
    const QString sysNameName = QStringLiteral("SNMPv2-MIB::sysName.0");
    const QString sysLocationName = QStringLiteral("SNMPv2-MIB::sysLocation.0");
    const QString ifNumberName = QStringLiteral("IF-MIB::ifNumber.0");
    const QString ifDescrName = QStringLiteral("IF-MIB::ifDescr.%1").arg(index);
    const QString inName = QStringLiteral("IF-MIB::ifInOctets.%1").arg(index);
    const QString outName = QStringLiteral("IF-MIB::ifOutOctets.%1").arg(index);
    const QString hcInName = QStringLiteral("IF-MIB::ifHCInOctets.%1").arg(index);
    const QString hcOutName = QStringLiteral("IF-MIB::ifHCOutOctets.%1").arg(index);
    const QString adminName = QStringLiteral("IF-MIB::ifAdminStatus.%1").arg(index);
    const QString operName = QStringLiteral("IF-MIB::ifOperStatus.%1").arg(index);
    // Index -1 means that no interface is chosen: only the five device-wide objects are asked for,
    // whichever query method was called.
    const bool readsInterfaceStatus = withInterfaceStatus && index != -1;

    QStringList names = {sysDescrName, sysContactName, sysNameName, sysLocationName, ifNumberName};
    if (index != -1) {
        names << ifDescrName << inName << outName;
        // The ifHC counters are Counter64 values, a type that SNMPv1 can't carry, so they are
        // asked for in v2c and v3 only.
        if (version == V2c || version == V3)
            names << hcInName << hcOutName;
        if (readsInterfaceStatus)
            names << adminName << operName;
    }
    const std::optional<Records> records = get(names, false);
    if (hasError())
        return false;

    // Zero also stands for a counter that was not asked for, not answered or not a number, as
    // toLongLong() gives 0 for such text.
    qint64 in = 0, out = 0, hcIn = 0, hcOut = 0;
    // Answers are matched by their full name with the index, not by position, so their order
    // doesn't matter and a missing one leaves its field cleared.
    for (const Record &record : records.value_or(Records{})) {
        const QString name = record.value(QStringLiteral("oidName")).toString();
        const QString value = record.value(QStringLiteral("oidValue")).toString();
        if (name == sysDescrName)
            setSysDesc(value);
        else if (name == sysContactName)
            setSysContact(value);
        else if (name == sysNameName)
            setSysName(value);
        else if (name == sysLocationName)
            setSysLocation(value);
        else if (name == ifNumberName)
            setInterfaceCount(quint64(value.toLongLong()));
        else if (index != -1 && name == ifDescrName)
            setInterfaceName(value);
        else if (index != -1 && name == inName)
            in = value.toLongLong();
        else if (index != -1 && name == outName)
            out = value.toLongLong();
        else if (index != -1 && name == hcInName)
            hcIn = value.toLongLong();
        else if (index != -1 && name == hcOutName)
            hcOut = value.toLongLong();
        else if (readsInterfaceStatus && name == adminName)
            setAdminStatus(value);
        else if (readsInterfaceStatus && name == operName)
            setOperStatus(value);
    }
    // The agent did answer, so the result is true although an error is set. A caller that wants to
    // know whether the interface works must look at the error or at isInterfaceDown() too.
    if (readsInterfaceStatus && isInterfaceDown()) {
        setError(QStringLiteral("Interface down"));
        return true;
    }
    // Both directions of one counter pair must be non-zero. With in = 1200, out = 0 and no ifHC
    // answers the interface appears inactive. The counters are running totals, so this tells
    // whether traffic ever passed since they started, not whether it flows now.
    const bool carriesTraffic = (in != 0 && out != 0) || (hcIn != 0 && hcOut != 0);
    if (carriesTraffic || index == -1)
        setStatusText(QStringLiteral("Good response received"));
    else
        setStatusText(QStringLiteral("Interface appears inactive"));
    return true;
}

// Index and version must be in place before query(), which builds its list of names from them. The
// interface status is not read on this path.
bool SnmpSysInfo::queryWithHostname(const QString &host, const QString &community, qint32 index, quint64 version,
                                    quint64 v3AuthProtocol, const QString &v3SecurityName, const QString &v3AuthKey,
                                    float timeout)
{
    setSnmpHost(host);
    setSnmpCommunity(community);
    setInterfaceIndex(index);
    setSnmpVersion(version);
    setSnmpv3AuthProtocol(v3AuthProtocol);
    setSnmpv3SecurityName(v3SecurityName);
    setSnmpv3AuthKey(v3AuthKey);
    setSnmpTimeout(timeout);
    setHasBeenInitted(true);
    return query();
}

// Returns as many rows as could be read: an interface that times out is left out, and another
// error ends the reading but keeps the rows made so far.
SnmpSysInfo::Rows SnmpSysInfo::getInterfacesListWithConfigurationTarget(const ConfigurationTarget &configuration,
                                                                        QObject *viewController)
{
    SnmpIfEnumerator enumerator;
    // The configuration goes in first, so that this object's host and community have the last
    // word.
    enumerator.initWithConfigurationTarget(configuration);
    enumerator.setSnmpHost(snmpHost());
    enumerator.setSnmpCommunity(snmpCommunity());
    enumerator.enumerate();

    // Each name gets the interface index appended, so interface 3 is asked for IF-MIB::ifIndex.3,
    // IF-MIB::ifDescr.3 and so on, all in a single GET.
    static const QStringList columns = {
        QStringLiteral("IF-MIB::ifIndex"),       QStringLiteral("IF-MIB::ifDescr"),
        QStringLiteral("IF-MIB::ifType"),        QStringLiteral("IF-MIB::ifSpeed"),
        QStringLiteral("IF-MIB::ifOperStatus"),  QStringLiteral("IF-MIB::ifAdminStatus"),
        QStringLiteral("IF-MIB::ifMtu"),         QStringLiteral("IF-MIB::ifPhysAddress"),
        QStringLiteral("IF-MIB::ifInOctets"),    QStringLiteral("IF-MIB::ifOutOctets"),
        QStringLiteral("IF-MIB::ifLastChange")};

    Rows rows;
    for (const auto &snmpIf : enumerator.snmpIfs()) {
        QStringList names;
        for (const QString &column : columns)
            names << QStringLiteral("%1.%2").arg(column).arg(snmpIf->interfaceIndex());
        const std::optional<Records> records = get(names, true);
        if (hasError()) {
            // A time-out costs only this interface and the next one is still tried. Any other
            // error stops the loop.
            if (errorMessage() == QStringLiteral("Timeout"))
                continue;
            SystemLog::logf("Exiting with numberOfInterfaces: %d - error Message: %s", int(rows.size()),
                            qUtf8Printable(errorMessage().value_or(QString())));
            break;
        }
        // The attributes are looked up by the bare column name, such as IF-MIB::ifSpeed, unlike in
        // runQuery(), where the names carry the index.
        QVariantMap attributes;
        for (const Record &record : records.value_or(Records{}))
            attributes.insert(record.value(QStringLiteral("oidName")).toString(), record.value(QStringLiteral("oidValue")));
        // ifSpeed stops at 2^32 - 1 (4.29 Gbit/s); faster links report ifHighSpeed in
        // Mbit/s. Asked for on its own: an agent without ifXTable fails the
        // whole request in SNMPv1.
        if (attributes.value(QStringLiteral("IF-MIB::ifSpeed")).toString().trimmed().startsWith(QLatin1String("4294967295"))) {
            const std::optional<Records> high =
                get({QStringLiteral("IF-MIB::ifHighSpeed.%1").arg(snmpIf->interfaceIndex())}, true);
            // When the agent has no ifHighSpeed the row is still made, with the ifSpeed value
            // alone.
            if (!hasError())
                for (const Record &record : high.value_or(Records{}))
                    attributes.insert(record.value(QStringLiteral("oidName")).toString(),
                                      record.value(QStringLiteral("oidValue")));
        }
        // No row comes back for attributes that create() does not accept; that interface is left
        // out of the list.
        std::shared_ptr<SnmpInterfaceRow> row = SnmpInterfaceRow::create(attributes);
        if (!row)
            continue;
        row->setViewController(viewController);
        rows.append(row);
    }

    // This table is indexed by the IP address and its value is the interface index, so one walk
    // serves all rows. If it fails, the rows are returned without addresses from it.
    const Records addresses = walk(QStringLiteral("IP-MIB::ipAdEntIfIndex"), false);
    if (!hasError()) {
        for (const Record &record : addresses) {
            const QString name = record.value(QStringLiteral("oidName")).toString();
            // The first dot ends the column name: IP-MIB::ipAdEntIfIndex.192.168.1.1 gives the
            // address 192.168.1.1. The dots inside the address come later and stay.
            const qsizetype dot = name.indexOf(QLatin1Char('.'));
            if (dot < 0)
                continue;
            const QString address = name.mid(dot + 1);
            const qint64 ifIndex = record.value(QStringLiteral("oidValue")).toString().toLongLong();
            // An interface with several addresses is set once for each, in the order of the walk.
            for (const auto &row : rows)
                if (row->ifIndex().toLongLong() == ifIndex)
                    row->setIpAddress(address);
        }
    }
    return rows;
}

// Turns the difference between two readings of the octet counters into bytes per second. Each row
// carries its own previous counters and time, so the first call for a row only stores a baseline
// and rates begin with a later one.
void SnmpSysInfo::refreshInterfacesXferSpeeds(const Rows &rows)
{
    // A list of more than 50 rows is not refreshed at all, not even in part; its rows keep what
    // they had.
    if (rows.size() > MaximumRefreshedRows)
        return;
    // One walk reads the counters for the whole list, and the rows then pick theirs by index.
    SnmpIfOctetWalk octetWalk;
    octetWalk.initWithSnmpVersion(snmpVersion(), snmpHost(), snmpCommunity(), snmpv3SecurityLevel(),
                                  snmpv3AuthProtocol(), snmpv3PrivProtocol(), snmpv3SecurityName(), snmpv3AuthKey(),
                                  snmpv3PrivKey(), 0);
    octetWalk.get();

    for (const auto &row : rows) {
        const QString index = row->ifIndex();
        const std::optional<QString> in = octetWalk.inOctetsForIndex(index);
        const std::optional<QString> out = octetWalk.outOctetsForIndex(index);
        const bool highCapacity = octetWalk.highCapacityForIndex(index);
        const qint64 inValue = in ? in->toLongLong() : 0;
        const qint64 outValue = out ? out->toLongLong() : 0;

        const quint64 now = MonotonicClock::nowNanoseconds();
        const qint64 previousTime = qint64(row->previousAbsTime().value_or(0));
        const quint64 gap = now - quint64(previousTime);

        // After a long pause an average would say little about the present rate, so the baseline
        // is dropped. The division is in whole seconds: 5.9 s counts as 5 and is still used, 6.0 s
        // is not. The next call then stores new counters, and the one after that can compute a
        // rate.
        if (previousTime != 0 && gap / 1000000000ULL >= 6) {
            row->setPreviousInOctets(0);
            row->setPreviousOutOctets(0);
        } else {
            const double seconds = double(gap) / 1e9;
            const std::optional<quint64> previousIn = row->previousInOctets();
            // Zero means that there is no baseline, either because the row is new or because it
            // was reset after a pause.
            if (previousIn && *previousIn != 0) {
                const qint64 difference = inValue - qint64(*previousIn);
                // A counter that wrapped or restarted gives a negative difference, for example 500
                // after 4294967000. Such a reading changes neither the rate nor the total.
                if (difference >= 0) {
                    // With 1000000 before, 1600000 now and a gap of 3000000000 ns, the rate is
                    // 600000 / 3.0 = 200000 bytes per second and the total grows by 600000.
                    row->setInBytesSec(double(difference) / seconds);
                    row->setTotalBytesIn(row->totalBytesIn().value_or(0) + quint64(difference));
                }
            }
            const std::optional<quint64> previousOut = row->previousOutOctets();
            if (previousOut && *previousOut != 0) {
                const qint64 difference = outValue - qint64(*previousOut);
                if (difference >= 0) {
                    row->setOutBytesSec(double(difference) / seconds);
                    row->setTotalBytesOut(row->totalBytesOut().value_or(0) + quint64(difference));
                }
            }
            row->setHcCounters(highCapacity ? QStringLiteral("Yes") : QStringLiteral("No"));
            row->setSnmpVersion(octetWalk.snmpVersion());
            row->addMiniGraphSamples(inValue, outValue, gap, now);
            if (in)
                row->setPreviousInOctets(quint64(inValue));
            if (out)
                row->setPreviousOutOctets(quint64(outValue));
        }
        // The time is stored in both branches; after a pause it must move on too, or the next call
        // would see the same long gap again.
        row->setPreviousAbsTime(now);
    }
}

bool SnmpSysInfo::isRfc1918(const QString &address)
{
    // Built on the first call only; the initialization of a local static is thread-safe.
    static const QStringList prefixes = [] {
        QStringList list = {QStringLiteral("192.168."), QStringLiteral("10.")};
        for (int i = 16; i <= 31; ++i)
            list << QStringLiteral("172.%1.").arg(i);
        return list;
    }();
    for (const QString &prefix : prefixes)
        if (address.startsWith(prefix, Qt::CaseSensitive))
            return true;
    return false;
}

// Automatic scaling takes precedence, so a stored factor is ignored while it is on. The automatic
// choice rests on the description and interface name of the last query, and without them it gives
// 1.0.
QVariant SnmpSysInfo::getDeviceScaleFactor(const ConfigurationTarget &configuration) const
{
    if (configuration.integerValue(Keys::AutomaticScaling) != 0) {
        const QString description = sysDesc().value_or(QString());
        const QString name = interfaceName().value_or(QString());
        if (description.startsWith(QLatin1String("Apple AirPort"), Qt::CaseSensitive)
            && (name == QLatin1String("mgi0") || name == QLatin1String("mgi1"))) {
            SystemLog::log(QStringLiteral("Apple Airport workaround enabled. Bandwidth scale factor set to 0.5"));
            return 0.5;
        }
        return 1.0;
    }
    if (configuration.contains(Keys::ScaleFactor)) {
        // The stored value is handed on in the type it was saved in, while the other results are
        // doubles; the caller has to convert it.
        const QVariant stored = configuration.value(Keys::ScaleFactor);
        SystemLog::log(QStringLiteral("Scale factor override: %1").arg(stored.toString()));
        return stored;
    }
    return 1.0;
}

bool SnmpSysInfo::isInterfaceDown() const
{
    // The fields are read directly, under one lock. Calling adminStatus() here would lock the same
    // non-recursive mutex twice, which must not happen.
    std::lock_guard guard(fieldsMutex);
    return adminStatus_ == QLatin1String("down(2)") || operStatus_ == QLatin1String("down(2)");
}

// Defines a getter and setter pair under fieldsMutex. The getter returns a copy, so no reference
// outlives the lock. Each access locks on its own: two getters called in a row may see values from
// before and after a query.
#define CORVANE_SYSINFO_FIELD(type, getter, setter, field)                                                             \
    type SnmpSysInfo::getter() const                                                                                   \
    {                                                                                                                  \
        std::lock_guard guard(fieldsMutex);                                                                            \
        return field;                                                                                                  \
    }                                                                                                                  \
    void SnmpSysInfo::setter(const type &value)                                                                        \
    {                                                                                                                  \
        std::lock_guard guard(fieldsMutex);                                                                            \
        field = value;                                                                                                 \
    }
CORVANE_SYSINFO_FIELD(std::optional<QString>, sysDesc, setSysDesc, sysDesc_)
CORVANE_SYSINFO_FIELD(std::optional<QString>, sysContact, setSysContact, sysContact_)
CORVANE_SYSINFO_FIELD(std::optional<QString>, sysName, setSysName, sysName_)
CORVANE_SYSINFO_FIELD(std::optional<QString>, sysLocation, setSysLocation, sysLocation_)
CORVANE_SYSINFO_FIELD(std::optional<QString>, interfaceName, setInterfaceName, interfaceName_)
CORVANE_SYSINFO_FIELD(QString, operStatus, setOperStatus, operStatus_)
CORVANE_SYSINFO_FIELD(QString, adminStatus, setAdminStatus, adminStatus_)
#undef CORVANE_SYSINFO_FIELD

qint32 SnmpSysInfo::interfaceIndex() const
{
    std::lock_guard guard(fieldsMutex);
    return interfaceIndex_;
}

// Takes effect with the next query, as one that runs already works on its own copy. Give -1 to
// leave the interface out.
void SnmpSysInfo::setInterfaceIndex(qint32 index)
{
    std::lock_guard guard(fieldsMutex);
    interfaceIndex_ = index;
}

bool SnmpSysInfo::isUpdating() const
{
    std::lock_guard guard(fieldsMutex);
    return isUpdating_;
}

// Just a flag for the callers: runQuery() neither sets it nor checks it, so it does not keep two
// queries apart.
void SnmpSysInfo::setIsUpdating(bool updating)
{
    std::lock_guard guard(fieldsMutex);
    isUpdating_ = updating;
}

// Zero also when the last query failed or brought no ifNumber.
quint64 SnmpSysInfo::interfaceCount() const
{
    std::lock_guard guard(fieldsMutex);
    return interfaceCount_;
}

void SnmpSysInfo::setInterfaceCount(quint64 count)
{
    std::lock_guard guard(fieldsMutex);
    interfaceCount_ = count;
}
