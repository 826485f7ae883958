#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <optional>

// A styled line of plain text: runs of text, each with its own font and
// colour, and an alignment for the whole line. The assistant's titles and
// rate texts are made of these; device texts inside them stay plain text.
class AttributedText
{
public:
    struct Run {
        QString text;
        QFont font;
        std::optional<QColor> color; // none: the label's own text colour
    };

    AttributedText() = default;
    AttributedText(const QString &text, const QFont &font, const std::optional<QColor> &color = std::nullopt);

    void append(const QString &text, const QFont &font, const std::optional<QColor> &color = std::nullopt);
    const QList<Run> &runs() const { return runs_; }
    QString string() const;
    bool isEmpty() const { return string().isEmpty(); }
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment) { alignment_ = alignment; }

    // The run holding the character at the position, or null.
    const Run *runAt(int position) const;

    static QFont systemFont(qreal pointSize, bool bold = false);

private:
    QList<Run> runs_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};
