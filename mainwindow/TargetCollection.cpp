/*
 * Keeps a grid of tiles in step with a list of targets and turns drags into calls on the
 * controller. setContent rebuilds tiles_, content_ and identities_ as parallel lists, where one
 * index means the same item, and relayout then derives frames_ from the tiles. The widget passes
 * resizes and drag events to the collection, which works out positions, while the controller
 * supplies the drag data and decides on drops. Collection and widget refer to each other through
 * QPointer, because either may be destroyed first.
 */
#include "TargetCollection.h"

#include "KTCollectionViewController.h"
#include "KTCollectionViewItem.h"
#include "MainWindowServices.h"
#include "TargetTile.h"
#include "TileDragData.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QWidget>
#include <algorithm>

// The collection's widget: places the tiles and takes the drops.
class CollectionWidget : public QWidget
{
public:
    explicit CollectionWidget(TargetCollection *collection) : collection_(collection) { setAcceptDrops(true); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (collection_)
            collection_->relayout();
    }
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (TileDragData::hasTileTypes(event->mimeData())) {
            event->setDropAction(Qt::MoveAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        if (!collection_ || !TileDragData::hasTileTypes(event->mimeData())) {
            event->ignore();
            return;
        }
        // Always a move; a drop onto a tile becomes a drop before it.
        event->setDropAction(Qt::MoveAction);
        event->accept();
        collection_->setDropIndicator(collection_->dropIndexAt(event->position().toPoint()));
    }
    void dragLeaveEvent(QDragLeaveEvent *event) override
    {
        QWidget::dragLeaveEvent(event);
        if (collection_)
            collection_->setDropIndicator(-1);
    }
    void dropEvent(QDropEvent *event) override
    {
        if (!collection_)
            return;
        // A drop ends the hover without a dragLeaveEvent, so the bar is cleared here whether or
        // not the drop is accepted.
        collection_->setDropIndicator(-1);
        KTCollectionViewController *controller = collection_->controller_;
        // The same calculation as in dragMoveEvent, so the tile goes where the bar was shown.
        const qint64 index = collection_->dropIndexAt(event->position().toPoint());
        if (controller && controller->acceptDrop(collection_, event->mimeData(), index, event->source())) {
            event->setDropAction(Qt::MoveAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
    void paintEvent(QPaintEvent *event) override
    {
        QWidget::paintEvent(event);
        if (!collection_ || collection_->dropIndicator_ < 0)
            return;
        // A bar where the tile would go.
        QPainter painter(this);
        // The bar is upright between columns and flat in a single column. An index equal to the
        // count draws it after the last tile; with no tiles it stays an empty rectangle and
        // nothing is painted.
        const qint64 i = collection_->dropIndicator_;
        QRect bar;
        if (i < collection_->frames_.size()) {
            const QRect f = collection_->frames_.at(i);
            bar = collection_->columns_ > 1 ? QRect(f.left() - 1, f.top(), 3, f.height()) : QRect(f.left(), f.top() - 1, f.width(), 3);
        } else if (!collection_->frames_.isEmpty()) {
            const QRect f = collection_->frames_.last();
            bar = collection_->columns_ > 1 ? QRect(f.right() - 1, f.top(), 3, f.height()) : QRect(f.left(), f.bottom() - 1, f.width(), 3);
        }
        painter.fillRect(bar, palette().highlight());
    }

private:
    QPointer<TargetCollection> collection_;
};

TargetCollection::TargetCollection(bool detailed, QObject *parent) : TargetCollectionLink(parent), detailed_(detailed)
{
    widget_ = new CollectionWidget(this);
    widget_->setObjectName(detailed ? QStringLiteral("detailedCollectionView")
                                    : QStringLiteral("summaryCollectionView"));
}

TargetCollection::~TargetCollection()
{
    // The widget may already be parented into a window; it goes with its window then.
    if (widget_ && !widget_->parent())
        delete widget_.data();
}

QWidget *TargetCollection::widget() const { return widget_.data(); }

void TargetCollection::setController(KTCollectionViewController *controller)
{
    // Tiles made later get the controller in setContent. Tiles that are not KTCollectionViewItem,
    // such as PlainTargetTile, have no use for it and are skipped.
    controller_ = controller;
    for (const QPointer<TargetTile> &tile : std::as_const(tiles_))
        if (auto *item = qobject_cast<KTCollectionViewItem *>(tile.data()))
            item->setCollectionViewController(controller);
}

// Reuses tiles by target identity. Going from A, B, C to C, A takes the old tiles of C and A out
// of tiles_, which leaves B's tile there for the clean-up loop.
void TargetCollection::setContent(const MonitoredTarget::TargetList &targets)
{
    QList<QPointer<TargetTile>> kept;
    QList<std::weak_ptr<MonitoredTarget>> content;
    QList<const MonitoredTarget *> identities;
    for (const std::shared_ptr<MonitoredTarget> &target : targets) {
        if (!target)
            continue;
        TargetTile *tile = nullptr;
        for (qsizetype i = 0; i < tiles_.size(); ++i) {
            // The address alone does not prove identity, since a new target can be allocated where
            // a dead one was. The old weak pointer must therefore still be live.
            if (identities_.value(i) == target.get() && tiles_.at(i) && !content_.at(i).expired()) {
                tile = tiles_.at(i);
                // Emptying the slot keeps the clean-up loop from deleting a reused tile, and a
                // second entry for the same target from claiming it.
                tiles_[i] = nullptr;
                break;
            }
        }
        if (!tile) {
            // The tile belongs to its own widget, which becomes a child of the collection's widget
            // below, so the unique_ptr has to let go.
            tile = MainWindowServices::makeTile(target, detailed_).release();
            if (auto *item = qobject_cast<KTCollectionViewItem *>(tile)) {
                item->setCollectionViewController(controller_);
                // Connected just once, when the tile is made; repeating this for a kept tile would
                // start two drags for one request.
                QObject::connect(item, &KTCollectionViewItem::dragRequested, this,
                                 [this](KTCollectionViewItem *dragged) { startDrag(dragged); });
            }
        }
        if (tile && tile->widget()) {
            // Qt hides a widget when its parent changes, so show must follow.
            tile->widget()->setParent(widget_);
            tile->widget()->show();
        }
        // A null tile is added as well, to keep the three lists at the same positions.
        kept.append(tile);
        content.append(target);
        identities.append(target.get());
    }
    for (const QPointer<TargetTile> &stale : std::as_const(tiles_)) {
        if (stale && stale->widget()) {
            // Hidden at once, because deleteLater destroys the widget, and the tile with it, only
            // after control returns to the event loop.
            stale->widget()->hide();
            stale->widget()->deleteLater();
        }
    }
    tiles_ = kept;
    content_ = content;
    identities_ = identities;
    relayout();
}

// Skips targets that are gone, so positions can differ from targetAt: if the middle one of three
// has gone, this returns two, yet the last is still at index 2 there.
MonitoredTarget::TargetList TargetCollection::targets() const
{
    MonitoredTarget::TargetList list;
    for (const std::weak_ptr<MonitoredTarget> &weak : content_)
        if (std::shared_ptr<MonitoredTarget> target = weak.lock())
            list.append(std::move(target));
    return list;
}

std::shared_ptr<MonitoredTarget> TargetCollection::targetAt(qint64 index) const
{
    if (index < 0 || index >= content_.size())
        return nullptr;
    return content_.at(index).lock();
}

TargetTile *TargetCollection::tileAt(qint64 index) const
{
    if (index < 0 || index >= tiles_.size())
        return nullptr;
    return tiles_.at(index).data();
}

qint64 TargetCollection::indexOfTile(const TargetTile *tile) const
{
    for (qsizetype i = 0; i < tiles_.size(); ++i)
        if (tiles_.at(i) == tile)
            return i;
    return -1;
}

// ---------------------------------------------------------------- grid

void TargetCollection::setItemSizes(int minItemWidth, int maxItemWidth, int maxColumns)
{
    // relayout divides by the minimum width and the column count, so neither may be zero.
    minItemWidth_ = std::max(1, minItemWidth);
    maxItemWidth_ = std::max(0, maxItemWidth);
    maxColumns_ = std::max(1, maxColumns);
    relayout();
}

void TargetCollection::relayout()
{
    if (!widget_)
        return;
    const int width = std::max(1, widget_->width());
    // With width 1000, a minimum of 350 and up to 4 columns, 1000 / 350 gives 2 columns and slots
    // of 500. A maximum item width of 400 then leaves 100 free beside each tile.
    int columns = std::clamp(width / minItemWidth_, 1, maxColumns_);
    // No more columns than tiles, so a lone tile can use the full width.
    columns = int(std::min<qsizetype>(columns, std::max<qsizetype>(1, tiles_.size())));
    const int slot = width / columns;
    const int itemWidth = maxItemWidth_ > 0 ? std::min(maxItemWidth_, slot) : slot;
    columns_ = columns;
    frames_.clear();
    int y = 0;
    int rowHeight = 0;
    for (qsizetype i = 0; i < tiles_.size(); ++i) {
        const int column = int(i % columns);
        TargetTile *tile = tiles_.at(i);
        const int height = tile ? tile->itemHeight() : 0;
        if (column == 0) {
            // Steps past the previous row. Heights 150, 44, 44 in two columns put the third tile
            // at y 150, and the content height becomes 194.
            y += rowHeight;
            rowHeight = height; // a row is as tall as its first tile
        }
        const QRect frame(column * slot, y, itemWidth, height);
        frames_.append(frame);
        if (tile && tile->widget())
            tile->widget()->setGeometry(frame);
    }
    // If this resizes the widget, resizeEvent runs relayout again. The frames depend on the width
    // and not the height, so an unchanged width gives the same result.
    widget_->setMinimumHeight(y + rowHeight);
    widget_->update();
}

QRect TargetCollection::itemFrame(qint64 index) const
{
    return index >= 0 && index < frames_.size() ? frames_.at(index) : QRect();
}

int TargetCollection::contentHeight() const { return widget_ ? widget_->minimumHeight() : 0; }

qint64 TargetCollection::dropIndexAt(const QPoint &point) const
{
    for (qsizetype i = 0; i < frames_.size(); ++i) {
        const QRect f = frames_.at(i);
        const bool inRow = point.y() >= f.top() && point.y() <= f.bottom();
        if (columns_ > 1) {
            // Uses the whole slot, not just the tile, so the gap beside a narrower tile counts
            // too. With slots of 500, x 100 in the first cell gives 0, while x 300 or 450 gives 1.
            const int slot = widget_ ? widget_->width() / columns_ : f.width();
            const QRect cell(f.left(), f.top(), slot, f.height());
            if (inRow && point.x() >= cell.left() && point.x() <= cell.right())
                return point.x() < cell.center().x() ? i : i + 1;
        } else if (inRow) {
            return point.y() < f.center().y() ? i : i + 1;
        }
    }
    // Above the first tile: first place; anywhere else: the end.
    if (!frames_.isEmpty() && point.y() < frames_.first().top())
        return 0;
    return frames_.size();
}

// ---------------------------------------------------------------- dragging

void TargetCollection::startDrag(TargetTile *tile)
{
    const qint64 index = indexOfTile(tile);
    if (index < 0 || !controller_ || !widget_)
        return;
    QMimeData *data = controller_->writeItemsAtIndexes(this, {index});
    if (!data)
        return;
    // Making the widget the drag's source lets dropEvent hand it to the controller, and owns can
    // then recognise it. The drag takes over the mime data.
    auto *drag = new QDrag(widget_);
    drag->setMimeData(data);
    if (tile->widget()) {
        const QPixmap picture = tile->widget()->grab();
        drag->setPixmap(picture.scaledToWidth(std::min(picture.width(), 320), Qt::SmoothTransformation));
    }
    // Nothing touches the tile after this call, since the drop may have replaced the content in
    // the meantime.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

// Walks up the parents, so a tile's widget or a label inside it counts as well; null gives false.
bool TargetCollection::owns(const QObject *object) const
{
    for (const QObject *o = object; o; o = o->parent())
        if (o == widget_.data())
            return true;
    return false;
}

void TargetCollection::setDropIndicator(qint64 index)
{
    // Move events arrive in quick succession; repainting is needed only when the position changes.
    if (dropIndicator_ == index)
        return;
    dropIndicator_ = index;
    if (widget_)
        widget_->update();
}

bool TargetCollection::isWindowVisible() const
{
    return widget_ && widget_->window() && widget_->window()->isVisible();
}

// These addresses may outlive their targets, so use them for comparison and do not dereference
// them.
QList<const MonitoredTarget *> TargetCollection::content() const { return identities_; }

TargetTileLink *TargetCollection::itemAtIndex(qint64 index) const { return tileAt(index); }
