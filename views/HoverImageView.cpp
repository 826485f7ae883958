/*
 * Asks ViewAnimator to fade the label to 0.0 when the pointer enters and to 1.0 when it leaves,
 * before QLabel sees the event.
 */
#include "HoverImageView.h"

#include "ViewAnimator.h"

HoverImageView::HoverImageView(QWidget *parent) : QLabel(parent) {}

void HoverImageView::mouseEntered() { ViewAnimator::fadeTo(this, 0.0); }
void HoverImageView::mouseExited() { ViewAnimator::fadeTo(this, 1.0); }

void HoverImageView::enterEvent(QEnterEvent *event)
{
    mouseEntered();
    QLabel::enterEvent(event);
}

void HoverImageView::leaveEvent(QEvent *event)
{
    mouseExited();
    QLabel::leaveEvent(event);
}
