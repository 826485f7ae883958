#include "AttributedTextField.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

AttributedTextField::AttributedTextField(QWidget *parent) : MouseDownTextField(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    // The field draws its runs itself, so the line edit's own layout of the
    // text is never shown: without an echo it lays out nothing at each new
    // text (text() still holds the text). Assistive tools read it as the name.
    setEchoMode(QLineEdit::NoEcho);
}

void AttributedTextField::setRuns(const QList<Run> &runs)
{
    const auto same = [](const Run &a, const Run &b) { return a.text == b.text && a.color == b.color && a.font == b.font; };
    if (std::equal(runs.begin(), runs.end(), runs_.begin(), runs_.end(), same))
        return; // the same text draws the same field
    runs_ = runs;
    // Each run is measured once per new text, not at every paint.
    widths_.clear();
    widths_.reserve(runs_.size());
    QString plain;
    for (const Run &run : runs_) {
        plain += run.text;
        widths_.append(QFontMetricsF(run.font).horizontalAdvance(run.text));
    }
    if (plain != text()) {
        setText(plain);
        setAccessibleName(plain);
    }
    update();
}

void AttributedTextField::setTextAlignment(Qt::Alignment alignment)
{
    if (textAlignment_ == alignment)
        return;
    textAlignment_ = alignment;
    update();
}

int AttributedTextField::textHeight() const
{
    double height = 0;
    for (const Run &run : runs_)
        height = std::max(height, QFontMetricsF(run.font).height());
    return int(std::ceil(height));
}

int AttributedTextField::paintedTextWidth() const
{
    double width = 0;
    for (double runWidth : widths_)
        width += runWidth;
    return runs_.isEmpty() ? 0 : int(std::ceil(width)) + 2; // the 1 px inset on either side
}

QColor AttributedTextField::colorAt(qsizetype position) const
{
    qsizetype start = 0;
    for (const Run &run : runs_) {
        if (position < start + run.text.size())
            return run.color;
        start += run.text.size();
    }
    return QColor();
}

void AttributedTextField::paintEvent(QPaintEvent *)
{
    if (runs_.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF area = QRectF(rect()).adjusted(1, 0, -1, 0);
    double total = 0;
    double ascent = 0;
    double descent = 0;
    for (qsizetype i = 0; i < runs_.size(); ++i) {
        const QFontMetricsF metrics(runs_[i].font);
        total += widths_[i];
        ascent = std::max(ascent, metrics.ascent());
        descent = std::max(descent, metrics.descent());
    }
    double x = area.left();
    if (total < area.width()) {
        if (textAlignment_ & Qt::AlignRight)
            x = area.right() - total;
        else if (textAlignment_ & Qt::AlignHCenter)
            x = area.left() + (area.width() - total) / 2;
    }
    const double baseline = area.top() + (area.height() - ascent - descent) / 2 + ascent;
    // Runs past the right edge are cut at the tail with an ellipsis.
    for (qsizetype i = 0; i < runs_.size(); ++i) {
        const Run &run = runs_[i];
        const double room = area.right() - x;
        if (room <= 0)
            break;
        QString shown = run.text;
        double shownWidth = widths_[i];
        if (shownWidth > room) {
            const QFontMetricsF metrics(run.font);
            shown = metrics.elidedText(shown, Qt::ElideRight, room);
            shownWidth = metrics.horizontalAdvance(shown);
        }
        painter.setFont(run.font);
        painter.setPen(run.color);
        painter.drawText(QPointF(x, baseline), shown);
        x += shownWidth;
    }
}
