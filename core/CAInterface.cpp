/*
 * Holds what is known about one network interface: its descriptive attributes, its counters and
 * the rates and totals that callers store back. The factory fills a row from either SNMP values or
 * local interface attributes, depending on the type, and then queues the creation of its graph
 * series on the main thread. Afterwards the row is used through accessors that each handle a
 * single field. Nothing is calculated from the counters here; previous readings, totals and rates
 * are kept just as the setters receive them.
 */
#include "CAInterface.h"

#include "ConfigurationKeys.h"
#include "DispatchQueue.h"

namespace {
const QString NoDescription = QStringLiteral("(no description)");
} // namespace

CAInterface::CAInterface(qint64 type) : interfaceType_(type) {}

// Fields are assigned directly rather than through the setters, which is fine while no one else
// holds the new row. Any type other than SnmpInterface is read as a local interface.
CAInterfaceRef CAInterface::initWithInterfaceAttributes(const QVariantMap &attributes, qint64 type)
{
    auto row = std::make_shared<CAInterface>(type);
    if (type == SnmpInterface) {
        // Keys must match exactly: the column names carry no row index, while the scalar ifNumber
        // keeps its ".0" instance.
        auto present = [&](const char *key) { return attributes.contains(QLatin1String(key)); };
        auto value = [&](const char *key) { return attributes.value(QLatin1String(key)); };
        // Values are assigned only when their key is present, so an absent one keeps the field's
        // initial state instead of turning into a converted zero.
        if (present("IF-MIB::ifNumber.0"))
            row->interfaceCount_ = value("IF-MIB::ifNumber.0").toLongLong();
        if (present("IF-MIB::ifIndex"))
            row->ifIndex_ = value("IF-MIB::ifIndex").toString();
        // The placeholder replaces a missing key only; a description that is present but empty
        // stays empty.
        row->ifDescr_ = present("IF-MIB::ifDescr") ? value("IF-MIB::ifDescr").toString() : NoDescription;
        if (present("IF-MIB::ifType"))
            row->ifType_ = value("IF-MIB::ifType");
        if (present("IF-MIB::ifMtu"))
            row->ifMtu_ = value("IF-MIB::ifMtu");
        if (present("IF-MIB::ifSpeed"))
            row->ifSpeed_ = value("IF-MIB::ifSpeed");
        if (present("IF-MIB::ifHighSpeed"))
            row->ifHighSpeed_ = value("IF-MIB::ifHighSpeed");
        if (present("IF-MIB::ifPhysAddress"))
            row->ifPhysAddress_ = value("IF-MIB::ifPhysAddress").toString();
        if (present("IF-MIB::ifAdminStatus"))
            row->ifAdminStatus_ = value("IF-MIB::ifAdminStatus");
        if (present("IF-MIB::ifOperStatus"))
            row->ifOperStatus_ = value("IF-MIB::ifOperStatus");
        if (present("IF-MIB::ifLastChange"))
            row->ifLastChange_ = value("IF-MIB::ifLastChange");
        // A present counter that cannot be converted is stored as 0, because toULongLong returns 0
        // on failure.
        if (present("IF-MIB::ifInOctets"))
            row->ifInOctets_ = value("IF-MIB::ifInOctets").toULongLong();
        if (present("IF-MIB::ifOutOctets"))
            row->ifOutOctets_ = value("IF-MIB::ifOutOctets").toULongLong();
    } else {
        row->ifDescr_ = attributes.contains(Keys::InterfaceAttributeBsdName) ? attributes.value(Keys::InterfaceAttributeBsdName).toString() : NoDescription;
        // Missing keys need no check here: value() then returns an invalid variant, which converts
        // to an empty string.
        row->ifFullName_ = attributes.value(Keys::InterfaceAttributeFullName).toString();
        row->ifPhysAddress_ = attributes.value(Keys::InterfaceAttributeAddress).toString();
        row->ifType_ = attributes.value(Keys::InterfaceAttributeType).toString();
        // The single active flag supplies both statuses, and a missing flag reads as "down". These
        // are texts, whereas an SNMP row keeps the variant it was given, so code that compares
        // statuses has to allow for both forms.
        const QString status = attributes.value(Keys::InterfaceAttributeActive).toBool() ? QStringLiteral("up") : QStringLiteral("down");
        row->ifAdminStatus_ = status;
        row->ifOperStatus_ = status;
    }

    // The graph's series belong to the main thread's world; the row is usable
    // before they exist.
    std::weak_ptr<CAInterface> weakRow = row;
    // The block holds only a weak reference, so a row dropped before it runs is freed normally and
    // the block does nothing. Until then miniGraph() may return null, and a series set earlier
    // would be replaced by the new one.
    DispatchQueue::mainAsync([weakRow] {
        if (CAInterfaceRef strong = weakRow.lock())
            strong->setMiniGraph(std::make_shared<MiniGraphSeries>());
    });
    return row;
}

// Returns the first row whose description equals the name exactly, case included, or null if there
// is none. Null entries are skipped. Rows without a description share the placeholder text, so
// searching for that finds just the first of them.
CAInterfaceRef CAInterface::locateExistingInterfaceName(const CAInterfaceList &rows, const QString &name)
{
    for (const CAInterfaceRef &row : rows) {
        if (row && row->ifDescr() == name)
            return row;
    }
    return nullptr;
}

qint64 CAInterface::interfaceType() const { return read(interfaceType_); }
std::optional<qint64> CAInterface::interfaceCount() const { return read(interfaceCount_); }
QString CAInterface::ifIndex() const { return read(ifIndex_); }
// Gives 0 when the index text is empty or not a number, so 0 can also mean that no index is known.
qint64 CAInterface::ifIndexValue() const { return ifIndex().toLongLong(); }
QString CAInterface::ifDescr() const { return read(ifDescr_); }
QString CAInterface::ifFullName() const { return read(ifFullName_); }
QVariant CAInterface::ifType() const { return read(ifType_); }
QVariant CAInterface::ifMtu() const { return read(ifMtu_); }
QVariant CAInterface::ifSpeed() const { return read(ifSpeed_); }
QVariant CAInterface::ifHighSpeed() const { return read(ifHighSpeed_); }
void CAInterface::setIfHighSpeed(const QVariant &value) { write(ifHighSpeed_, value); }
QString CAInterface::ifPhysAddress() const { return read(ifPhysAddress_); }
void CAInterface::setIfPhysAddress(const QString &value) { write(ifPhysAddress_, value); }
QVariant CAInterface::ifAdminStatus() const { return read(ifAdminStatus_); }
QVariant CAInterface::ifOperStatus() const { return read(ifOperStatus_); }
QVariant CAInterface::ifLastChange() const { return read(ifLastChange_); }
QString CAInterface::ipAddress() const { return read(ipAddress_); }
void CAInterface::setIpAddress(const QString &value) { write(ipAddress_, value); }

QObject *CAInterface::viewController() const
{
    // The lock covers fetching the pointer, not the use of the object afterwards; the caller must
    // make sure the controller outlives that use.
    QMutexLocker locker(&mutex);
    return viewController_.data();
}

void CAInterface::setViewController(QObject *controller)
{
    QMutexLocker locker(&mutex);
    viewController_ = controller;
}

// The previous time and octet counts are separate fields with separate calls. A thread reading
// while another updates them can see a new time beside old counts, so a sample's update and its
// readers need their own coordination. An empty optional means no earlier value, which differs
// from a counter that stood at 0.
std::optional<quint64> CAInterface::previousAbsTime() const { return read(previousAbsTime_); }
void CAInterface::setPreviousAbsTime(std::optional<quint64> value) { write(previousAbsTime_, value); }
std::optional<quint64> CAInterface::previousInOctets() const { return read(previousInOctets_); }
void CAInterface::setPreviousInOctets(std::optional<quint64> value) { write(previousInOctets_, value); }
std::optional<quint64> CAInterface::previousOutOctets() const { return read(previousOutOctets_); }
void CAInterface::setPreviousOutOctets(std::optional<quint64> value) { write(previousOutOctets_, value); }
std::optional<quint64> CAInterface::totalBytesIn() const { return read(totalBytesIn_); }
void CAInterface::setTotalBytesIn(std::optional<quint64> value) { write(totalBytesIn_, value); }
std::optional<quint64> CAInterface::totalBytesOut() const { return read(totalBytesOut_); }
void CAInterface::setTotalBytesOut(std::optional<quint64> value) { write(totalBytesOut_, value); }
std::optional<quint64> CAInterface::ifInOctets() const { return read(ifInOctets_); }
void CAInterface::setIfInOctets(std::optional<quint64> value) { write(ifInOctets_, value); }
std::optional<quint64> CAInterface::ifOutOctets() const { return read(ifOutOctets_); }
void CAInterface::setIfOutOctets(std::optional<quint64> value) { write(ifOutOctets_, value); }
std::optional<double> CAInterface::inBytesSec() const { return read(inBytesSec_); }
void CAInterface::setInBytesSec(std::optional<double> value) { write(inBytesSec_, value); }
std::optional<double> CAInterface::outBytesSec() const { return read(outBytesSec_); }
void CAInterface::setOutBytesSec(std::optional<double> value) { write(outBytesSec_, value); }
QString CAInterface::hcCounters() const { return read(hcCounters_); }
void CAInterface::setHcCounters(const QString &value) { write(hcCounters_, value); }
std::optional<qint64> CAInterface::snmpVersion() const { return read(snmpVersion_); }
void CAInterface::setSnmpVersion(std::optional<qint64> value) { write(snmpVersion_, value); }
// The caller receives a share in the series, which therefore stays alive for it even if
// setMiniGraph replaces the row's own.
std::shared_ptr<MiniGraphSeries> CAInterface::miniGraph() const { return read(miniGraph_); }
void CAInterface::setMiniGraph(std::shared_ptr<MiniGraphSeries> graph) { write(miniGraph_, graph); }

std::optional<double> CAInterface::interfaceScore() const { return read(interfaceScore_); }
void CAInterface::setInterfaceScore(std::optional<double> value) { write(interfaceScore_, value); }
// An empty optional and an empty text are distinct states here, so callers should test for the
// value before looking at the text.
std::optional<QString> CAInterface::internetFacingIpAddress() const { return read(internetFacingIpAddress_); }
void CAInterface::setInternetFacingIpAddress(const std::optional<QString> &value) { write(internetFacingIpAddress_, value); }
bool CAInterface::isSelected() const { return read(isSelected_); }
void CAInterface::setIsSelected(bool selected) { write(isSelected_, selected); }
