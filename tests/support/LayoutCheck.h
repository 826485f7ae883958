#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

class QStackedWidget;
class QWidget;

// Geometry checks over a window's widget tree, as a user on a given screen
// would meet them:
// - the window fits the screen's available size;
// - every shown child lies inside its parent's rectangle, except the
//   content of a scroll area, which may be larger than the viewport as long
//   as the scroll bars reach all of it;
// - shown siblings do not overlap (a widget transparent for mouse events is
//   a drawing laid over its siblings on purpose, a childless widget below a
//   sibling it covers is its backdrop, and the scroll areas', tab bars' and
//   splitters' own parts are left to Qt); a widget faded out to nothing (an
//   alternate kept in place) counts as not shown;
// - every scroll area's range reaches the bottom and right edge of its content;
// - every shown text fits its box at the widget's own font: a label's text
//   (each line, or wrapped to its width when it wraps), a button's, a check
//   box's, a combo box's current text, and a widget that paints a "text"
//   property of its own (its size hint is the room that text needs), or a
//   field that says how wide its painted runs are ("paintedTextWidth"). A
//   label cut on purpose is measured as shown, "…" and all; a painted field
//   cut on purpose passes when its tool tip holds the whole text.
//
// Each problem is one line naming the widget by its path of class and object
// names, so a failure says what to fix. Checks are separate steps over the
// same walk; add a step for a new kind of check.
class LayoutCheck
{
public:
    struct Options
    {
        // The screen's available size; empty: the window's size is not checked.
        QSize screen;
        // Pixels a child may stand out of its parent, or siblings overlap, before it counts.
        int tolerance = 0;
        // Widgets allowed to overlap their siblings, besides the built-in ones.
        std::function<bool(const QWidget *)> mayOverlap;
        // Widgets whose subtree is not walked (their drawing is their own).
        std::function<bool(const QWidget *)> skipSubtree;
        // Whether texts are measured against their boxes.
        bool texts = true;
    };

    LayoutCheck() = delete;

    // Problems in the window and everything shown under it. The window need
    // not be on screen: layouts are activated and pending events handled first.
    static QStringList problems(QWidget *window, const Options &options);
    static QStringList problems(QWidget *window);
    // The same for every page of a stack in the window (a tab widget's, a
    // wizard's), each made current in turn (the problems say which page);
    // the current page is restored.
    static QStringList problemsOnEveryPage(QWidget *window, QStackedWidget *pages, const Options &options);

    // "QDialog#preferences > QTabWidget#tabs > QWidget#usage".
    static QString path(const QWidget *widget);
    // Lays the window out as showing it would: polish, activate layouts, post events.
    static void settle(QWidget *window);

private:
    static void checkWindow(const QWidget *window, const Options &options, QStringList &out);
    static void walk(const QWidget *parent, const Options &options, QStringList &out);
    static void checkInsideParent(const QWidget *child, const Options &options, QStringList &out);
    static void checkSiblings(const QList<const QWidget *> &children, const Options &options, QStringList &out);
    static void checkScrollArea(const QWidget *widget, const Options &options, QStringList &out);
    static void checkText(const QWidget *widget, const Options &options, QStringList &out);
};
