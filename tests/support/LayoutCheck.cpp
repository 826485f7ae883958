#include "LayoutCheck.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

namespace {

QString rectText(const QRect &r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Faded out to nothing (an alternate view kept in place for a fade).
bool fadedOut(const QWidget *widget)
{
    const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(widget->graphicsEffect());
    return effect && effect->isEnabled() && effect->opacity() <= 0.01;
}

// Shown as part of the window: not hidden, not faded out, not a window of its own.
bool shownIn(const QWidget *child) { return !child->isWindow() && !child->isHidden() && !fadedOut(child); }

// A backdrop: a widget with nothing shown on it, drawn below a sibling it
// covers entirely (children are stacked in order, the last on top).
bool isBackdropOf(const QWidget *below, const QWidget *above, const QList<const QWidget *> &stacking)
{
    if (!below->geometry().contains(above->geometry()) || stacking.indexOf(below) > stacking.indexOf(above))
        return false;
    for (QObject *object : below->children())
        if (auto *child = qobject_cast<QWidget *>(object); child && shownIn(child))
            return false;
    return true;
}

QList<const QWidget *> shownChildren(const QWidget *parent)
{
    QList<const QWidget *> result;
    for (QObject *object : parent->children())
        if (auto *child = qobject_cast<QWidget *>(object); child && shownIn(child) && !child->geometry().isEmpty())
            result.append(child);
    return result;
}

// Controls whose parts are Qt's own business: not walked into.
bool isCompositeControl(const QWidget *widget)
{
    return qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QComboBox *>(widget)
           || qobject_cast<const QTabBar *>(widget)
           || (qobject_cast<const QAbstractScrollArea *>(widget) && !qobject_cast<const QScrollArea *>(widget));
}

// The content a scroll area scrolls, when the widget is one.
const QScrollArea *scrollAreaShowing(const QWidget *content)
{
    const QWidget *viewport = content->parentWidget();
    const QWidget *area = viewport ? viewport->parentWidget() : nullptr;
    const auto *scroll = qobject_cast<const QScrollArea *>(area);
    return scroll && scroll->viewport() == viewport && scroll->widget() == content ? scroll : nullptr;
}

QString name(const QWidget *widget)
{
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += QLatin1Char('#') + widget->objectName();
    return text;
}
} // namespace

QString LayoutCheck::path(const QWidget *widget)
{
    QStringList parts;
    for (const QWidget *w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
        parts.prepend(name(w));
    return parts.join(QStringLiteral(" > "));
}

void LayoutCheck::settle(QWidget *window)
{
    if (!window->isVisible())
        window->show();
    for (int round = 0; round < 3; ++round) {
        window->ensurePolished();
        for (QLayout *layout : window->findChildren<QLayout *>())
            layout->activate();
        if (window->layout())
            window->layout()->activate();
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

QStringList LayoutCheck::problems(QWidget *window) { return problems(window, Options()); }

QStringList LayoutCheck::problems(QWidget *window, const Options &options)
{
    QStringList out;
    if (!window)
        return {QStringLiteral("no window")};
    settle(window);
    checkWindow(window, options, out);
    walk(window, options, out);
    return out;
}

QStringList LayoutCheck::problemsOnEveryPage(QWidget *window, QStackedWidget *pages, const Options &options)
{
    QStringList out;
    if (!window || !pages)
        return {QStringLiteral("no window or no pages")};
    const int current = pages->currentIndex();
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        const QString page = pages->widget(i)->objectName().isEmpty() ? QString::number(i) : pages->widget(i)->objectName();
        for (const QString &problem : problems(window, options))
            out.append(QStringLiteral("page %1: %2").arg(page, problem));
    }
    pages->setCurrentIndex(current);
    settle(window);
    return out;
}

void LayoutCheck::checkWindow(const QWidget *window, const Options &options, QStringList &out)
{
    if (options.screen.isEmpty())
        return;
    const QSize size = window->frameGeometry().size();
    if (size.width() > options.screen.width() + options.tolerance
        || size.height() > options.screen.height() + options.tolerance)
        out.append(QStringLiteral("%1 is %2x%3, larger than the screen's %4x%5")
                       .arg(path(window))
                       .arg(size.width())
                       .arg(size.height())
                       .arg(options.screen.width())
                       .arg(options.screen.height()));
}

void LayoutCheck::walk(const QWidget *parent, const Options &options, QStringList &out)
{
    if (options.skipSubtree && options.skipSubtree(parent))
        return;
    if (isCompositeControl(parent))
        return;
    const QList<const QWidget *> children = shownChildren(parent);
    if (const auto *scroll = qobject_cast<const QScrollArea *>(parent)) {
        // Only the content: the viewport and the bars are the area's own.
        checkScrollArea(scroll, options, out);
        if (const QWidget *content = scroll->widget(); content && shownIn(content)) {
            walk(content, options, out);
        }
        return;
    }
    for (const QWidget *child : children)
        checkInsideParent(child, options, out);
    if (!qobject_cast<const QSplitter *>(parent) && !qobject_cast<const QTabWidget *>(parent))
        checkSiblings(children, options, out);
    for (const QWidget *child : children)
        walk(child, options, out);
}

void LayoutCheck::checkInsideParent(const QWidget *child, const Options &options, QStringList &out)
{
    // A splitter's handle reaches past its line on purpose (a wider grip).
    if (scrollAreaShowing(child) || qobject_cast<const QSplitterHandle *>(child))
        return;
    const QWidget *parent = child->parentWidget();
    const QRect room = parent->rect().adjusted(-options.tolerance, -options.tolerance, options.tolerance,
                                               options.tolerance);
    if (!room.contains(child->geometry()))
        out.append(QStringLiteral("%1 %2 lies outside its parent's %3x%4")
                       .arg(path(child), rectText(child->geometry()))
                       .arg(parent->width())
                       .arg(parent->height()));
}

void LayoutCheck::checkSiblings(const QList<const QWidget *> &children, const Options &options, QStringList &out)
{
    const auto overlays = [&](const QWidget *w) {
        return w->testAttribute(Qt::WA_TransparentForMouseEvents) || (options.mayOverlap && options.mayOverlap(w));
    };
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (overlays(children.at(i)))
            continue;
        for (qsizetype j = i + 1; j < children.size(); ++j) {
            if (overlays(children.at(j)))
                continue;
            if (isBackdropOf(children.at(i), children.at(j), children) || isBackdropOf(children.at(j), children.at(i), children))
                continue;
            const QRect a = children.at(i)->geometry();
            const QRect b = children.at(j)->geometry();
            const QRect common = a.intersected(b);
            if (common.width() > options.tolerance && common.height() > options.tolerance)
                out.append(QStringLiteral("%1 %2 overlaps %3 %4")
                               .arg(path(children.at(i)), rectText(a), name(children.at(j)), rectText(b)));
        }
    }
}

void LayoutCheck::checkScrollArea(const QWidget *widget, const Options &options, QStringList &out)
{
    const auto *scroll = qobject_cast<const QScrollArea *>(widget);
    const QWidget *content = scroll ? scroll->widget() : nullptr;
    if (!content || !shownIn(content))
        return;
    const QSize viewport = scroll->viewport()->size();
    const int needDown = content->height() - viewport.height();
    const int needRight = content->width() - viewport.width();
    const QScrollBar *down = scroll->verticalScrollBar();
    const QScrollBar *right = scroll->horizontalScrollBar();
    // The range counts, not the bar: an area may draw its own (overlay) bar or
    // be scrolled by the wheel and by dragging.
    if (needDown > options.tolerance && down->maximum() < needDown - options.tolerance)
        out.append(QStringLiteral("%1 shows %2 of its content's %3 px height and scrolls only %4 px (bar %5)")
                       .arg(path(scroll))
                       .arg(viewport.height())
                       .arg(content->height())
                       .arg(down->maximum())
                       .arg(!down->isVisibleTo(scroll) ? QStringLiteral("hidden") : QStringLiteral("shown")));
    if (needRight > options.tolerance && right->maximum() < needRight - options.tolerance)
        out.append(QStringLiteral("%1 shows %2 of its content's %3 px width and scrolls only %4 px (bar %5)")
                       .arg(path(scroll))
                       .arg(viewport.width())
                       .arg(content->width())
                       .arg(right->maximum())
                       .arg(!right->isVisibleTo(scroll) ? QStringLiteral("hidden") : QStringLiteral("shown")));
}
