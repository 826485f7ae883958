/*
 * Gives setup pages a common look: begin() puts a layout and a heading on a page, and the other
 * helpers append widgets to that layout from top to bottom.
 */
#include "FirstTimeSetupPageLayout.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

QVBoxLayout *FirstTimeSetupPageLayout::begin(QWidget *page, const QString &objectName, const QString &title)
{
    page->setObjectName(objectName);
    auto *layout = new QVBoxLayout(page);
    auto *heading = new QLabel(title, page);
    heading->setObjectName(QStringLiteral("title"));
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    // Scales the widget's own font, so a 10 point default gives a 13 point heading.
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    return layout;
}

QLabel *FirstTimeSetupPageLayout::paragraph(QVBoxLayout *layout, const QString &text)
{
    // The parent is the widget the layout is installed on, which then owns the label; pass a
    // layout that came from begin().
    auto *label = new QLabel(text, layout->parentWidget());
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    return label;
}

QCheckBox *FirstTimeSetupPageLayout::checkBox(QVBoxLayout *layout, const QString &objectName, const QString &text)
{
    auto *box = new QCheckBox(text, layout->parentWidget());
    box->setObjectName(objectName);
    layout->addWidget(box);
    return box;
}
