#pragma once

#include "AttributedText.h"

#include <QWidget>

// A one-line label that draws an AttributedText: each run in its own font
// and colour, the line elided at the right when it does not fit. Plain text
// only; nothing in it is interpreted as markup.
class AttributedTextLabel : public QWidget
{
    Q_OBJECT
public:
    explicit AttributedTextLabel(QWidget *parent = nullptr);

    void setAttributedText(const AttributedText &text);
    const AttributedText &attributedText() const { return text_; }
    QString text() const { return text_.string(); }
    // The colour of runs that have none of their own.
    void setDefaultColor(const QColor &color);
    QColor defaultColor() const { return defaultColor_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AttributedText text_;
    QColor defaultColor_;
};
