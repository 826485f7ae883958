/*
 * Lays out a sequence of styled runs on a single line and paints them, keeping the size hint and
 * the drawing in step. Both sizeHint() and paintEvent() measure through runWidth(), which takes
 * its font from fontFor(), so a change to the measuring rule reaches layout and painting together.
 * Setting a different text stores it, then asks the layout for new geometry and schedules a
 * repaint.
 */
#include "FormattedTextLabel.h"

#include "ColorAdditions.h"
#include "ImageAdditions.h"
#include "ViewPalette.h"

#include <QFontMetricsF>
#include <QPainter>

FormattedTextLabel::FormattedTextLabel(QWidget *parent) : QWidget(parent)
{
    // The height stays at the size hint while the width may shrink, which is when paintEvent() has
    // to cut the text.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FormattedTextLabel::setFormattedText(const FormattedText &text)
{
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

void FormattedTextLabel::setText(const QString &text)
{
    FormattedText plain;
    plain.alignment = FormattedText::Alignment::Center;
    // Size 0 keeps the widget's own font size and makes paintEvent() take the palette's text
    // colour, so the colour given here is not used.
    plain.append({text, 0.0, false, KTColor(), QString()});
    setFormattedText(plain);
}

QFont FormattedTextLabel::fontFor(const FormattedText::Run &run) const
{
    QFont f = font();
    if (run.fontSize > 0)
        f.setPointSizeF(run.fontSize);
    // Set for false too, so a run that is not bold is drawn regular even if the widget's font is
    // bold.
    f.setBold(run.bold);
    return f;
}

double FormattedTextLabel::runWidth(const FormattedText::Run &run) const
{
    const QFontMetricsF metrics(fontFor(run));
    if (run.isGlyph())
        return metrics.height() + 2;
    return metrics.horizontalAdvance(run.text);
}

QSize FormattedTextLabel::sizeHint() const
{
    double width = 0;
    // Starting from the widget's font gives an empty text the height of one line.
    double height = QFontMetricsF(font()).height();
    for (const FormattedText::Run &run : text_.runs) {
        width += runWidth(run);
        height = std::max(height, QFontMetricsF(fontFor(run)).height());
    }
    // Rounding up plus 2 leaves slack, so a width of 40.3 asks for 43 and fractions do not trigger
    // the elision.
    return QSize(int(std::ceil(width)) + 2, int(std::ceil(height)));
}

QSize FormattedTextLabel::minimumSizeHint() const { return QSize(10, sizeHint().height()); }

void FormattedTextLabel::paintEvent(QPaintEvent *)
{
    double total = 0;
    for (const FormattedText::Run &run : text_.runs)
        total += runWidth(run);
    double x = 0;
    switch (text_.alignment) {
    case FormattedText::Alignment::Center:
        // With 100 wide and runs of 60, x is 20. Runs of 130 would give -15, so the clamp keeps
        // the start visible and lets the tail be cut.
        x = std::max(0.0, (width() - total) / 2);
        break;
    case FormattedText::Alignment::Right:
        x = std::max(0.0, width() - total);
        break;
    default:
        break;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect());
    // Centres the widget font's line. Height 20, ascent 12 and descent 4 give 14, so the line
    // spans 2 to 18. Runs of other sizes share this baseline.
    const double baseline = (height() + QFontMetricsF(font()).ascent() - QFontMetricsF(font()).descent()) / 2;
    for (const FormattedText::Run &run : text_.runs) {
        const QFont f = fontFor(run);
        const QFontMetricsF metrics(f);
        // A run with no size of its own has no colour of its own either.
        // A run's own colour is made to read on the window's background in either look.
        const QColor colour = run.fontSize > 0 ? ViewPalette::legibleOn(ColorAdditions::bcCGColor(run.color).value_or(
                                                                            palette().color(QPalette::WindowText)),
                                                                        ViewPalette::windowBackgroundColor())
                                               : palette().color(QPalette::WindowText);
        if (run.isGlyph()) {
            const double side = metrics.ascent();
            const QImage glyph = ImageAdditions::templateImage(run.glyphName, colour, QSize(int(side), int(side)),
                                                               devicePixelRatioF());
            // A missing image draws nothing, but x still advances by the measured width.
            if (!glyph.isNull())
                painter.drawImage(QRectF(x + 1, baseline - side, side, side), glyph);
            x += runWidth(run);
            continue;
        }
        painter.setFont(f);
        painter.setPen(colour);
        const double w = runWidth(run);
        // The first text run that does not fit is elided and ends the loop, so later runs are not
        // drawn. Without truncatesTail, the clip rectangle cuts the text instead.
        if (x + w > width() && text_.truncatesTail) {
            painter.drawText(QPointF(x, baseline), metrics.elidedText(run.text, Qt::ElideRight, std::max(0.0, width() - x)));
            break;
        }
        painter.drawText(QPointF(x, baseline), run.text);
        x += w;
    }
}
