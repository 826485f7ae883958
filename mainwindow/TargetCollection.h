#pragma once

#include "MonitoredTarget.h"
#include "TargetCollectionLink.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <memory>

class KTCollectionViewController;
class QMimeData;
class QWidget;
class TargetTile;

// One of the main window's two tile collections (detailed or summary): the
// tiles of its content in content order, laid out as a grid. Items are at
// least minItemWidth wide and at most maxItemWidth (0: no maximum); a row
// holds as many as fit, up to maxColumns; a row is as tall as its first
// tile. An item never grows wider than the collection, so a tile is never
// cut off at the side. It owns its widget; the widget owns the tiles.
// Tiles are dragged from their strip and dropped between other tiles; the
// main-window controller decides what a drop does.
class TargetCollection : public TargetCollectionLink
{
public:
    explicit TargetCollection(bool detailed, QObject *parent = nullptr);
    ~TargetCollection() override;

    QWidget *widget() const;
    bool isDetailed() const { return detailed_; }
    // The controller that hands out drag data and carries out drops; the tiles' delegate.
    void setController(KTCollectionViewController *controller);

    // Replaces the content; tiles of targets that stay are kept.
    void setContent(const MonitoredTarget::TargetList &targets);
    MonitoredTarget::TargetList targets() const;
    // The target at a position, or null (also for a target that is gone).
    std::shared_ptr<MonitoredTarget> targetAt(qint64 index) const;
    qsizetype count() const { return tiles_.size(); }
    TargetTile *tileAt(qint64 index) const;
    qint64 indexOfTile(const TargetTile *tile) const;

    // ---- Grid ----
    void setItemSizes(int minItemWidth, int maxItemWidth, int maxColumns);
    int minItemWidth() const { return minItemWidth_; }
    int maxItemWidth() const { return maxItemWidth_; }
    int maxColumns() const { return maxColumns_; }
    // Columns of the last layout, and where each tile went.
    int columns() const { return columns_; }
    QRect itemFrame(qint64 index) const;
    // The height the tiles need at the collection's width.
    int contentHeight() const;
    void relayout();
    // The position a drop at a point (collection coordinates) goes before:
    // a drop onto a tile counts as a drop before it, onto its latter half
    // before the next one; past the last tile, the count.
    qint64 dropIndexAt(const QPoint &point) const;

    // ---- Dragging ----
    // Starts a real drag of the tile (blocks until it ends, as drags do).
    void startDrag(TargetTile *tile);
    // Whether an object (a drag's source) belongs to this collection.
    bool owns(const QObject *object) const;
    // The drop indicator while a drag hovers: the position, or -1.
    qint64 dropIndicatorIndex() const { return dropIndicator_; }
    void setDropIndicator(qint64 index);

    bool isWindowVisible() const override;
    QList<const MonitoredTarget *> content() const override;
    TargetTileLink *itemAtIndex(qint64 index) const override;

private:
    friend class CollectionWidget;

    bool detailed_;
    QPointer<QWidget> widget_;
    QPointer<KTCollectionViewController> controller_;
    QList<std::weak_ptr<MonitoredTarget>> content_;
    QList<const MonitoredTarget *> identities_;
    QList<QPointer<TargetTile>> tiles_;
    int minItemWidth_ = 350;
    int maxItemWidth_ = 0;
    int maxColumns_ = 1;
    int columns_ = 1;
    QList<QRect> frames_;
    qint64 dropIndicator_ = -1;
};
