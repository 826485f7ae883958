/*
 * Packs dragged row numbers into a tagged byte stream, reads them back on the drop, and works out
 * where a moved entry lands. The index overload of encode drops duplicates and hands over to the
 * list overload, which sorts. firstRow then gives the source row that finalIndex needs beside the
 * drop row.
 */
#include "ReorderDrag.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

namespace {
constexpr quint32 Magic = 0x43565252; // rows of one list
}

const QString &ReorderDrag::mimeType()
{
    static const QString type = QStringLiteral("NSMutableDictionary");
    return type;
}

QMimeData *ReorderDrag::encode(const QList<int> &rows)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    QList<qint32> sorted;
    for (int r : rows)
        sorted << qint32(r);
    // Sorting makes the topmost row the one that moves, whatever the selection order: rows 5 and 2
    // travel as 2, 5.
    std::sort(sorted.begin(), sorted.end());
    out << Magic << sorted;
    auto *data = new QMimeData;
    data->setData(mimeType(), bytes);
    return data;
}

QMimeData *ReorderDrag::encode(const QModelIndexList &indexes)
{
    QList<int> rows;
    for (const QModelIndex &i : indexes)
        if (i.isValid() && !rows.contains(i.row()))
            rows << i.row();
    return encode(rows);
}

bool ReorderDrag::acceptsDrop(const QMimeData *data, Qt::DropAction action, const QModelIndex &parent)
{
    // A drop onto a row comes with that row as parent: refused.
    return !parent.isValid() && data && data->hasFormat(mimeType()) &&
           (action == Qt::MoveAction || action == Qt::CopyAction);
}

std::optional<int> ReorderDrag::firstRow(const QMimeData *data)
{
    if (!data || !data->hasFormat(mimeType()))
        return std::nullopt;
    QDataStream in(data->data(mimeType()));
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    QList<qint32> rows;
    in >> magic >> rows;
    if (in.status() != QDataStream::Ok || magic != Magic || rows.isEmpty())
        return std::nullopt;
    return int(rows.first());
}

std::optional<int> ReorderDrag::finalIndex(int from, int dropRow, int count)
{
    if (from < 0 || from >= count || dropRow < 0 || dropRow > count)
        return std::nullopt;
    // Taking the entry out pulls later rows up by one: from 1 with drop row 4 ends at 3, from 3
    // with drop row 1 ends at 1.
    return dropRow <= from ? dropRow : dropRow - 1;
}
