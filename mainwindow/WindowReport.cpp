/*
 * Turns the live widget tree into a JSON object and saves it. describe walks both tile
 * collections, then named parts of the view, then the application's visible dialogs, reading the
 * values afresh on every call. Tile and part positions go through rectIn, which gives them
 * relative to the window that holds the view; dialogs are listed without a position.
 */
#include "WindowReport.h"

#include "AtomicFileWrite.h"
#include "AttributedTextField.h"
#include "ConfigurationKeys.h"
#include "KTCollectionSummaryView.h"
#include "KTCollectionViewController.h"
#include "KTCollectionViewItem.h"
#include "HoverButton.h"
#include "KTStatusLight.h"
#include "MonitoredTarget.h"
#include "OverlayScrollView.h"
#include "TargetCollection.h"
#include "UsageMonitorPanel.h"
#include "ViewPalette.h"

#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

namespace {
// mapTo needs window to be the widget itself or one of its ancestors. A null on either side gives
// an empty object, so a reader must expect rectangles without any keys. Passing the window twice
// gives x 0, y 0 and its size.
QJsonObject rectIn(const QWidget *widget, const QWidget *window)
{
    if (!widget || !window)
        return {};
    const QPoint origin = widget->mapTo(window, QPoint(0, 0));
    return {{QStringLiteral("x"), origin.x()},
            {QStringLiteral("y"), origin.y()},
            {QStringLiteral("width"), widget->width()},
            {QStringLiteral("height"), widget->height()}};
}

// isVisibleTo disregards whether the window itself is on screen, so a hidden window still reports
// the text. A field hidden inside the window, or a null one, gives an empty string.
QString shownText(const AttributedTextField *field)
{
    return field && field->isVisibleTo(field->window()) ? field->text() : QString();
}
} // namespace

// An unset variable and an empty one look the same here: both give an empty string.
QString WindowReport::requestedPath() { return qEnvironmentVariable("CORVANE_WINDOW_REPORT"); }

QJsonObject WindowReport::describe(const KTCollectionViewController &controller)
{
    QJsonObject report;
    const QWidget *view = controller.view();
    const QWidget *window = view ? view->window() : nullptr;
    report.insert(QStringLiteral("window"), rectIn(window, window));
    // Only a window that has one: asking for it would turn a view that is
    // not in a window yet into a native window of its own, which then stays
    // a native child (drawn black) inside the translucent main window.
    if (window && window->internalWinId())
        report.insert(QStringLiteral("windowId"), QString::number(window->internalWinId()));
    report.insert(QStringLiteral("showMonitors"), controller.showMonitors());
    QJsonArray tiles;
    // The index written below counts within one collection, so it identifies a tile only together
    // with the collection name. A null collection is passed over by the loop condition.
    for (TargetCollection *collection : {controller.detailedCollectionView(), controller.summaryCollectionView()}) {
        for (qint64 i = 0; collection && i < collection->count(); ++i) {
            auto *item = qobject_cast<KTCollectionViewItem *>(collection->tileAt(i));
            // An entry without a tile item or a target is left out but still counted, so the
            // reported indexes can have gaps.
            const std::shared_ptr<MonitoredTarget> target = collection->targetAt(i);
            if (!item || !target)
                continue;
            // Supplies the texts for tiles of both collections. Apart from the status, which goes
            // through shownText, they are read even while their fields are hidden.
            const KTCollectionSummaryView *s = item->summaryView();
            // May be null; uuid and type are then written as empty strings, so the keys stay
            // present.
            const ConfigurationTargetRef config = target->configuration();
            // Its status also decides lampColor: for ConnectionQualityActive the item's ping
            // colour is passed along, for other statuses none is. QColor::name() then writes the
            // result as text, #ff0000 for pure red.
            const KTStatusLight *lamp = s->statusLight();
            QJsonObject tile{
                {QStringLiteral("collection"), collection->isDetailed() ? QStringLiteral("detailed") : QStringLiteral("summary")},
                {QStringLiteral("index"), int(i)},
                {QStringLiteral("uuid"), config ? config->stringValue(Keys::TargetUuid) : QString()},
                {QStringLiteral("type"), config ? config->stringValue(Keys::TargetType) : QString()},
                {QStringLiteral("description"), s->tfDescription()->text()},
                {QStringLiteral("host"), s->tfHostnameInterface()->text()},
                {QStringLiteral("status"), shownText(s->tfError())},
                {QStringLiteral("detailsTabIndex"), int(s->detailsTabIndex())},
                {QStringLiteral("downRate"), s->tfDownRate()->text()},
                {QStringLiteral("upRate"), s->tfUpRate()->text()},
                {QStringLiteral("ping"), s->tfPing()->text()},
                {QStringLiteral("lampStatus"), qint64(lamp->status())},
                {QStringLiteral("lampColor"),
                 ViewPalette::toQColor(KTStatusLight::baseColorForStatus(
                                           lamp->status(), lamp->status() == KTStatusLight::ConnectionQualityActive
                                                               ? std::optional<KTColor>(ViewPalette::fromQColor(item->pingColor()))
                                                               : std::nullopt))
                     .name()},
                {QStringLiteral("frame"), rectIn(item->widget(), window)},
                {QStringLiteral("lamp"), rectIn(lamp, window)},
                {QStringLiteral("grip"), rectIn(s->ivDragGrip(), window)},
                {QStringLiteral("disclosure"), rectIn(s->disclosureTriangle(), window)},
                {QStringLiteral("settings"), rectIn(s->hoverSettings(), window)},
                {QStringLiteral("downTotal"), s->tfDownTotal()->text()},
                {QStringLiteral("upTotal"), s->tfUpTotal()->text()},
            };
            // The viewport is the visible area of the graph, not its whole scrolled content. A
            // tile without a scroll view gets no graph key.
            if (item->scrollView())
                tile.insert(QStringLiteral("graph"), rectIn(item->scrollView()->viewport(), window));
            tiles.append(tile);
        }
    }
    report.insert(QStringLiteral("tiles"), tiles);

    // The window's parts, and how far each tile list scrolls.
    QJsonObject parts;
    if (view) {
        for (const QWidget *part : view->findChildren<QWidget *>()) {
            // Only widgets with these object names are reported here, so renaming one where it is
            // created silently drops it from the report. Being static, the list is built once and
            // not for each child.
            static const QStringList named{QStringLiteral("topStackView"), QStringLiteral("monitorsHeaderView"),
                                           QStringLiteral("showMonitorsButton"), QStringLiteral("collectionsSplitView"),
                                           QStringLiteral("attachedWindowFooter"), QStringLiteral("DashboardView"),
                                           QStringLiteral("corvaneIcon"), QStringLiteral("addTargetButton"),
                                           QStringLiteral("preferencesButton")};
            if (!named.contains(part->objectName()) || !part->isVisibleTo(window))
                continue;
            parts.insert(part->objectName(), rectIn(part, window));
        }
        for (const QScrollArea *scroll : view->findChildren<QScrollArea *>()) {
            if (scroll->objectName() != QStringLiteral("detailedScrollView")
                && scroll->objectName() != QStringLiteral("summaryScrollView"))
                continue;
            // Unlike the named parts above, the tile lists are reported even when hidden. A scroll
            // value of 0 with a larger maximum means the list is at its top with more below.
            QJsonObject entry = rectIn(scroll, window);
            entry.insert(QStringLiteral("scroll"), scroll->verticalScrollBar()->value());
            entry.insert(QStringLiteral("scrollMaximum"), scroll->verticalScrollBar()->maximum());
            entry.insert(QStringLiteral("contentHeight"), scroll->widget() ? scroll->widget()->height() : 0);
            parts.insert(scroll->objectName(), entry);
        }
        // The panel or its view can be absent, so both are tested first. A strip hidden inside the
        // window is left out together with its menu button.
        if (const UsageMonitorPanel *usage = controller.usageMonitorViewController(); usage && usage->view()
            && usage->view()->isVisibleTo(window))
        {
            parts.insert(QStringLiteral("usageMonitor"), rectIn(usage->view(), window));
            if (const QWidget *menu = usage->view()->findChild<QWidget *>(QStringLiteral("menuButton")))
                parts.insert(QStringLiteral("usageMenuButton"), rectIn(menu, window));
        }
    }
    report.insert(QStringLiteral("parts"), parts);

    // The alerts and sheets the user sees, wherever they hang.
    QJsonArray dialogs;
    // Going through the application's windows instead of the view's children also finds dialogs
    // that have another parent or none.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const auto *dialog = qobject_cast<const QDialog *>(widget);
        if (!dialog || !dialog->isVisible())
            continue;
        QJsonObject entry{{QStringLiteral("name"), dialog->objectName()},
                          {QStringLiteral("title"), dialog->windowTitle()}};
        if (const auto *box = qobject_cast<const QMessageBox *>(dialog)) {
            entry.insert(QStringLiteral("text"), box->text());
            entry.insert(QStringLiteral("informativeText"), box->informativeText());
        }
        dialogs.append(entry);
    }
    report.insert(QStringLiteral("dialogs"), dialogs);
    return report;
}

bool WindowReport::write(const KTCollectionViewController &controller, const QString &path)
{
    // The JSON is complete before the file is opened. A failed save returns false without a
    // reason, as no error string is passed.
    return AtomicFileWrite::write(path, QJsonDocument(describe(controller)).toJson());
}
