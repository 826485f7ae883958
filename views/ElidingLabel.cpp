#include "ElidingLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <cmath>

ElidingLabel::ElidingLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidingLabel::setText(const QString &text)
{
    if (text == fullText_ && QLabel::text() == shown_)
        return;
    fullText_ = text;
    shown_ = QLabel::text();
    updateGeometry();
    refit();
}

void ElidingLabel::setToolTip(const QString &tip)
{
    tip_ = tip;
    if (!tipComposed_)
        QLabel::setToolTip(tip);
    refit();
}

QSize ElidingLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    const int extra = 2 * margin() + m.left() + m.right();
    // Fractional advances round up: the text is drawn at its real width.
    const int text = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(fullText_)));
    return {text + extra, QLabel::sizeHint().height()};
}

QSize ElidingLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    const int extra = 2 * margin() + m.left() + m.right();
    const int ellipsis = fullText_.isEmpty() ? 0 : fontMetrics().horizontalAdvance(QStringLiteral("…"));
    return {ellipsis + extra, QLabel::minimumSizeHint().height()};
}

void ElidingLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refit();
}

void ElidingLabel::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    refit();
}

void ElidingLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        refit();
}

void ElidingLabel::refit()
{
    // A text set through a QLabel pointer is a new whole text too.
    if (QLabel::text() != shown_)
        fullText_ = QLabel::text();
    // Until it is laid out on screen the box says nothing: the whole text.
    QString shown = fullText_;
    if (isVisible()) {
        const int room = contentsRect().width() - 2 * margin();
        shown = fontMetrics().elidedText(fullText_, Qt::ElideRight, std::max(0, room));
    }
    shown_ = shown;
    if (shown != QLabel::text())
        QLabel::setText(shown);
    if (shown == fullText_) {
        if (tipComposed_)
            QLabel::setToolTip(tip_);
        tipComposed_ = false;
        return;
    }
    // A tip set past this class (through a QWidget pointer) is the program's too.
    if (!tipComposed_)
        tip_ = QLabel::toolTip();
    QString tip = fullText_;
    if (Qt::mightBeRichText(tip_))
        tip = QStringLiteral("<p style='white-space:pre'>") + fullText_.toHtmlEscaped() + QStringLiteral("</p>") + tip_;
    else if (!tip_.isEmpty())
        tip = fullText_ + QLatin1Char('\n') + tip_;
    tipComposed_ = true;
    if (tip != QLabel::toolTip())
        QLabel::setToolTip(tip);
}
