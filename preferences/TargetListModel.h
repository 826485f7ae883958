#pragma once

#include "ConfigurationTarget.h"
#include "MonitoredTarget.h"

#include <QAbstractListModel>
#include <functional>
#include <memory>
#include <optional>

class KTMetadataController;

// What one row of the target list shows.
struct TargetRowContent {
    QString typeImage;   // "globe", "arrow.up.and.down.circle" or "arrow.left.and.right.circle"
    QString statusImage; // "icon_green_bullet", ...
    QString name;
    QString details;
};

// The preferences' target list: the stored target records ("ConfigurationTargets")
// in display and save order, with the operations of the Targets tab. Every
// operation changes the records held here; store() writes them back, after
// which the caller posts the reload. Rows can be reordered by dragging
// (ReorderDrag). Main thread.
class TargetListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles { RecordRole = Qt::UserRole + 1, UuidRole, DetailsRole, TypeImageRole, StatusImageRole };
    using TargetLookup = std::function<std::shared_ptr<MonitoredTarget>(const QString &uuid)>;

    explicit TargetListModel(QObject *parent = nullptr);

    // How rows find their running target (default: the application's targets).
    void setTargetLookup(TargetLookup lookup) { lookup_ = std::move(lookup); }
    std::shared_ptr<MonitoredTarget> targetFor(const ConfigurationTargetRef &record) const;

    // Reads the stored list again (the records become new handles).
    void reloadFromStore();
    // Writes every record, in list order, as "ConfigurationTargets".
    void store() const;

    const ConfigurationTargetList &records() const { return records_; }
    ConfigurationTargetRef recordAt(int row) const;
    int count() const { return int(records_.size()); }
    // Position of the record with that "TargetUuid", or -1.
    int indexForUuid(const QString &uuid) const;
    ConfigurationTargetRef recordForUuid(const QString &uuid) const;

    // ---- Operations ----
    // Appends a record; answers its row.
    int append(const ConfigurationTargetRef &record);
    // Puts an edited record in place of the record with the same
    // "TargetUuid", or appends it when none has it; answers its row.
    int replaceOrAppend(const ConfigurationTargetRef &record);
    // A copy of the record at row with a new "TargetUuid" and "Copy of <name>"
    // (an empty or absent name stays); in no list yet.
    ConfigurationTargetRef duplicateOf(int row) const;
    // Removes the record with its metadata; closes the target's history
    // window through closeHistory when given.
    void removeAt(int row, KTMetadataController *metadata,
                  const std::function<void(const std::shared_ptr<MonitoredTarget> &)> &closeHistory = {});
    // Flips "TargetEnabled" (absent reads off); answers the new value.
    std::optional<bool> toggleEnabled(int row);
    // Moves the record at from before row dropRow; answers its final row.
    std::optional<int> moveRow(int from, int dropRow);
    // Announces that the row's texts and images may have changed.
    void refreshRows();

    // The row's texts and images from the record and its running target.
    static TargetRowContent rowContent(const ConfigurationTargetRef &record, const MonitoredTarget *target);
    TargetRowContent rowContent(int row) const;

    // ---- QAbstractListModel ----
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

Q_SIGNALS:
    // A drop moved a record; finalRow is where it ended.
    void rowMovedByDrop(int finalRow);

private:
    ConfigurationTargetList records_;
    TargetLookup lookup_;
};
