#pragma once

#include <QColor>
#include <QList>
#include <QString>

// A short attributed text: runs of text, each with its colour, pixel size
// and weight, and the symbol it stands for when it is a glyph.
class GraphDetailText
{
public:
    struct Run {
        QString text;
        QColor color;
        int pixelSize = 11;
        bool bold = true;
        QString glyph; // symbol name for a glyph run
    };

    void append(const Run &run) { runs_.append(run); }
    const QList<Run> &runs() const { return runs_; }
    QString plainText() const;
    QString toHtml() const;
    bool isEmpty() const { return runs_.isEmpty(); }

private:
    QList<Run> runs_;
};
