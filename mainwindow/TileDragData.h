#pragma once

#include <QList>
#include <QString>
#include <optional>

class QMimeData;

// What a dragged tile carries: the positions of the dragged tiles in their
// collection and which collection the drag started in (0 detailed, 1
// summary), under the two tile types. Reading checks everything, since any
// application can offer data of these types.
class TileDragData
{
public:
    TileDragData() = delete;

    static inline const QString IndexType = QStringLiteral("KTCollectionViewDragDropIndex");
    static inline const QString SourceType = QStringLiteral("KTCollectionViewDragDropSource");

    struct Contents {
        QList<qint64> indexes;
        qint64 source = -1;
    };

    static QMimeData *write(const QList<qint64> &indexes, qint64 source);
    // Both types present, both readable to their end, a source of 0 or 1 and
    // a non-empty set of non-negative positions; nothing otherwise.
    static std::optional<Contents> read(const QMimeData *data);
    static bool hasTileTypes(const QMimeData *data);

    // Where a tile dragged from position d lands for a drop before
    // position p of a collection of count tiles (the dragged one counted):
    // p is held to the count, then one less when d lies before it, so the
    // last place can be reached.
    static qint64 destinationIndex(qint64 d, qint64 p, qint64 count);

    // The encodings of the two types (a versioned data stream).
    static QByteArray encodeIndexes(const QList<qint64> &indexes);
    static QByteArray encodeSource(qint64 source);
};
