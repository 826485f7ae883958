/*
 * Lays out the views of one list row and fills them from an entry. The constructor creates the
 * views once and bind() only replaces their content, so a cell can be bound again to another
 * entry. The mini graph is created here but not touched by bind().
 */
#include "CADDTableCellView.h"

#include "AssistantCellParts.h"
#include "AssistantImages.h"
#include "AttributedTextLabel.h"
#include "BandwidthMiniGraph.h"

#include <QGridLayout>
#include <QLabel>

CADDTableCellView::CADDTableCellView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CADDTableCellView"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(0);
    typeImage_ = AssistantCellParts::plainLabel(this, "imageDeviceType");
    typeImage_->setFixedSize(32, 32);
    statusImage_ = AssistantCellParts::plainLabel(this, "imageStatus");
    statusImage_->setFixedSize(12, 12);
    title_ = AssistantCellParts::plainLabel(this, "textTitle");
    QFont bold = title_->font();
    bold.setPointSizeF(13);
    title_->setFont(bold);
    secondary_ = AssistantCellParts::plainLabel(this, "textSecondary");
    miniGraph_ = AssistantCellParts::miniGraph(this);
    inRate_ = AssistantCellParts::rate(this, "textInboundRate");
    outRate_ = AssistantCellParts::rate(this, "textOutboundRate");
    rightSide_ = AssistantCellParts::plainLabel(this, "textRightSideText");
    rightSide_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Columns from left to right: kind image, status image, title, graph, rates, right-side text.
    // The kind image, graph and right-side text span both rows, and the subtitle runs under the
    // status image and title.
    grid->addWidget(typeImage_, 0, 0, 2, 1);
    grid->addWidget(statusImage_, 0, 1, Qt::AlignVCenter);
    grid->addWidget(title_, 0, 2);
    grid->addWidget(secondary_, 1, 1, 1, 2);
    grid->addWidget(miniGraph_, 0, 3, 2, 1);
    grid->addWidget(inRate_, 0, 4);
    grid->addWidget(outRate_, 1, 4);
    grid->addWidget(rightSide_, 0, 5, 2, 1);
    // Only the title column takes up spare width.
    grid->setColumnStretch(2, 1);
}

void CADDTableCellView::bind(const CADiscoveredDeviceRef &entry)
{
    // A null entry is remembered too, and the views then keep what they last showed.
    entry_ = entry;
    if (!entry)
        return;
    title_->setText(entry->primaryText().value_or(QString()));
    secondary_->setText(entry->secondaryText());
    // Entries without rates yield an empty text, which clears what an earlier entry left.
    inRate_->setAttributedText(entry->inRate().value_or(AttributedText()));
    outRate_->setAttributedText(entry->outRate().value_or(AttributedText()));
    rightSide_->setText(entry->rightSideText());
    AssistantImages::show(typeImage_, entry->deviceTypeIcon(), 32);
    AssistantImages::show(statusImage_, entry->statusIcon(), 12);
}
