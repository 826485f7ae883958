/*
 * Holds the records as a list of variants and computes each cell on demand by passing the row's
 * record through the column's named converter, so no cell text is cached here. Edits go through
 * the begin/end calls or dataChanged, which keep attached views in step. A drop runs from
 * mimeData() through canDropMimeData() and dropMimeData() to moveRow(), which reorders the list,
 * and then rowMovedByDrop tells listeners the final row.
 */
#include "RecordTableModel.h"

#include "PreferenceImages.h"
#include "ReorderDrag.h"
#include "ValueTransformerRegistry.h"

#include <QMimeData>

RecordTableModel::RecordTableModel(QString identityKey, QList<Column> columns, bool reorderable, QObject *parent)
    : QAbstractTableModel(parent)
    , identityKey_(std::move(identityKey))
    , columns_(std::move(columns))
    , reorderable_(reorderable)
{
}

void RecordTableModel::setRecords(const QVariantList &records)
{
    beginResetModel();
    records_ = records;
    endResetModel();
}

QVariantMap RecordTableModel::recordAt(int row) const
{
    return row >= 0 && row < records_.size() ? records_.at(row).toMap() : QVariantMap();
}

// Answers the first match, or -1. A record without the identity key reads as the empty text, so an
// empty identity finds it.
int RecordTableModel::indexForIdentity(const QString &identity) const
{
    for (int i = 0; i < records_.size(); ++i)
        if (records_.at(i).toMap().value(identityKey_).toString() == identity)
            return i;
    return -1;
}

int RecordTableModel::replaceOrAppend(const QVariantMap &record)
{
    const int row = indexForIdentity(record.value(identityKey_).toString());
    if (row >= 0) {
        records_[row] = record;
        // The converters may read any field of the record, so the whole row is announced as
        // changed.
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
        return row;
    }
    const int end = int(records_.size());
    beginInsertRows(QModelIndex(), end, end);
    records_.append(record);
    endInsertRows();
    return end;
}

bool RecordTableModel::removeAt(int row)
{
    if (row < 0 || row >= records_.size())
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    records_.removeAt(row);
    endRemoveRows();
    return true;
}

std::optional<int> RecordTableModel::moveRow(int from, int dropRow)
{
    // Asked before the reset, so that a refused move leaves the views and their selection
    // untouched.
    if (!ReorderDrag::finalIndex(from, dropRow, int(records_.size())))
        return std::nullopt;
    // A reset discards the views' selection and persistent indexes, so a caller needs the returned
    // row to find the record again.
    beginResetModel();
    const std::optional<int> to = ReorderDrag::move(records_, from, dropRow);
    endResetModel();
    return to;
}

void RecordTableModel::refresh()
{
    // An empty table has no valid corner indexes to announce.
    if (!records_.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int RecordTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(records_.size()); }

int RecordTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(columns_.size()); }

QVariant RecordTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= records_.size() || index.column() >= columns_.size())
        return QVariant();
    const Column &column = columns_.at(index.column());
    // Answered before the conversion, so the raw record is available from any column.
    if (role == RecordRole)
        return records_.at(index.row());
    const QVariant value = ValueTransformerRegistry::transform(column.transformer, records_.at(index.row()));
    if (column.image) {
        if (role == ImageNameRole)
            return value;
        // A result that is not a string, or is empty, draws no icon.
        if (role == Qt::DecorationRole && value.typeId() == QMetaType::QString && !value.toString().isEmpty())
            return PreferenceImages::icon(value.toString());
        return QVariant();
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return value;
    return QVariant();
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns_.size())
        return columns_.at(section).title;
    return QVariant();
}

Qt::ItemFlags RecordTableModel::flags(const QModelIndex &index) const
{
    // Only the invalid index, meaning the space outside the rows, accepts drops. Rows lack the
    // drop flag, so a dragged row lands between rows and not on one.
    if (!index.isValid())
        return reorderable_ ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (reorderable_)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList RecordTableModel::mimeTypes() const { return {ReorderDrag::mimeType()}; }

QMimeData *RecordTableModel::mimeData(const QModelIndexList &indexes) const
{
    return ReorderDrag::encode(indexes);
}

bool RecordTableModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                       const QModelIndex &parent) const
{
    return reorderable_ && ReorderDrag::acceptsDrop(data, action, parent);
}

bool RecordTableModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                    const QModelIndex &parent)
{
    // Checked again because this method can be called without a preceding canDropMimeData().
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const std::optional<int> from = ReorderDrag::firstRow(data);
    // Qt passes row -1 for a drop that is not between rows; it counts as the end, so with 3
    // records it becomes drop row 3.
    const std::optional<int> to = from ? moveRow(*from, row < 0 ? rowCount() : row) : std::nullopt;
    if (to)
        Q_EMIT rowMovedByDrop(*to);
    // False even after a successful move: the record has already been moved here, and true would
    // let the view complete a MoveAction by removing the dragged rows.
    return false;
}
