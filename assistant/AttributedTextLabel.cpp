/*
 * Measures and paints the runs of one line side by side. sizeHint() adds up the run widths, and
 * paintEvent() uses the same sum to align the line, so the two must stay in step. Runs are drawn
 * left to right on a shared baseline until the width is used up.
 */
#include "AttributedTextLabel.h"

#include "ViewPalette.h"

#include <QFontMetricsF>
#include <QPainter>

AttributedTextLabel::AttributedTextLabel(QWidget *parent) : QWidget(parent), defaultColor_(ViewPalette::labelColor())
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AttributedTextLabel::setAttributedText(const AttributedText &text)
{
    text_ = text;
    updateGeometry();
    update();
}

void AttributedTextLabel::setDefaultColor(const QColor &color)
{
    defaultColor_ = color;
    update();
}

// The width is rounded up with 2 pixels to spare: runs of 40.3 in total give 43. The height starts
// from the widget's own font, so an empty label still has a line's height.
QSize AttributedTextLabel::sizeHint() const
{
    qreal width = 0;
    qreal height = QFontMetricsF(font()).height();
    for (const AttributedText::Run &run : text_.runs()) {
        const QFontMetricsF metrics(run.font);
        width += metrics.horizontalAdvance(run.text);
        height = std::max(height, metrics.height());
    }
    return QSize(int(std::ceil(width)) + 2, int(std::ceil(height)));
}

QSize AttributedTextLabel::minimumSizeHint() const
{
    // A narrow minimum lets layouts shrink the label; paintEvent() then elides.
    return QSize(10, sizeHint().height());
}

void AttributedTextLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Takes the 2 spare pixels off again.
    const qreal total = sizeHint().width() - 2;
    qreal x = 0;
    // Text wider than the label starts at 0, so its beginning stays visible.
    if (text_.alignment() & Qt::AlignRight)
        x = std::max<qreal>(0, width() - total);
    else if (text_.alignment() & Qt::AlignHCenter)
        x = std::max<qreal>(0, (width() - total) / 2);
    // The largest ascent sets one baseline, so runs of different sizes line up.
    qreal baseline = 0;
    for (const AttributedText::Run &run : text_.runs())
        baseline = std::max(baseline, QFontMetricsF(run.font).ascent());
    const qreal lineHeight = sizeHint().height();
    const qreal top = (height() - lineHeight) / 2;
    for (const AttributedText::Run &run : text_.runs()) {
        const QFontMetricsF metrics(run.font);
        const qreal room = width() - x;
        if (room <= 0)
            break;
        QString piece = run.text;
        if (metrics.horizontalAdvance(piece) > room)
            piece = metrics.elidedText(piece, Qt::ElideRight, room);
        painter.setFont(run.font);
        painter.setPen(run.color.value_or(defaultColor_));
        painter.drawText(QPointF(x, top + baseline), piece);
        x += metrics.horizontalAdvance(piece);
    }
}
