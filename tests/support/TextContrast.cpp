/*
 * Renders a window into an image and reports the texts and icons whose drawn pixels contrast too
 * little with what is behind them. problems() settles the window, grabs it and starts walk(),
 * which goes down the widget tree and asks boxesOf() where an enabled child draws something. A box
 * is moved from widget to window coordinates, clipped to what shownPart() leaves visible and read
 * by measure(), which works on pixels alone and knows nothing of widgets. The image and the live
 * geometry have to match, so nothing may move between the grab and the end of the walk.
 */
#include "TextContrast.h"

#include "LayoutCheck.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>
#include <cmath>

namespace {

// Turns one 0 to 255 sRGB channel into linear light, by a plain division for dark values and a
// power curve above: 10 gives 0.039 / 12.92 = 0.003, 128 gives about 0.216.
double channel(double c)
{
    c /= 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    // The weights add up to 1, so black gives 0 and white 1, which keeps ratio() between 1 and 21.
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// A text to measure: where it is drawn in the widget, what it says.
struct Box
{
    QRect rect;
    QString text;
    // Selects the lower minimum in walk() and a background read from around the box instead of
    // inside it.
    bool icon = false;
};

QString shortText(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.size() > 40 ? text.left(39) + QChar(0x2026) : text;
}

// Boxes are in the widget's own coordinates. The first matching type wins, so the order counts:
// spin boxes have a "text" property too, and without their empty branch the value would be
// measured there and again in the line edit inside.
QList<Box> boxesOf(QWidget *w)
{
    QList<Box> boxes;
    if (auto *label = qobject_cast<QLabel *>(w)) {
        if (!label->pixmap().isNull())
            boxes.append({label->contentsRect(), label->toolTip().isEmpty() ? QStringLiteral("(image)") : label->toolTip(), true});
        else if (!label->text().trimmed().isEmpty())
            boxes.append({label->contentsRect(), label->text()});
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        // A spin box's or an editable combo box's field is measured as a field;
        // so is a read-only field without an echo, which draws its text itself.
        const bool drawsItsOwnText = edit->echoMode() == QLineEdit::NoEcho && edit->isReadOnly();
        // Masked input is left out, since the characters on screen are not those of text(). An
        // empty field gives no box, so a placeholder is not measured.
        if (!edit->text().isEmpty() && (edit->echoMode() == QLineEdit::Normal || drawsItsOwnText)) {
            QStyleOptionFrame option;
            option.initFrom(edit);
            option.lineWidth = edit->hasFrame() ? 1 : 0;
            boxes.append({edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit), edit->text()});
        }
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        // An editable combo box is left to the line edit inside it, which walk() reaches by
        // itself.
        if (!combo->isEditable() && !combo->currentText().isEmpty()) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            // The edit field excludes the drop-down arrow, whose pixels could otherwise pass for
            // the text colour.
            boxes.append({combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo),
                          combo->currentText()});
        }
    } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
        if (!group->title().isEmpty()) {
            QStyleOptionGroupBox option;
            option.initFrom(group);
            // The style places the label by the size of the title and, for a checkable group, by
            // the room the check box takes, so the option needs both.
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel;
            if (group->isCheckable())
                option.subControls |= QStyle::SC_GroupBoxCheckBox;
            boxes.append({group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group),
                          group->title()});
        }
    } else if (auto *tabs = qobject_cast<QTabBar *>(w)) {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabEnabled(i) && tabs->isTabVisible(i) && !tabs->tabText(i).isEmpty())
                boxes.append({tabs->tabRect(i).adjusted(4, 2, -4, -2), tabs->tabText(i)});
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        auto *tool = qobject_cast<QToolButton *>(button);
        // A tool button may carry a text it does not draw; in icon-only style its icon is measured
        // instead.
        const bool iconOnly = button->text().isEmpty() || (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly);
        if (iconOnly) {
            if (!button->icon().isNull())
                boxes.append({button->rect(), button->toolTip().isEmpty() ? QStringLiteral("(icon)") : button->toolTip(), true});
        } else {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            // Check boxes and radio buttons have a contents area beside the indicator; a rectangle
            // that included the indicator could yield the tick mark's colour as the text's.
            QStyle::SubElement element = QStyle::SE_PushButtonContents;
            if (qobject_cast<QCheckBox *>(button))
                element = QStyle::SE_CheckBoxContents;
            else if (qobject_cast<QRadioButton *>(button))
                element = QStyle::SE_RadioButtonContents;
            const QRect rect = tool ? button->rect().adjusted(2, 2, -2, -2)
                                    : button->style()->subElementRect(element, &option, button);
            boxes.append({rect, button->text()});
        }
    } else if (qobject_cast<QAbstractSpinBox *>(w)) {
        // Its field is a line edit of its own.
    } else if (const QVariant text = w->property("text"); text.typeId() == QMetaType::QString) {
        // A widget that paints a text of its own.
        if (!text.toString().trimmed().isEmpty())
            boxes.append({w->rect(), text.toString()});
    } else if (auto *view = qobject_cast<QAbstractItemView *>(w); view && view->model()) {
        // Only the rows directly under the root index are visited, so the child rows of an
        // expanded tree give no boxes.
        const QAbstractItemModel *model = view->model();
        const QRect shown = view->viewport()->rect();
        // visualRect() is relative to the viewport, which headers and frames shift inside the
        // view, while boxes are relative to the view.
        const QPoint offset = view->viewport()->mapTo(view, QPoint(0, 0));
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
            for (int column = 0; column < model->columnCount(view->rootIndex()); ++column) {
                const QModelIndex index = model->index(row, column, view->rootIndex());
                const QString text = index.data(Qt::DisplayRole).toString();
                const QRect rect = view->visualRect(index) & shown;
                if (text.isEmpty() || rect.isEmpty() || !(model->flags(index) & Qt::ItemIsEnabled))
                    continue;
                boxes.append({rect.translated(offset), text});
            }
    }
    return boxes;
}

// Faded out to nothing: not shown (a hover toolbar away from the pointer).
bool fadedOut(const QWidget *widget)
{
    // Looks at the widget's own effect only; walk() drops a faded widget with its subtree, so the
    // children need no look at their ancestors.
    const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(widget->graphicsEffect());
    return effect && effect->isEnabled() && effect->opacity() <= 0.01;
}

// The part of the widget the window shows, in window coordinates: inside
// every ancestor (a scroll area's viewport cuts off what is scrolled away).
QRect shownPart(const QWidget *widget, const QWidget *window)
{
    QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget *w = widget->parentWidget(); w && w != window; w = w->parentWidget())
        shown &= QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    return shown & window->rect();
}

// Measures the children of the given widget, not the widget itself. A hidden, faded or skipped
// child is dropped with its subtree, and so is a child window, which the grabbed image does not
// contain.
void walk(QWidget *window, const QImage &image, QWidget *widget, const TextContrast::Options &options, QStringList &out)
{
    for (QObject *object : widget->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow() || !child->isVisible() || fadedOut(child) || (options.skip && options.skip(child)))
            continue;
        if (child->isEnabled()) {
            const QRect shown = shownPart(child, window);
            const QPoint origin = child->mapTo(window, QPoint(0, 0));
            QList<Box> boxes = boxesOf(child);
            if (options.painted)
                for (const TextContrast::Options::PaintedText &text : options.painted(child))
                    boxes.append({text.rect, text.text});
            for (const Box &box : std::as_const(boxes)) {
                const QRect whole = box.rect.translated(origin);
                // Lost height drops the box, lost width does not: a 20 pixel high line with 12
                // rows visible is passed over, while one cut off at the right is read in the part
                // that shows.
                const QRect area = whole & shown & image.rect();
                // A line scrolled half out of view is not read there.
                if (area.height() < whole.height())
                    continue;
                // A symbol stands on what is around it (it may fill its box).
                const std::optional<TextContrast::Reading> reading =
                    box.icon ? TextContrast::measure(image, area, whole.adjusted(-2, -2, 2, 2) & shown)
                             : TextContrast::measure(image, area);
                const double minimum = box.icon ? options.minimumIcon : options.minimumText;
                if (reading && reading->ratio < minimum)
                    out << QStringLiteral("%1 \"%2\": %3:1 (%4 on %5), below %6:1")
                               .arg(LayoutCheck::path(child), shortText(box.text))
                               .arg(reading->ratio, 0, 'f', 2)
                               .arg(reading->text.name(), reading->background.name())
                               .arg(minimum);
            }
        }
        // The parts of a spin box are measured as its field.
        walk(window, image, child, options, out);
    }
}
} // namespace

double TextContrast::ratio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black and
    // white give 1.05 / 0.05 = 21, equal colours 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

namespace {
// How many pixels of each colour the area holds, of those the filter takes.
QHash<QRgb, int> colourCounts(const QImage &image, const QRect &area, const std::function<bool(int, int)> &take)
{
    // The area has to lie inside the image, as pixel() is called without a check; measure() clips
    // it first. Forcing the alpha to opaque lets equal colours share one key.
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (take(x, y))
                ++counts[image.pixel(x, y) | 0xff000000u];
    return counts;
}

QRgb commonest(const QHash<QRgb, int> &counts)
{
    // Needs at least one entry, because the first key is read unconditionally. On a tie the colour
    // met first stays, and a QHash promises no order.
    QRgb best = counts.cbegin().key();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(best))
            best = it.key();
    return best;
}
} // namespace

std::optional<TextContrast::Reading> TextContrast::measure(const QImage &image, const QRect &box, const QRect &surround)
{
    const QRect area = box & image.rect();
    const QRect ring = surround & image.rect();
    if (area.isEmpty())
        return std::nullopt;
    const QHash<QRgb, int> counts = colourCounts(image, area, [](int, int) { return true; });
    // Pixels of the box itself are left out, so a symbol that fills its box cannot become its own
    // background. If nothing remains around it, the box's own counts are used below.
    const QHash<QRgb, int> around = ring.isEmpty() ? QHash<QRgb, int>()
                                                   : colourCounts(image, ring, [&](int x, int y) { return !area.contains(x, y); });
    Reading reading;
    reading.background = QColor(commonest(around.isEmpty() ? counts : around));
    // With a ratio starting at 1, a box of a single colour reads 1:1, so a text painted in its
    // background's colour is reported rather than missed.
    reading.text = reading.background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // Contrast decides, not the number of pixels: one stray border pixel in the box can set
        // the reading, which is why boxesOf() trims its rectangles.
        const double r = ratio(QColor(it.key()), reading.background);
        if (r > reading.ratio) {
            reading.ratio = r;
            reading.text = QColor(it.key());
        }
    }
    return reading;
}

QStringList TextContrast::problems(QWidget *window) { return problems(window, Options()); }

QStringList TextContrast::problems(QWidget *window, const Options &options)
{
    QStringList out;
    // A null window counts as a problem, so a test expecting an empty list fails instead of
    // passing with nothing measured.
    if (!window)
        return {QStringLiteral("no window")};
    LayoutCheck::settle(window);
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    walk(window, image, window, options, out);
    out.removeDuplicates();
    return out;
}
