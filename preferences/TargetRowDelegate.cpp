/*
 * Paints list rows by filling one reused, never shown cell widget and rendering it into the view's
 * painter. The style draws the row background first, then filler_ loads the row into cell_, which
 * is coloured, sized and drawn on top.
 */
#include "TargetRowDelegate.h"

#include <QApplication>
#include <QLayout>
#include <QPainter>

TargetRowDelegate::TargetRowDelegate(Filler filler, QObject *parent)
    : QStyledItemDelegate(parent)
    , filler_(std::move(filler))
{
    cell_.setAttribute(Qt::WA_DontShowOnScreen);
}

void TargetRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Text and icon are cleared so the style draws just the background and selection, not a second
    // text under the cell.
    background.text.clear();
    background.icon = QIcon();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
    if (filler_)
        filler_(cell_, index.row());
    const bool selected = option.state & QStyle::State_Selected;
    QPalette palette = option.palette;
    palette.setColor(QPalette::WindowText,
                     option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    cell_.setPalette(palette);
    for (QLabel *label : {cell_.labelTargetName(), cell_.labelTargetDetails()})
        if (label)
            label->setPalette(palette);
    cell_.resize(option.rect.size());
    // A widget that is never shown gets no automatic polish or layout pass, so both are forced
    // after the resize and before rendering.
    cell_.ensurePolished();
    if (cell_.layout())
        cell_.layout()->activate();
    painter->save();
    painter->translate(option.rect.topLeft());
    cell_.render(painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter->restore();
}

QSize TargetRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width() > 0 ? option.rect.width() : 240, PrefsTargetTableCell::RowHeight);
}
