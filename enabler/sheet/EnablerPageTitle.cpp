/*
 * Builds a bold heading at 1.3 times the label's default point size: 10 points become 13.
 */
#include "EnablerPageTitle.h"

#include <QLabel>

QLabel *EnablerPageTitle::make(const QString &text, const QString &objectName)
{
    auto *title = new QLabel(text);
    title->setObjectName(objectName);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title->setFont(font);
    return title;
}
