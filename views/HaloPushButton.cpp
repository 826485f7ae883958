/*
 * Draws the style's push button inside a padded area, strokes a ring over it while checked, and
 * turns mouse presses and releases into the action signal. The mask in sendActionOn_ picks the
 * edges that send it, and mouseDown_ links a release to its press.
 */
#include "HaloPushButton.h"

#include "Configuration.h"
#include "ViewPalette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

HaloPushButton::HaloPushButton(QWidget *parent) : QPushButton(parent) {}

HaloPushButton *HaloPushButton::fromInterfaceFile(QWidget *parent)
{
    auto *button = new HaloPushButton(parent);
    button->setSendActionOn(SendOnMouseDown | SendOnMouseUp);
    return button;
}

QRectF HaloPushButton::haloRect() const
{
    // Half of the pen falls on each side of the path: a thickness of 4 insets it by 2, so the
    // stroke's outer edge meets the bounds.
    const double inset = haloThickness_ / 2;
    return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

QRect HaloPushButton::contentRect() const
{
    const int h = int(horizontalImagePadding_), v = int(verticalImagePadding_);
    return rect().adjusted(h, v, -h, -v);
}

void HaloPushButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Must follow initStyleOption(), which sets the rectangle to the whole widget.
    option.rect = contentRect();
    painter.drawControl(QStyle::CE_PushButton, option);
    // The ring goes over the bevel: the style fills the whole padded area.
    if (isChecked() && haloThickness_ > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ViewPalette::toQColor(Configuration::linkTextColor()), haloThickness_));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(haloRect(), cornerRadius_, cornerRadius_);
    }
}

void HaloPushButton::mousePressEvent(QMouseEvent *event)
{
    update();
    mouseDown_ = true;
    QPushButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && (sendActionOn_ & SendOnMouseDown))
        emit action(this);
}

void HaloPushButton::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasDown = mouseDown_ && event->button() == Qt::LeftButton;
    const bool inside = rect().contains(event->position().toPoint());
    QPushButton::mouseReleaseEvent(event);
    if (!wasDown)
        return;
    mouseDown_ = false;
    // With both mask bits set, a left click released inside sends the action three times: on the
    // press, here and below. Released outside, it skips this one.
    if (inside && (sendActionOn_ & SendOnMouseUp))
        emit action(this);
    // Once more after the click has been tracked.
    emit action(this);
}
