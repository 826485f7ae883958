/*
 * Lays a Qt window out, walks the tree of its shown widgets and collects one line of text for each
 * child outside its parent, each pair of overlapping siblings, each scroll range that is too short
 * and each text cut by its box. The public calls settle the window first, because the later steps
 * only read geometry. walk() then recurses and hands widgets to the check steps, which share
 * nothing but the options and the list they append to. Geometry is compared in the parent's
 * coordinates, so siblings compare directly and a child compares with its parent's rect().
 */
#include "LayoutCheck.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <QToolButton>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>
#include <cmath>

namespace {

QString rectText(const QRect &r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Faded out to nothing (an alternate view kept in place for a fade).
bool fadedOut(const QWidget *widget)
{
    const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(widget->graphicsEffect());
    // A disabled effect leaves the widget drawn as usual, so only an enabled one counts. Opacity
    // up to 0.01 is taken as zero.
    return effect && effect->isEnabled() && effect->opacity() <= 0.01;
}

// Shown as part of the window: not hidden, not faded out, not a window of its own.
bool shownIn(const QWidget *child) { return !child->isWindow() && !child->isHidden() && !fadedOut(child); }

// A backdrop: a widget with nothing shown on it, drawn below a sibling it
// covers entirely (children are stacked in order, the last on top).
bool isBackdropOf(const QWidget *below, const QWidget *above, const QList<const QWidget *> &stacking)
{
    // Both geometries are in the common parent's coordinates. A lower index means lower in the
    // stack: a covering widget that lies above its sibling hides it and is no backdrop.
    if (!below->geometry().contains(above->geometry()) || stacking.indexOf(below) > stacking.indexOf(above))
        return false;
    // One shown child is enough to disqualify the widget, even a child of empty size, which
    // shownChildren() would leave out.
    for (QObject *object : below->children())
        if (auto *child = qobject_cast<QWidget *>(object); child && shownIn(child))
            return false;
    return true;
}

// Direct children in QObject order, which is the stacking order isBackdropOf() relies on, so the
// list must not be sorted. Widgets of empty size are dropped, as they can neither overlap a
// sibling nor be seen outside the parent.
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
    // QScrollArea is a QAbstractScrollArea too, but is let through because walk() follows its
    // content. Text edits and item views stay closed.
    return qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QComboBox *>(widget)
           || qobject_cast<const QTabBar *>(widget)
           || (qobject_cast<const QAbstractScrollArea *>(widget) && !qobject_cast<const QScrollArea *>(widget));
}

// The content a scroll area scrolls, when the widget is one.
const QScrollArea *scrollAreaShowing(const QWidget *content)
{
    // QScrollArea makes its content a child of the viewport, and the viewport is a child of the
    // area, hence the two steps up. The result is null for every widget that is not the area's
    // current content.
    const QWidget *viewport = content->parentWidget();
    const QWidget *area = viewport ? viewport->parentWidget() : nullptr;
    const auto *scroll = qobject_cast<const QScrollArea *>(area);
    return scroll && scroll->viewport() == viewport && scroll->widget() == content ? scroll : nullptr;
}

// The text a button shows: its mnemonic marks taken out.
QString shownButtonText(QString text)
{
    // A doubled ampersand stands for a real one, so it is parked as a control character while the
    // single marks are removed. "Save && &Quit" ends as "Save & Quit"; without the parking both
    // marks of the pair would go.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// The room a label's text has: its contents less margin and indent.
QRect labelRoom(const QLabel *label)
{
    const int margin = label->margin();
    QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    int indent = label->indent();
    // A negative indent means none was set. QLabel then uses half the width of an "x" if the label
    // has a frame, and nothing otherwise.
    if (indent < 0 && label->frameWidth() > 0)
        indent = label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    // The indent is lost only at an edge the text is aligned to, so centred text keeps the full
    // room. Just the size shrinks and the origin stays, which is enough because the callers read
    // only width and height.
    if (indent > 0) {
        if (label->alignment() & (Qt::AlignLeft | Qt::AlignRight))
            room.setWidth(room.width() - indent);
        if (label->alignment() & (Qt::AlignTop | Qt::AlignBottom))
            room.setHeight(room.height() - indent);
    }
    return room;
}

bool isRichText(const QLabel *label)
{
    // The same choice QLabel makes: AutoText is judged by its content, while an explicit PlainText
    // stays plain even if it holds tags.
    return label->textFormat() == Qt::RichText
           || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// The size a label's text takes laid out in its room (wrapped to its width when it wraps).
QSizeF labelTextSize(const QLabel *label, const QRect &room)
{
    if (isRichText(label)) {
        QTextDocument document;
        // A document has a margin of its own by default, which would count twice, as labelRoom()
        // has already taken the label's margin off.
        document.setDocumentMargin(0);
        document.setDefaultFont(label->font());
        document.setHtml(label->text());
        if (label->wordWrap()) {
            // The width must be set before the height is read, since it decides where lines break.
            // The ideal width can still exceed it when a word cannot be broken, and that shows up
            // as a text cut in width.
            document.setTextWidth(room.width());
            return {std::max(document.idealWidth(), 0.0), document.size().height()};
        }
        return {document.idealWidth(), document.size().height()};
    }
    const QFontMetricsF metrics(label->font());
    QString text = label->text();
    // QLabel treats an ampersand as a mnemonic mark only when it has a buddy; without one the
    // character is drawn and must be measured.
    if (label->buddy())
        text = shownButtonText(text);
    // The height of 1e6 leaves the text free to grow downwards, so only the room's width shapes
    // it.
    if (label->wordWrap())
        return metrics.boundingRect(QRectF(0, 0, room.width(), 1e6), Qt::TextWordWrap | Qt::AlignLeft, text).size();
    const QStringList lines = text.split(QLatin1Char('\n'));
    double width = 0;
    for (const QString &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    // Leading lies between lines only: three lines of height 16 with leading 2 need 16 * 3 + 2 * 2
    // = 52. Empty lines count towards the height as well.
    return {width, metrics.height() * lines.size() + metrics.leading() * (lines.size() - 1)};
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
    // The climb stops at the first window, which is included, so a dialog's path does not go on
    // into the window that owns it.
    for (const QWidget *w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
        parts.prepend(name(w));
    return parts.join(QStringLiteral(" > "));
}

// Runs three rounds because activating a layout can post resizes and layout requests that unsettle
// other layouts. It runs the real event loop, so timers and queued calls may fire meanwhile, and
// it leaves the window shown.
void LayoutCheck::settle(QWidget *window)
{
    if (!window->isVisible())
        window->show();
    for (int round = 0; round < 3; ++round) {
        window->ensurePolished();
        for (QLayout *layout : window->findChildren<QLayout *>())
            layout->activate();
        // Once more after the nested layouts, so that the outermost one works from their updated
        // size hints.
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
    // A missing window is itself a problem, so a caller expecting an empty list does not pass by
    // mistake.
    if (!window)
        return {QStringLiteral("no window")};
    settle(window);
    checkWindow(window, options, out);
    walk(window, options, out);
    return out;
}

// Repeats the full check of the window for each page, so a problem outside the stack is listed
// once per page. An empty stack gives an empty list.
QStringList LayoutCheck::problemsOnEveryPage(QWidget *window, QStackedWidget *pages, const Options &options)
{
    QStringList out;
    if (!window || !pages)
        return {QStringLiteral("no window or no pages")};
    const int current = pages->currentIndex();
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        // Pages without an object name are told apart by their index, counted from 0.
        const QString page = pages->widget(i)->objectName().isEmpty() ? QString::number(i) : pages->widget(i)->objectName();
        for (const QString &problem : problems(window, options))
            out.append(QStringLiteral("page %1: %2").arg(page, problem));
    }
    // Settled again so that the caller finds the geometry of the page it had before, not that of
    // the last one checked.
    pages->setCurrentIndex(current);
    settle(window);
    return out;
}

void LayoutCheck::checkWindow(const QWidget *window, const Options &options, QStringList &out)
{
    // A default QSize is -1 by -1, which counts as empty, so the check is off unless a screen is
    // given.
    if (options.screen.isEmpty())
        return;
    // The frame counts too, as a title bar takes screen space. Only the size is compared, not the
    // position: on a 1920 px wide screen with tolerance 2, 1922 passes and 1923 is reported.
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

// Checks the children of one widget and then goes down into each. A widget is therefore judged in
// its parent's round, where its place, overlaps and text are looked at.
void LayoutCheck::walk(const QWidget *parent, const Options &options, QStringList &out)
{
    // The skipped widget has already been checked as a child of its own parent; only what lies
    // beneath it is left out.
    if (options.skipSubtree && options.skipSubtree(parent))
        return;
    if (isCompositeControl(parent))
        return;
    const QList<const QWidget *> children = shownChildren(parent);
    if (const auto *scroll = qobject_cast<const QScrollArea *>(parent)) {
        // Only the content: the viewport and the bars are the area's own.
        checkScrollArea(scroll, options, out);
        // The content is not put through checkInsideParent(), since it may rightly be larger than
        // the viewport; checkScrollArea() has judged its size instead.
        if (const QWidget *content = scroll->widget(); content && shownIn(content)) {
            walk(content, options, out);
        }
        return;
    }
    for (const QWidget *child : children)
        checkInsideParent(child, options, out);
    // A text squeezed to nothing is cut too: empty boxes count here.
    if (options.texts)
        for (QObject *object : parent->children())
            if (auto *child = qobject_cast<QWidget *>(object); child && shownIn(child))
                checkText(child, options, out);
    // A splitter's handles may reach over its panes, and a tab bar may overlap the pane by style.
    // The children of both are still walked below.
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
    // The parent's rect() starts at 0,0, as does the child's coordinate system. With tolerance 1 a
    // 100x50 parent allows (-1,-1 102x52), so a child at x = -1 passes and one at -2 is reported.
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
    // An overlay exempts every pair it is part of, whichever of the two widgets it is.
    const auto overlays = [&](const QWidget *w) {
        return w->testAttribute(Qt::WA_TransparentForMouseEvents) || (options.mayOverlap && options.mayOverlap(w));
    };
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (overlays(children.at(i)))
            continue;
        for (qsizetype j = i + 1; j < children.size(); ++j) {
            if (overlays(children.at(j)))
                continue;
            // A childless 200x100 panel beneath a 180x80 label lying inside it is passed; the same
            // panel stacked above the label is reported.
            if (isBackdropOf(children.at(i), children.at(j), children) || isBackdropOf(children.at(j), children.at(i), children))
                continue;
            const QRect a = children.at(i)->geometry();
            const QRect b = children.at(j)->geometry();
            const QRect common = a.intersected(b);
            // Both sides must exceed the tolerance, so with tolerance 1 a strip one pixel wide is
            // ignored however long it is. Widgets that merely touch have an empty intersection.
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
    // The distance the bar has to cover, negative when the content is smaller than the viewport.
    // Content of 900 px in a 600 px viewport needs 300; with tolerance 5 a maximum of 295 passes
    // and 294 is reported.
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
    // isVisibleTo() asks whether the bar is hidden within its area, so the message holds even
    // while the area itself is not on screen.
    if (needRight > options.tolerance && right->maximum() < needRight - options.tolerance)
        out.append(QStringLiteral("%1 shows %2 of its content's %3 px width and scrolls only %4 px (bar %5)")
                       .arg(path(scroll))
                       .arg(viewport.width())
                       .arg(content->width())
                       .arg(right->maximum())
                       .arg(!right->isVisibleTo(scroll) ? QStringLiteral("hidden") : QStringLiteral("shown")));
}

// The first matching branch fills in the text, the size it needs and the room it has, and one
// comparison at the end serves them all. The order matters: labels and buttons have a "text"
// property too, so the general property branch must stay last.
void LayoutCheck::checkText(const QWidget *widget, const Options &options, QStringList &out)
{
    QString text;
    QSizeF need;
    QSize room;
    if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        if (label->text().isEmpty())
            return;
        text = label->text();
        const QRect box = labelRoom(label);
        room = box.size();
        need = labelTextSize(label, box);
    } else if (const auto *combo = qobject_cast<const QComboBox *>(widget)) {
        // An editable box shows its text in a line edit, which scrolls, so nothing is cut for
        // good.
        if (combo->isEditable() || combo->currentText().isEmpty())
            return;
        text = combo->currentText();
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.rect = combo->rect();
        option.editable = false;
        option.frame = combo->hasFrame();
        option.currentText = text;
        // The edit field is what the style leaves for the text beside the arrow and the frame; the
        // option must describe the box as drawn, or the style returns another rectangle.
        room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).size();
        const QIcon icon = combo->itemIcon(combo->currentIndex());
        // An icon takes its width plus 4 px from the line, so a 16 px icon adds 20 to the need.
        need = {QFontMetricsF(combo->font()).horizontalAdvance(text) + (icon.isNull() ? 0 : combo->iconSize().width() + 4),
                QFontMetricsF(combo->font()).height()};
    } else if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        const auto *tool = qobject_cast<const QToolButton *>(button);
        if (button->text().isEmpty() || (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly))
            return;
        text = shownButtonText(button->text());
        const QFontMetricsF metrics(button->font());
        const double icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        need = {metrics.horizontalAdvance(text) + icon, metrics.height()};
        QStyleOptionButton option;
        option.initFrom(button);
        option.rect = button->rect();
        option.text = text;
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        if (qobject_cast<const QCheckBox *>(button))
            room = button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button).size();
        else if (qobject_cast<const QRadioButton *>(button))
            room = button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button).size();
        else if (qobject_cast<const QPushButton *>(button))
            room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).size();
        else {
            // A tool button or a button of the program's own: the room its style asks for.
            room = button->size();
            // The hint replaces the need worked out above, because it covers the button's own
            // padding just as size() does. The bare text width would pass in a button too narrow
            // for both.
            need = button->sizeHint();
        }
    } else if (const int painted = widget->metaObject()->indexOfProperty("paintedTextWidth"); painted >= 0) {
        // A field painting runs of its own says how wide they are drawn whole.
        text = widget->property("text").toString();
        if (text.isEmpty())
            return;
        room = widget->size();
        // A height of 0 never counts as cut, so such a field is judged by width alone. The tool
        // tip is then searched for the HTML-escaped text, the form it must hold for the cut to be
        // accepted.
        need = {double(widget->metaObject()->property(painted).read(widget).toInt()), 0.0};
        // Cut on purpose: it draws "…" and its tool tip holds the whole text.
        if (need.width() > room.width() + options.tolerance && widget->toolTip().contains(text.toHtmlEscaped()))
            return;
    } else {
        // A widget painting a text of its own reports the room the text needs as its size hint.
        const int index = widget->metaObject()->indexOfProperty("text");
        // These types have a "text" property or scroll their content, so their size hint does not
        // tell whether a text is cut.
        if (index < 0 || qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QProgressBar *>(widget)
            || qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QAbstractScrollArea *>(widget))
            return;
        text = widget->metaObject()->property(index).read(widget).toString();
        if (text.isEmpty())
            return;
        room = widget->size();
        need = widget->sizeHint();
    }
    // Rounded up, since part of a pixel needs a whole one, but with 0.01 taken off first against
    // floating-point noise: 120.004 needs 120 and 120.3 needs 121.
    const int needWidth = int(std::ceil(need.width() - 0.01));
    const int needHeight = int(std::ceil(need.height() - 0.01));
    const bool cutWide = needWidth > room.width() + options.tolerance;
    const bool cutHigh = needHeight > room.height() + options.tolerance;
    if (!cutWide && !cutHigh)
        return;
    out.append(QStringLiteral("%1 shows \"%2\" in %3x%4 px, the text needs %5x%6")
                   .arg(path(widget), text.left(80))
                   .arg(room.width())
                   .arg(room.height())
                   .arg(needWidth)
                   .arg(needHeight));
}
