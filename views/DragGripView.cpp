/*
 * Shows a named symbol, centred under an open-hand cursor. Call awakeFromNib after setting the
 * name, because the setter alone loads nothing.
 */
#include "DragGripView.h"

#include "ImageAdditions.h"

#include <QPixmap>

DragGripView::DragGripView(QWidget *parent) : QLabel(parent)
{
    setCursor(Qt::OpenHandCursor);
    setAlignment(Qt::AlignCenter);
}

void DragGripView::awakeFromNib()
{
    const double ratio = devicePixelRatioF();
    const QImage symbol = imageName_.isEmpty() ? QImage() : ImageAdditions::imageNamed(imageName_, QSize(), ratio);
    if (symbol.isNull())
        clear();
    else
        setPixmap(QPixmap::fromImage(symbol));
}
