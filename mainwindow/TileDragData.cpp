/*
 * Packs tile positions and their source collection into two mime formats, and unpacks them again
 * with checks. Each format starts with the same magic number, and both go through prepared, so
 * writer and reader agree on the layout. read returns either complete contents or nothing.
 */
#include "TileDragData.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

namespace {
constexpr quint32 Magic = 0x4B544344; // "KTCD"
constexpr qint32 MaxIndexes = 10000;

QDataStream &prepared(QDataStream &stream)
{
    // A fixed stream version keeps the encoding the same whichever Qt 6 release writes or reads
    // it.
    stream.setVersion(QDataStream::Qt_6_0);
    return stream;
}
} // namespace

QByteArray TileDragData::encodeIndexes(const QList<qint64> &indexes)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    prepared(stream) << Magic << qint32(indexes.size());
    for (const qint64 index : indexes)
        stream << index;
    return bytes;
}

QByteArray TileDragData::encodeSource(qint64 source)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    prepared(stream) << Magic << source;
    return bytes;
}

// The caller owns the returned object until it hands it on, for example to a QDrag.
QMimeData *TileDragData::write(const QList<qint64> &indexes, qint64 source)
{
    auto *data = new QMimeData;
    data->setData(IndexType, encodeIndexes(indexes));
    data->setData(SourceType, encodeSource(source));
    return data;
}

bool TileDragData::hasTileTypes(const QMimeData *data)
{
    return data && data->hasFormat(IndexType) && data->hasFormat(SourceType);
}

std::optional<TileDragData::Contents> TileDragData::read(const QMimeData *data)
{
    if (!hasTileTypes(data))
        return std::nullopt;
    Contents contents;
    {
        const QByteArray bytes = data->data(SourceType);
        QDataStream stream(bytes);
        quint32 magic = 0;
        prepared(stream) >> magic >> contents.source;
        // atEnd also rejects data with extra bytes after the source.
        if (stream.status() != QDataStream::Ok || !stream.atEnd() || magic != Magic)
            return std::nullopt;
        if (contents.source != 0 && contents.source != 1)
            return std::nullopt;
    }
    {
        const QByteArray bytes = data->data(IndexType);
        QDataStream stream(bytes);
        quint32 magic = 0;
        qint32 count = 0;
        prepared(stream) >> magic >> count;
        // The count is bounded before the loop relies on it. A count of 3 followed by two
        // positions still fails, at the third read.
        if (stream.status() != QDataStream::Ok || magic != Magic || count <= 0 || count > MaxIndexes)
            return std::nullopt;
        for (qint32 i = 0; i < count; ++i) {
            qint64 index = -1;
            stream >> index;
            if (stream.status() != QDataStream::Ok || index < 0)
                return std::nullopt;
            contents.indexes.append(index);
        }
        if (!stream.atEnd())
            return std::nullopt;
    }
    return contents;
}

// With 3 tiles, moving 0 to the end (p 3) gives 2, because removing the tile shifts the others
// down. For d 1, both p 1 and p 2 give 1, so the tile stays put.
qint64 TileDragData::destinationIndex(qint64 d, qint64 p, qint64 count)
{
    if (p > count)
        p = count;
    if (p < 0)
        p = 0;
    if (d < p)
        --p;
    return p;
}
