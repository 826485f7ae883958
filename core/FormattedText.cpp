/*
 * Collects non-empty styled runs and joins their texts, leaving fonts and colours aside.
 */
#include "FormattedText.h"

QString FormattedText::plainText() const
{
    QString out;
    for (const Run &run : runs)
        out += run.text;
    return out;
}

void FormattedText::append(const Run &run)
{
    if (run.text.isEmpty())
        return;
    runs.append(run);
}
