#pragma once

#include "MouseDownTextField.h"

#include <QColor>
#include <QFont>
#include <QList>

// A click-reporting text field of a tile's summary strip that draws its
// text as runs of their own font and colour (a rate in bold with its unit
// in a smaller regular face, an interface name dimmed after the host name).
// The text itself (text(), the tool tip) is the runs' plain text; it is
// always drawn as plain text, never interpreted as markup.
class AttributedTextField : public MouseDownTextField
{
    Q_OBJECT
    // The width the runs take drawn whole (the layout check measures it against the field).
    Q_PROPERTY(int paintedTextWidth READ paintedTextWidth)
public:
    struct Run {
        QString text;
        QFont font;
        QColor color;
    };

    explicit AttributedTextField(QWidget *parent = nullptr);

    void setRuns(const QList<Run> &runs);
    const QList<Run> &runs() const { return runs_; }
    void setTextAlignment(Qt::Alignment alignment);
    // The height the runs need (the tallest run's line height).
    int textHeight() const;
    // The width they need, drawn whole, with the field's own margins.
    int paintedTextWidth() const;
    // The colour of the run that holds the character at a position; invalid without runs.
    QColor colorAt(qsizetype position) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<Run> runs_;
    QList<double> widths_; // each run's advance, measured when set
    Qt::Alignment textAlignment_ = Qt::AlignLeft;
};
