#include "TargetCollection.h"

#include "MainWindowServices.h"
#include "TargetTile.h"

#include <QVBoxLayout>
#include <QWidget>

TargetCollection::TargetCollection(bool detailed, QObject *parent) : TargetCollectionLink(parent), detailed_(detailed)
{
    widget_ = new QWidget;
    widget_->setObjectName(detailed ? QStringLiteral("detailedCollectionView")
                                    : QStringLiteral("summaryCollectionView"));
    layout_ = new QVBoxLayout(widget_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addStretch(1);
}

TargetCollection::~TargetCollection()
{
    // The widget may already be parented into a window; it goes with its window then.
    if (widget_ && !widget_->parent())
        delete widget_.data();
}

QWidget *TargetCollection::widget() const { return widget_.data(); }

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
            if (identities_.value(i) == target.get() && tiles_.at(i)) {
                tile = tiles_.at(i);
                tiles_[i] = nullptr;
                break;
            }
        }
        if (!tile)
            tile = MainWindowServices::makeTile(target, detailed_).release();
        kept.append(tile);
        content.append(target);
        identities.append(target.get());
    }
    for (const QPointer<TargetTile> &stale : tiles_)
        if (stale && stale->widget())
            stale->widget()->deleteLater();
    // Lay the tiles out in content order, before the trailing stretch.
    for (int i = 0; i < kept.size(); ++i)
        if (kept.at(i) && kept.at(i)->widget())
            layout_->insertWidget(i, kept.at(i)->widget());
    tiles_ = kept;
    content_ = content;
    identities_ = identities;
}

MonitoredTarget::TargetList TargetCollection::targets() const
{
    MonitoredTarget::TargetList list;
    for (const std::weak_ptr<MonitoredTarget> &weak : content_)
        if (std::shared_ptr<MonitoredTarget> target = weak.lock())
            list.append(std::move(target));
    return list;
}

TargetTile *TargetCollection::tileAt(qint64 index) const
{
    if (index < 0 || index >= tiles_.size())
        return nullptr;
    return tiles_.at(index).data();
}

bool TargetCollection::isWindowVisible() const
{
    return widget_ && widget_->window() && widget_->window()->isVisible();
}

QList<const MonitoredTarget *> TargetCollection::content() const { return identities_; }

TargetTileLink *TargetCollection::itemAtIndex(qint64 index) const { return tileAt(index); }
