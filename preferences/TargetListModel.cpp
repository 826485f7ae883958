/*
 * Keeps the target records in memory as the rows of a Qt list model and derives their texts and
 * images on demand. Views read through data(), which builds a TargetRowContent from the record and
 * the running target that lookup_ finds for its uuid. Edits go through methods that pair the
 * change in records_ with the matching model signals. Drags leave as row numbers, come back
 * through dropMimeData and end in moveRow. Changes stay in memory until store() runs.
 */
#include "TargetListModel.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "KTMetadataController.h"
#include "NetworkInfo.h"
#include "PreferenceTransformers.h"
#include "ReorderDrag.h"

#include <QMimeData>
#include <QUuid>

TargetListModel::TargetListModel(QObject *parent)
    : QAbstractListModel(parent)
    , lookup_([](const QString &uuid) { return MonitoredTarget::getMonitoredTargetForUuid(uuid); })
{
}

// Answers null for a null record, an empty uuid or an unset lookup function, so lookup_ is called
// with a real identifier or not at all.
std::shared_ptr<MonitoredTarget> TargetListModel::targetFor(const ConfigurationTargetRef &record) const
{
    const QString uuid = record ? record->stringValue(Keys::TargetUuid) : QString();
    return uuid.isEmpty() || !lookup_ ? nullptr : lookup_(uuid);
}

void TargetListModel::reloadFromStore()
{
    // A reset, since all the record handles are exchanged at once. Views lose their selection and
    // persistent indexes here.
    beginResetModel();
    records_ = Configuration::getConfigurationTargets(0);
    endResetModel();
}

void TargetListModel::store() const
{
    QVariantList list;
    for (const ConfigurationTargetRef &record : records_)
        list << record->toMap();
    Configuration::set(Keys::ConfigurationTargets, list);
}

ConfigurationTargetRef TargetListModel::recordAt(int row) const
{
    // The range check lets callers pass on the -1 of indexForUuid or the row of an invalid index
    // and get null back.
    return row >= 0 && row < records_.size() ? records_.at(row) : nullptr;
}

int TargetListModel::indexForUuid(const QString &uuid) const
{
    // With duplicate uuids the first row wins.
    for (int i = 0; i < records_.size(); ++i)
        if (records_.at(i)->stringValue(Keys::TargetUuid) == uuid)
            return i;
    return -1;
}

ConfigurationTargetRef TargetListModel::recordForUuid(const QString &uuid) const { return recordAt(indexForUuid(uuid)); }

int TargetListModel::append(const ConfigurationTargetRef &record)
{
    const int row = int(records_.size());
    beginInsertRows(QModelIndex(), row, row);
    records_.append(record);
    endInsertRows();
    return row;
}

int TargetListModel::replaceOrAppend(const ConfigurationTargetRef &record)
{
    const int row = indexForUuid(record->stringValue(Keys::TargetUuid));
    if (row < 0)
        return append(record);
    // Swaps the handle and leaves the old record as it was, so code still holding the earlier
    // handle no longer sees what the list shows.
    records_[row] = record;
    Q_EMIT dataChanged(index(row), index(row));
    return row;
}

ConfigurationTargetRef TargetListModel::duplicateOf(int row) const
{
    const ConfigurationTargetRef source = recordAt(row);
    if (!source)
        return nullptr;
    ConfigurationTargetRef copy = source->copy();
    // The copy needs its own uuid: with the source's, replaceOrAppend would find the source row
    // and overwrite it instead of appending.
    copy->setValue(Keys::TargetUuid, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QString name = copy->stringValue(Keys::TargetDescription);
    if (!name.isEmpty())
        copy->setValue(Keys::TargetDescription, QStringLiteral("Copy of %1").arg(name));
    return copy;
}

void TargetListModel::removeAt(int row, KTMetadataController *metadata,
                               const std::function<void(const std::shared_ptr<MonitoredTarget> &)> &closeHistory)
{
    const ConfigurationTargetRef record = recordAt(row);
    if (!record)
        return;
    // Runs while the record is still listed, and is skipped when the record has no running target.
    if (closeHistory)
        if (const std::shared_ptr<MonitoredTarget> target = targetFor(record))
            closeHistory(target);
    beginRemoveRows(QModelIndex(), row, row);
    records_.removeAt(row);
    endRemoveRows();
    // The metadata store drops every entry whose target is no longer listed.
    if (metadata) {
        // Must follow the removal, because the cleanup judges by the records_ passed here; write()
        // then comes after the cleanup.
        metadata->cleanupWithConfigurationTargets(records_);
        metadata->write();
    }
}

std::optional<bool> TargetListModel::toggleEnabled(int row)
{
    const ConfigurationTargetRef record = recordAt(row);
    if (!record)
        return std::nullopt;
    // The flag is flipped in the record itself, not in a copy, so other holders of this handle see
    // the new value too.
    const bool enabled = !ConfigurationTarget::numberFlag(record->value(Keys::TargetEnabled));
    record->setValue(Keys::TargetEnabled, enabled);
    Q_EMIT dataChanged(index(row), index(row));
    return enabled;
}

std::optional<int> TargetListModel::moveRow(int from, int dropRow)
{
    // Checked before the reset so that a refused move leaves the views and their selection alone.
    if (!ReorderDrag::finalIndex(from, dropRow, count()))
        return std::nullopt;
    // While ReorderDrag::move works, the list holds the entry twice; the reset keeps views from
    // seeing that state. Selections do not survive it, so callers use the returned row to select
    // the entry again.
    beginResetModel();
    const std::optional<int> to = ReorderDrag::move(records_, from, dropRow);
    endResetModel();
    return to;
}

void TargetListModel::refreshRows()
{
    // In an empty list index(0) and index(-1) would both be invalid, so nothing is announced.
    if (!records_.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(records_.size()) - 1));
}

// Works without a running target, which gives the grey lamp, and without a record, which leaves
// all four texts empty.
TargetRowContent TargetListModel::rowContent(const ConfigurationTargetRef &record, const MonitoredTarget *target)
{
    TargetRowContent c;
    if (!record)
        return c;
    const QString type = record->stringValue(Keys::TargetType);
    const QString uuid = record->stringValue(Keys::TargetUuid);
    const bool bandwidth = type == QLatin1String("upnp") || type == QLatin1String("snmp") || type == QLatin1String("local");
    // The globe marks the target chosen as internet gateway. Two empty identifiers would compare
    // equal, so the isEmpty() test keeps a record without a uuid from getting it.
    if (bandwidth)
        c.typeImage = uuid == Configuration::getString(Keys::InternetGatewayTargetUuid) && !uuid.isEmpty()
                          ? QStringLiteral("globe")
                          : QStringLiteral("arrow.up.and.down.circle");
    else
        c.typeImage = QStringLiteral("arrow.left.and.right.circle");

    switch (target ? MonitoredTarget::statusLamp(target->status()) : MonitoredTarget::StatusLamp::Grey) {
    case MonitoredTarget::StatusLamp::Green:
        c.statusImage = QStringLiteral("icon_green_bullet");
        break;
    case MonitoredTarget::StatusLamp::Yellow:
        c.statusImage = QStringLiteral("icon_yellow_bullet");
        break;
    case MonitoredTarget::StatusLamp::Red:
        c.statusImage = QStringLiteral("icon_red_bullet");
        break;
    default:
        c.statusImage = QStringLiteral("icon_grey_bullet");
    }

    const QString description = record->stringValue(Keys::TargetDescription);
    const auto text = [&](const QString &key) { return record->stringValue(key); };
    if (type == QLatin1String("upnp")) {
        // For this type the presence of the key decides, not its text: a description stored as an
        // empty string shows as an empty name. The types below test for empty text instead.
        c.name = record->contains(Keys::TargetDescription) ? description : QStringLiteral("(no description)");
        // Both keys present give "name - location"; without the location the name stands alone,
        // and without the name the location is not shown either.
        if (!record->contains(Keys::UpnpDeviceFriendlyName))
            c.details = QStringLiteral("(no device friendly name)");
        else if (!record->contains(Keys::UpnpDeviceXmlLocation))
            c.details = text(Keys::UpnpDeviceFriendlyName);
        else
            c.details = QStringLiteral("%1 - %2").arg(text(Keys::UpnpDeviceFriendlyName), text(Keys::UpnpDeviceXmlLocation));
    } else if (type == QLatin1String("snmp") || type == QLatin1String("local") ||
               type == QLatin1String("connectionquality")) {
        c.name = description.isEmpty() ? QStringLiteral("(no description)") : description;
        if (type == QLatin1String("snmp")) {
            const QString host = text(Keys::SnmpHostname);
            const QString interface = text(Keys::InterfaceName);
            // Host "sw1" with interface "eth0" gives "sw1 [eth0]", and without an interface just
            // "sw1". A missing host hides the interface as well.
            c.details = host.isEmpty()        ? QStringLiteral("(no hostname set)")
                        : interface.isEmpty() ? host
                                              : QStringLiteral("%1 [%2]").arg(host, interface);
        } else if (type == QLatin1String("local")) {
            // Automatic mode wins over a stored interface name. The active interface is asked for
            // on every call, but views repaint a change of it only after a dataChanged such as the
            // one from refreshRows().
            if (record->boolValue(Keys::LocalInterfaceAuto))
                c.details = QStringLiteral("Auto: %1 (%2)")
                                .arg(NetworkInfo::getActiveNetworkInterfaceFriendlyName(),
                                     NetworkInfo::getActiveNetworkInterfaceBsdName());
            else if (text(Keys::LocalInterfaceName).isEmpty())
                c.details = QStringLiteral("(local interface not set)");
            else
                c.details = text(Keys::LocalInterfaceName);
        } else {
            c.details = PreferenceTransformers::connectionQualityDescriptionForUuid(uuid);
        }
    } else {
        // Reached for an absent or unknown type.
        c.name = QStringLiteral("...");
        c.details = QStringLiteral("...");
    }
    return c;
}

TargetRowContent TargetListModel::rowContent(int row) const
{
    const ConfigurationTargetRef record = recordAt(row);
    // The shared pointer keeps the target alive while the static overload works with the raw one.
    // A row out of range passes a null record on and yields empty content.
    const std::shared_ptr<MonitoredTarget> target = targetFor(record);
    return rowContent(record, target.get());
}

// A flat list must report no children under a valid index.
int TargetListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(records_.size()); }

QVariant TargetListModel::data(const QModelIndex &index, int role) const
{
    const ConfigurationTargetRef record = recordAt(index.row());
    if (!record)
        return QVariant();
    // The text and image roles build the whole row content for one value, including the target
    // lookup, so a row asked for four roles is worked out four times.
    switch (role) {
    case RecordRole:
        return record->toMap();
    case UuidRole:
        return record->stringValue(Keys::TargetUuid);
    case Qt::DisplayRole:
        return rowContent(index.row()).name;
    case DetailsRole:
        return rowContent(index.row()).details;
    case TypeImageRole:
        return rowContent(index.row()).typeImage;
    case StatusImageRole:
        return rowContent(index.row()).statusImage;
    case Qt::ToolTipRole: {
        const TargetRowContent c = rowContent(index.row());
        return QStringLiteral("%1\n%2").arg(c.name, c.details);
    }
    default:
        return QVariant();
    }
}

Qt::ItemFlags TargetListModel::flags(const QModelIndex &index) const
{
    // The area around the rows takes drops and the rows themselves do not, which makes views offer
    // the gaps between rows. This matches acceptsDrop, which refuses a valid parent.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList TargetListModel::mimeTypes() const { return {ReorderDrag::mimeType()}; }

QMimeData *TargetListModel::mimeData(const QModelIndexList &indexes) const
{
    return ReorderDrag::encode(indexes);
}

bool TargetListModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                      const QModelIndex &parent) const
{
    return ReorderDrag::acceptsDrop(data, action, parent);
}

bool TargetListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                   const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // Qt passes row -1 for a drop on the empty area, taken here as the end: with 4 rows the drop
    // row is 4, and an entry from row 1 ends at 3.
    const int dropRow = row < 0 ? count() : row;
    const std::optional<int> from = ReorderDrag::firstRow(data);
    if (!from)
        return false;
    // The source row comes out of the drag data unchecked; moveRow refuses it when it lies outside
    // the list.
    const std::optional<int> to = moveRow(*from, dropRow);
    if (!to)
        return false;
    // Sent after the model reset has ended, so a receiver can select the row at once.
    Q_EMIT rowMovedByDrop(*to);
    // The move is done here; the view must not remove the source rows itself.
    return false;
}
