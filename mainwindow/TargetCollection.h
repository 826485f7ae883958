#pragma once

#include "MonitoredTarget.h"
#include "TargetCollectionLink.h"

#include <QList>
#include <QPointer>
#include <memory>

class QVBoxLayout;
class QWidget;
class TargetTile;

// One of the main window's two tile collections (detailed or summary): the
// tiles of its content, top to bottom, in content order. It owns its widget;
// the widget owns the tiles.
class TargetCollection : public TargetCollectionLink
{
public:
    explicit TargetCollection(bool detailed, QObject *parent = nullptr);
    ~TargetCollection() override;

    QWidget *widget() const;
    bool isDetailed() const { return detailed_; }

    // Replaces the content; tiles of targets that stay are kept.
    void setContent(const MonitoredTarget::TargetList &targets);
    MonitoredTarget::TargetList targets() const;
    qsizetype count() const { return tiles_.size(); }
    TargetTile *tileAt(qint64 index) const;

    bool isWindowVisible() const override;
    QList<const MonitoredTarget *> content() const override;
    TargetTileLink *itemAtIndex(qint64 index) const override;

private:
    bool detailed_;
    QPointer<QWidget> widget_;
    QVBoxLayout *layout_ = nullptr;
    QList<std::weak_ptr<MonitoredTarget>> content_;
    QList<const MonitoredTarget *> identities_;
    QList<QPointer<TargetTile>> tiles_;
};
