/*
 * Builds rich-text fragments with links in a temporary document; the returned fragment holds its
 * own copy, so the document may go. linkFormat marks the anchor, and the sentence builder lays
 * font and colour over the whole text afterwards.
 */
#include "TextAdditions.h"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace {
QTextCharFormat linkFormat(const QUrl &url)
{
    QTextCharFormat format;
    format.setAnchor(true);
    format.setAnchorHref(url.toString(QUrl::FullyEncoded));
    format.setFontUnderline(true);
    format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    return format;
}
} // namespace

QTextDocumentFragment TextAdditions::hyperlinkFromString(const QString &text, const QUrl &url)
{
    if (text.isEmpty())
        return QTextDocumentFragment();
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.insertText(text, linkFormat(url));
    cursor.endEditBlock();
    cursor.select(QTextCursor::Document);
    return cursor.selection();
}

QTextDocumentFragment TextAdditions::sentanceWithHyperlink(const QString &before, const QString &after, const QUrl &url,
                                                           const QString &urlTitle, const QFont &font,
                                                           const QColor &foregroundColor)
{
    if (before.isEmpty() && after.isEmpty() && urlTitle.isEmpty())
        return QTextDocumentFragment();
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(before, QTextCharFormat());
    if (!urlTitle.isEmpty())
        cursor.insertText(urlTitle, linkFormat(url));
    // An explicit plain format is needed here, since the cursor would otherwise carry the link's
    // format into the following text.
    cursor.insertText(after, QTextCharFormat());
    cursor.select(QTextCursor::Document);
    QTextCharFormat whole;
    // Only properties set explicitly in the font are taken over, so the link keeps its underline
    // unless the font itself sets one.
    whole.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);
    whole.setForeground(foregroundColor);
    // Merging leaves the anchor properties in place, where setting the format would erase the
    // link.
    cursor.mergeCharFormat(whole);
    return cursor.selection();
}
