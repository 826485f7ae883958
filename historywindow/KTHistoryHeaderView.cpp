#include "KTHistoryHeaderView.h"

#include <QPainter>

KTHistoryHeaderView::KTHistoryHeaderView(QWidget *parent) : QWidget(parent) {}

void KTHistoryHeaderView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}
