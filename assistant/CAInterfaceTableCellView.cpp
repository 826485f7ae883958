/*
 * Builds the cell widget of one interface row and keeps a list's cells in step with a changing set
 * of rows. The child widgets are made once in the constructor and bind() only refills them, so a
 * cell can serve a different row later. reloadList() relies on this: it adds or removes cells at
 * the end only, then binds them all again.
 */
#include "CAInterfaceTableCellView.h"

#include "AssistantCellParts.h"
#include "AssistantImages.h"
#include "AttributedTextLabel.h"
#include "BandwidthMiniGraph.h"
#include "CAInterfaceDisplay.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>

CAInterfaceTableCellView::CAInterfaceTableCellView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CASnmpInterfacesTableCellView"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(0);
    interfaceImage_ = new QLabel(this);
    interfaceImage_->setObjectName(QStringLiteral("imageInterface"));
    interfaceImage_->setFixedSize(24, 24);
    statusImage_ = new QLabel(this);
    statusImage_->setObjectName(QStringLiteral("imageStatus"));
    statusImage_->setFixedSize(12, 12);
    primary_ = new AttributedTextLabel(this);
    primary_->setObjectName(QStringLiteral("textPrimary"));
    secondary_ = AssistantCellParts::plainLabel(this, "textSecondary");
    miniGraph_ = AssistantCellParts::miniGraph(this);
    inRate_ = AssistantCellParts::rate(this, "textInboundRate");
    outRate_ = AssistantCellParts::rate(this, "textOutboundRate");
    grid->addWidget(interfaceImage_, 0, 0, 2, 1);
    grid->addWidget(statusImage_, 0, 1, Qt::AlignVCenter);
    grid->addWidget(primary_, 0, 2);
    grid->addWidget(secondary_, 1, 1, 1, 2);
    grid->addWidget(miniGraph_, 0, 3, 2, 1);
    grid->addWidget(inRate_, 0, 4);
    grid->addWidget(outRate_, 1, 4);
    // The title column takes the spare width, which keeps the graph and the rates at the right
    // edge.
    grid->setColumnStretch(2, 1);
}

void CAInterfaceTableCellView::bind(const CAInterfaceRef &row)
{
    // A null row is stored too, so objectValue() then gives null, while the widgets keep what they
    // last showed.
    row_ = row;
    if (!row)
        return;
    secondary_->setText(CAInterfaceDisplay::secondaryText(*row));
    inRate_->setAttributedText(CAInterfaceDisplay::inRate(*row));
    outRate_->setAttributedText(CAInterfaceDisplay::outRate(*row));
    const std::optional<QString> status = CAInterfaceDisplay::statusIcon(*row);
    AssistantImages::show(statusImage_, status, 12);
    AssistantImages::show(interfaceImage_, CAInterfaceDisplay::interfaceTypeIcon(*row), 24);
    // The tool tip is built here and not when it opens, so it shows the counters as of the last
    // bind().
    setToolTip(CAInterfaceDisplay::toolTipForSnmpInterface(*row));
}

void CAInterfaceTableCellView::reloadList(QListWidget *list, const CAInterfaceList &rows,
                                          const std::function<void(CAInterfaceTableCellView *, int)> &fill)
{
    // Adding and deleting items can move the current row, which would otherwise look like a user's
    // choice. The blocker lasts to the end, so it covers fill as well.
    const QSignalBlocker blocker(list);
    // takeItem() hands ownership to the caller, hence the delete. With five items and three rows,
    // items 4 and 3 go and the others keep their cells.
    while (list->count() > rows.size())
        delete list->takeItem(list->count() - 1);
    for (int row = list->count(); row < rows.size(); ++row) {
        auto *item = new QListWidgetItem(list);
        item->setSizeHint(QSize(100, 44));
        list->setItemWidget(item, new CAInterfaceTableCellView);
    }
    // Kept cells are bound again as well, since the same position may now stand for another
    // interface.
    for (int row = 0; row < rows.size(); ++row) {
        if (CAInterfaceTableCellView *cell = cellOf(list, row)) {
            cell->bind(rows.at(row));
            if (fill)
                fill(cell, row);
        }
    }
}

CAInterfaceTableCellView *CAInterfaceTableCellView::cellOf(const QListWidget *list, int row)
{
    QListWidgetItem *item = list->item(row);
    // A row outside the list has no item, and the cast gives null for an item with no widget or
    // one of another class.
    return item ? qobject_cast<CAInterfaceTableCellView *>(list->itemWidget(item)) : nullptr;
}
