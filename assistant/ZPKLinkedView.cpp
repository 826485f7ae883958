/*
 * Builds one titled page as three stacked rows, title, content and buttons, and sets which
 * navigation buttons can be used. The constructor leaves the content row empty and both links
 * null; the links have to be set before awakeFromNib() runs, because it reads them once.
 */
#include "ZPKLinkedView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ZPKLinkedView::ZPKLinkedView(const QString &objectName, const QString &title, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 14);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("pageTitle"));
    // A title that contains markup is shown as typed instead of being rendered.
    title_->setTextFormat(Qt::PlainText);
    QFont font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    title_->setFont(font);
    layout->addWidget(title_);
    content_ = new QVBoxLayout;
    content_->setSpacing(8);
    // Stretch 1 gives the content row the spare height, which keeps the buttons at the bottom.
    layout->addLayout(content_, 1);
    auto *buttons = new QHBoxLayout;
    cancelButton_ = new QPushButton(tr("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    previousButton_ = new QPushButton(tr("Previous"), this);
    previousButton_->setObjectName(QStringLiteral("previousButton"));
    nextButton_ = new QPushButton(tr("Next"), this);
    nextButton_->setObjectName(QStringLiteral("nextButton"));
    nextButton_->setDefault(true);
    buttons->addWidget(cancelButton_);
    buttons->addStretch(1);
    buttons->addWidget(previousButton_);
    buttons->addWidget(nextButton_);
    layout->addLayout(buttons);
}

void ZPKLinkedView::awakeFromNib()
{
    previousButton_->setEnabled(previousView_ != nullptr);
    nextButton_->setEnabled(nextView_ != nullptr);
}
