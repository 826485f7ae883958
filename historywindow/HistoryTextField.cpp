/*
 * Paints its runs directly with QPainter. text() joins the runs, and that joined string is what
 * gets measured, both for the size hint and for the choice in paintEvent between drawing run by
 * run and drawing one shortened string. Setters that can change the measured size also call
 * updateGeometry() so that a layout asks for the hint again.
 */
#include "HistoryTextField.h"

#include "ViewPalette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

HistoryTextField::HistoryTextField(QWidget *parent) : QWidget(parent)
{
    // Mouse events go to whatever lies beneath, as if the label were not there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    font_ = font();
}

void HistoryTextField::setRuns(const Runs &runs)
{
    // Setting equal runs again costs neither a new layout nor a repaint.
    if (runs_ == runs)
        return;
    runs_ = runs;
    updateGeometry();
    update();
}

void HistoryTextField::setText(const QString &text, const QColor &color) { setRuns({Run{text, color}}); }

QString HistoryTextField::text() const
{
    QString all;
    for (const Run &run : runs_)
        all += run.text;
    return all;
}

void HistoryTextField::setTextFont(const QFont &font)
{
    font_ = font;
    updateGeometry();
    update();
}

void HistoryTextField::setCentered(bool centered)
{
    // Centring moves the text but leaves its size alone, so a repaint is enough.
    centered_ = centered;
    update();
}

QSize HistoryTextField::naturalSize() const
{
    const QFontMetricsF metrics(font_);
    // Rounded up because a width of 80.2 cut to 80 would make paintEvent shorten a text that was
    // given its own size hint.
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()))), int(std::ceil(metrics.height())));
}

void HistoryTextField::paintEvent(QPaintEvent *)
{
    if (runs_.isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(font_);
    const QFontMetricsF metrics(font_);
    const double available = width();
    const double natural = metrics.horizontalAdvance(text());
    // drawText takes the baseline, not the top edge: with height 30, font height 16 and ascent 12,
    // y is 7 + 12 = 19.
    const double y = (height() - metrics.height()) / 2 + metrics.ascent();
    if (natural > available) {
        // Too wide: the whole text cut in the middle, in the first run's colour.
        const QString elided = metrics.elidedText(text(), Qt::ElideMiddle, available);
        painter.setPen(ViewPalette::legibleOn(runs_.first().color, ViewPalette::windowBackgroundColor()));
        const double x = centered_ ? (available - metrics.horizontalAdvance(elided)) / 2 : 0;
        painter.drawText(QPointF(x, y), elided);
        return;
    }
    double x = centered_ ? (available - natural) / 2 : 0;
    for (const Run &run : runs_) {
        painter.setPen(ViewPalette::legibleOn(run.color, ViewPalette::windowBackgroundColor()));
        painter.drawText(QPointF(x, y), run.text);
        x += metrics.horizontalAdvance(run.text);
    }
}
