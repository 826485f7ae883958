#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextDocumentFragment>
#include <QUrl>

// Clickable links as attributed text. The result is a text fragment with
// character formats; toHtml() gives what a rich-text label shows.
class TextAdditions
{
public:
    TextAdditions() = delete;

    // The text as one link to the address (anchor = the address's full
    // text) with a single underline; no colour or font.
    static QTextDocumentFragment hyperlinkFromString(const QString &text, const QUrl &url);
    // before + link(title → url) + after, the whole sentence in the font and colour.
    static QTextDocumentFragment sentanceWithHyperlink(const QString &before, const QString &after, const QUrl &url,
                                                       const QString &urlTitle, const QFont &font,
                                                       const QColor &foregroundColor);
};
