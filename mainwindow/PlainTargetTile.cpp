/*
 * Builds a one-row tile from two labels and copies the target's description and error message into
 * them on refresh. The target is held weakly, so the tile does not keep it alive.
 */
#include "PlainTargetTile.h"

#include "MonitoredTarget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

PlainTargetTile::PlainTargetTile(const std::shared_ptr<MonitoredTarget> &target, bool detailed)
    : target_(target), detailed_(detailed)
{
    widget_ = new QWidget;
    widget_->setObjectName(detailed ? QStringLiteral("detailedTile") : QStringLiteral("summaryTile"));
    widget_->setFixedHeight(itemHeight());
    auto *layout = new QHBoxLayout(widget_);
    nameLabel_ = new QLabel(widget_);
    statusLabel_ = new QLabel(widget_);
    statusLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(nameLabel_, 1);
    layout->addWidget(statusLabel_);
    // Deleting the widget therefore deletes this object too, and no one else may own it.
    setParent(widget_); // the widget owns this link
    refresh();
}

PlainTargetTile::~PlainTargetTile() = default;

QWidget *PlainTargetTile::widget() const { return widget_.data(); }

int PlainTargetTile::itemHeight() const { return detailed_ ? DetailedHeight : SummaryHeight; }

std::shared_ptr<MonitoredTarget> PlainTargetTile::monitoredTarget() const { return target_.lock(); }

void PlainTargetTile::refresh()
{
    const std::shared_ptr<MonitoredTarget> target = target_.lock();
    // Once the target is gone, the labels keep the last text they were given.
    if (!target || !nameLabel_)
        return;
    nameLabel_->setText(target->description());
    const QString message = target->errorMessage();
    statusLabel_->setText(message.isNull() ? QString() : message);
}
