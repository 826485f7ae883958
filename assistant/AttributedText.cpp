/*
 * Keeps the runs in the order appended and drops empty ones, so isEmpty() holds exactly when there
 * are no runs.
 */
#include "AttributedText.h"

#include <QApplication>

AttributedText::AttributedText(const QString &text, const QFont &font, const std::optional<QColor> &color)
{
    append(text, font, color);
}

void AttributedText::append(const QString &text, const QFont &font, const std::optional<QColor> &color)
{
    if (!text.isEmpty())
        runs_.append(Run{text, font, color});
}

QString AttributedText::string() const
{
    QString text;
    for (const Run &run : runs_)
        text += run.text;
    return text;
}

// Walks the run lengths: with runs of 3 and 2 characters, position 3 is in the second run. A
// negative position or one past the end gives null. The pointer is only good until the runs
// change.
const AttributedText::Run *AttributedText::runAt(int position) const
{
    int start = 0;
    for (const Run &run : runs_) {
        if (position >= start && position < start + run.text.size())
            return &run;
        start += run.text.size();
    }
    return nullptr;
}

QFont AttributedText::systemFont(qreal pointSize, bool bold)
{
    QFont font = QApplication::font();
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}
