#pragma once

#include <QList>
#include <QModelIndex>
#include <Qt>
#include <QString>
#include <optional>

class QMimeData;

// Reordering of the preferences' lists by dragging rows: the dragged rows
// travel as one item of the type "NSMutableDictionary" holding the row
// numbers; only the first row moves. A drop goes between rows (row r means
// "before the entry now at r"; the row count means "after the last").
class ReorderDrag
{
public:
    ReorderDrag() = delete;

    static const QString &mimeType();
    // A new drag item for the rows (the caller owns it).
    static QMimeData *encode(const QList<int> &rows);
    // The drag item for the rows of the indexes (each row once).
    static QMimeData *encode(const QModelIndexList &indexes);
    // Whether a drop of data may go there: between rows (no parent item) and of the list type.
    static bool acceptsDrop(const QMimeData *data, Qt::DropAction action, const QModelIndex &parent);
    // The first dragged row, or nullopt when the data is not a row list.
    static std::optional<int> firstRow(const QMimeData *data);

    // Where the entry at from ends after a drop before row dropRow of a list
    // of count entries; nullopt when from is not an entry or dropRow is
    // outside 0...count.
    static std::optional<int> finalIndex(int from, int dropRow, int count);

    // Moves one entry of list (insert at dropRow, then remove the old place);
    // answers its final index, or nullopt (nothing moved).
    template <typename List>
    static std::optional<int> move(List &list, int from, int dropRow)
    {
        const std::optional<int> to = finalIndex(from, dropRow, int(list.size()));
        if (!to)
            return std::nullopt;
        const auto entry = list.at(from);
        list.insert(dropRow, entry);
        list.removeAt(dropRow < from ? from + 1 : from);
        return to;
    }
};
