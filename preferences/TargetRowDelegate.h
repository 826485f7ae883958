#pragma once

#include "PrefsTargetTableCell.h"

#include <QStyledItemDelegate>
#include <functional>

struct TargetRowContent;

// Draws each row of the target list through one PrefsTargetTableCell,
// filled for the row by the given function.
class TargetRowDelegate : public QStyledItemDelegate
{
public:
    using Filler = std::function<void(PrefsTargetTableCell &cell, int row)>;
    TargetRowDelegate(Filler filler, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    Filler filler_;
    mutable PrefsTargetTableCell cell_;
};
