#pragma once

#include "FormattedText.h"

#include <QWidget>

// Shows a styled value text (runs of sizes, weights, colours and symbol
// glyphs) on one line, aligned as the text says and cut at its end when too
// wide. Texts are drawn as plain text, never interpreted as markup.
class FormattedTextLabel : public QWidget
{
    Q_OBJECT
    // The plain text shown; the size hint is the room it needs.
    Q_PROPERTY(QString text READ text)
public:
    explicit FormattedTextLabel(QWidget *parent = nullptr);

    void setFormattedText(const FormattedText &text);
    const FormattedText &formattedText() const { return text_; }
    // A plain text in the widget's own font, centred.
    void setText(const QString &text);
    QString text() const { return text_.plainText(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont fontFor(const FormattedText::Run &run) const;
    double runWidth(const FormattedText::Run &run) const;

    FormattedText text_;
};
