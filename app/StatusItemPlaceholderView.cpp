/*
 * Paints the program's icon centred in a square tray member, in colour or in grey. The two setters
 * only store the choice and ask for a redraw; the icon is converted at each paint.
 */
#include "StatusItemPlaceholderView.h"

#include <QIcon>
#include <QPainter>

StatusItemPlaceholderView::StatusItemPlaceholderView(QWidget *parent)
    : StatusItemMemberView(QRectF(0, 0, StatusBarThickness, StatusBarThickness), parent)
{
}

void StatusItemPlaceholderView::setBwIcon()
{
    blackAndWhite_ = true;
    setNeedsDisplay();
}

void StatusItemPlaceholderView::setColorIcon()
{
    blackAndWhite_ = false;
    setNeedsDisplay();
}

QImage StatusItemPlaceholderView::applicationIcon(int size, bool blackAndWhite)
{
    // The same icon as the windows and the About window, compiled in.
    static const QIcon icon(QStringLiteral(":/icons/corvane.svg"));
    // The loop below reads and writes plain, unpremultiplied pixels, so the format is fixed here
    // first.
    QImage image = icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull() || !blackAndWhite)
        return image;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(line[x]);
            // The alpha is carried over unchanged, so soft edges stay soft.
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    return image;
}

QString StatusItemPlaceholderView::toolTipText() const { return QString(); }

void StatusItemPlaceholderView::paintEvent(QPaintEvent *)
{
    // A little inside the bar's thickness, as the tray's own symbols are.
    const int size = qMax(1, qMin(width(), height()) - 4);
    const QImage icon = applicationIcon(size, blackAndWhite_);
    QPainter painter(this);
    painter.drawImage(QPointF((width() - icon.width()) / 2.0, (height() - icon.height()) / 2.0), icon);
}
