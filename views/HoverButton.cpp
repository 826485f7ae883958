/*
 * Switches the title between a normal and a dimmed colour as the mouse comes and goes, and redraws
 * the icon when the palette changes. Enter and leave events set mouseInTrackingRect_, from which
 * setButtonImage() picks the colour; the title is coloured through the button's own palette. The
 * icon does not depend on hovering.
 */
#include "HoverButton.h"

#include "ImageAdditions.h"
#include "ViewPalette.h"

#include <QEnterEvent>
#include <QIcon>
#include <QPixmap>

HoverButton::HoverButton(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void HoverButton::setImageNamed(const QString &name, const QSize &size)
{
    // Name and size are kept so that event() can load the image again in the new theme's colour.
    imageName_ = name;
    imageSize_ = size;
    const double dpr = devicePixelRatioF();
    // Drawn at the screen's pixel ratio to stay sharp, while the icon size below remains in
    // logical pixels.
    const QImage image = ImageAdditions::templateImage(name, ViewPalette::iconForegroundColor(), size, dpr);
    setIcon(QIcon(QPixmap::fromImage(image)));
    setIconSize(size);
    setButtonImage();
}

void HoverButton::mouseEntered()
{
    mouseInTrackingRect_ = true;
    setButtonImage();
}

void HoverButton::mouseExited()
{
    mouseInTrackingRect_ = false;
    setButtonImage();
}

void HoverButton::forceMouseExit() { mouseExited(); }

void HoverButton::setButtonImage()
{
    if (mouseInTrackingRect_)
        setHoverImage();
    else
        setNormalImage();
}

void HoverButton::setHoverImage()
{
    if (text().isEmpty())
        return;
    setButtonTitleFor(this, text(), ViewPalette::iconForegroundColor());
}

void HoverButton::setNormalImage()
{
    // Without a title there is nothing to colour, and the palette is left alone.
    if (text().isEmpty())
        return;
    setButtonTitleFor(this, text(), ViewPalette::iconForegroundDimmedColor());
}

void HoverButton::setButtonTitleFor(HoverButton *button, const QString &text, const QColor &color)
{
    if (!button)
        return;
    button->setText(text);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::WindowText, color);
    button->setPalette(palette);
    button->titleColor_ = color;
    button->update();
}

void HoverButton::enterEvent(QEnterEvent *event)
{
    QToolButton::enterEvent(event);
    mouseEntered();
}

bool HoverButton::event(QEvent *event)
{
    const bool handled = QToolButton::event(event);
    // A child widget hears of a new application palette as a change of its
    // own; the title colour the button sets itself is no new look.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) && !retinting_) {
        // Raised before the recolouring, because setPalette() in setButtonTitleFor() sends another
        // PaletteChange to this method while it is still running; without the flag this branch
        // would be entered again.
        retinting_ = true;
        if (!imageName_.isEmpty())
            setImageNamed(imageName_, imageSize_);
        else
            setButtonImage();
        retinting_ = false;
    }
    return handled;
}

void HoverButton::leaveEvent(QEvent *event)
{
    QToolButton::leaveEvent(event);
    mouseExited();
}
