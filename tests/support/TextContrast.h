#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

// Legibility over a window's rendered pixels, as the user sees it: the window
// is drawn offscreen (QWidget::grab) and every shown, enabled text in it is
// measured where it is drawn. The background is the commonest pixel of the
// text's box; the text's colour is the pixel in the box farthest in contrast
// from it (a glyph's core pixels carry the full text colour). The ratio is the
// WCAG contrast ratio of the two.
//
// Texts measured: labels, buttons, check boxes, radio buttons, line edits,
// combo boxes, group box titles, tab bar tabs, the shown rows of item views
// and widgets that paint a "text" property of their own. Buttons that show only an icon and labels that show an image are
// measured too, against the lower minimum for graphics. A widget faded out to
// nothing is not shown.
class TextContrast
{
public:
    struct Options
    {
        double minimumText = 4.5;
        double minimumIcon = 3.0;
        // Widgets left out with their subtree (a drawing that is its own test's business).
        std::function<bool(const QWidget *)> skip;
        // Texts a widget paints itself (a graph's scale figures), in the widget's coordinates.
        struct PaintedText
        {
            QRect rect;
            QString text;
        };
        std::function<QList<PaintedText>(const QWidget *)> painted;
    };

    struct Reading
    {
        double ratio = 1;
        QColor text;
        QColor background;
    };

    TextContrast() = delete;

    // One line per text below its minimum: where, what it says, the colours.
    static QStringList problems(QWidget *window, const Options &options);
    static QStringList problems(QWidget *window);

    // The reading of one box of an image; empty for an empty box. With a
    // surround (a larger rectangle), the background is the commonest pixel of
    // the surround outside the box: what a symbol that fills its box stands on.
    static std::optional<Reading> measure(const QImage &image, const QRect &box, const QRect &surround = QRect());
    // The WCAG contrast ratio of two opaque colours (1 to 21).
    static double ratio(const QColor &a, const QColor &b);
};
