#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QVariantList>
#include <optional>

// A table of list records (usage triggers, connection-quality alerts): one
// row per record dictionary, one column per named converter of
// ValueTransformerRegistry, which turns the row's record into the cell's
// text or image name. With reordering on, rows can be dragged between rows
// (ReorderDrag). Records are matched by their identity key. Main thread.
class RecordTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Column {
        QString title;
        QString transformer;
        bool image = false;
    };
    enum Roles { RecordRole = Qt::UserRole + 1, ImageNameRole };

    RecordTableModel(QString identityKey, QList<Column> columns, bool reorderable, QObject *parent = nullptr);

    void setRecords(const QVariantList &records);
    const QVariantList &records() const { return records_; }
    QVariantMap recordAt(int row) const;
    int indexForIdentity(const QString &identity) const;

    // Puts the record in place of the one with the same identity, or
    // appends it; answers its row.
    int replaceOrAppend(const QVariantMap &record);
    bool removeAt(int row);
    std::optional<int> moveRow(int from, int dropRow);
    void refresh();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

Q_SIGNALS:
    void rowMovedByDrop(int finalRow);

private:
    QString identityKey_;
    QList<Column> columns_;
    bool reorderable_;
    QVariantList records_;
};
