#pragma once

#include "KTColor.h"

#include <QList>
#include <QString>

// A styled text as the model describes it, without any GUI types: a list of
// runs, each with its own font size, weight and colour, and optionally a
// symbol glyph drawn in place of the run's text; one paragraph alignment for
// the whole text; and whether an overlong line is cut at its tail. Views turn
// it into whatever their toolkit draws.
struct FormattedText {
    enum class Alignment { Natural, Left, Center, Right };

    struct Run {
        QString text;          // for a glyph run: one object replacement character (U+FFFC)
        double fontSize = 0.0; // points
        bool bold = false;
        KTColor color;
        QString glyphName;     // non-empty for a symbol glyph drawn at fontSize in color

        bool isGlyph() const { return !glyphName.isEmpty(); }
        bool operator==(const Run &other) const = default;
    };

    QList<Run> runs;
    Alignment alignment = Alignment::Left;
    bool truncatesTail = true;

    // The character of a glyph run.
    static constexpr char16_t GlyphCharacter = u'\uFFFC';

    // The runs' texts joined (a glyph counts as its one character).
    QString plainText() const;
    // Appends a run; a run with an empty text is dropped.
    void append(const Run &run);
    bool isEmpty() const { return runs.isEmpty(); }

    bool operator==(const FormattedText &other) const = default;
};
