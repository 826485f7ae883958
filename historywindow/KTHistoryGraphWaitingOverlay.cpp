/*
 * Covers its parent widget with an opaque fill and a centred progress bar. show() fits it to the
 * parent, raises it and gives the bar the empty range that animates, while hide() restores the
 * idle range 0 to 1. resizeEvent() keeps the bar in the middle whenever the size changes.
 */
#include "KTHistoryGraphWaitingOverlay.h"

#include "Configuration.h"

#include <QPainter>
#include <QPaintEvent>
#include <QProgressBar>

KTHistoryGraphWaitingOverlay::KTHistoryGraphWaitingOverlay(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("waitingOverlay"));
    auto *spinner = new QProgressBar(this);
    spinner->setObjectName(QStringLiteral("waitSpinner"));
    spinner->setRange(0, 1); // idle until shown
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 12);
    waitSpinner_ = spinner;
    // The explicit hide keeps this child from appearing together with its parent when that is
    // shown.
    QWidget::hide();
}

void KTHistoryGraphWaitingOverlay::show()
{
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    QWidget::show();
    raise();
    if (waitSpinner_)
        waitSpinner_->setRange(0, 0); // a busy indicator animates while its range is empty
    spinning_ = true;
}

void KTHistoryGraphWaitingOverlay::hide()
{
    QWidget::hide();
    if (waitSpinner_)
        waitSpinner_->setRange(0, 1);
    spinning_ = false;
}

void KTHistoryGraphWaitingOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (waitSpinner_)
        waitSpinner_->move((width() - waitSpinner_->width()) / 2, (height() - waitSpinner_->height()) / 2);
}

void KTHistoryGraphWaitingOverlay::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Configuration::isDarkMode() ? Qt::black : Qt::white);
}
