/*
 * Builds the row's labels once, laid out as image, two stacked texts and bullet, and refills those
 * same labels from a TargetRowContent on each use. The image names are stored beside the drawn
 * pixmaps, because a pixmap cannot tell which name it came from.
 */
#include "PrefsTargetTableCell.h"

#include "PreferenceImages.h"
#include "TargetListModel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

PrefsTargetTableCell::PrefsTargetTableCell(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PrefsTargetTableCell"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 8, 3);
    row->setSpacing(8);
    imageTargetType_ = new QLabel(this);
    imageTargetType_->setFixedSize(24, 24);
    row->addWidget(imageTargetType_);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    labelTargetName_ = new QLabel(this);
    // Plain format keeps QLabel's automatic detection from rendering a name that contains HTML.
    labelTargetName_->setTextFormat(Qt::PlainText);
    QFont bold = labelTargetName_->font();
    bold.setBold(true);
    labelTargetName_->setFont(bold);
    labelTargetDetails_ = new QLabel(this);
    labelTargetDetails_->setTextFormat(Qt::PlainText);
    QFont small = labelTargetDetails_->font();
    // Scales with the inherited font: 10 points become 8.5.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    labelTargetDetails_->setFont(small);
    texts->addWidget(labelTargetName_);
    texts->addWidget(labelTargetDetails_);
    // The stretch gives the texts all spare width, which holds the bullet at the right edge.
    row->addLayout(texts, 1);
    imageTargetStatus_ = new QLabel(this);
    imageTargetStatus_->setFixedSize(16, 16);
    row->addWidget(imageTargetStatus_);
}

void PrefsTargetTableCell::fill(const TargetRowContent &content)
{
    typeImageName_ = content.typeImage;
    statusImageName_ = content.statusImage;
    // Each label may be null, since the pointers are weak and the setters can replace them.
    if (imageTargetType_)
        imageTargetType_->setPixmap(PreferenceImages::pixmap(content.typeImage, 24));
    if (labelTargetName_)
        labelTargetName_->setText(content.name);
    if (labelTargetDetails_)
        labelTargetDetails_->setText(content.details);
    if (imageTargetStatus_)
        imageTargetStatus_->setPixmap(PreferenceImages::pixmap(content.statusImage, 16));
}
