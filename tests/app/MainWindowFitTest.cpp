// The main window against the screen it opens on: as tall as its content
// (usage strip, dashboard, header, tiles, footer) plus the bubble's margins
// and arrow, never taller than the screen, the tiles scrolling to the last
// one when they do not fit; still shown and still fitting after the tiles
// are hidden and shown and a tile is collapsed and expanded. Runs on an
// offscreen desktop of two screens (fit-screens.json): 1024x600 and 1600x1000.

#include "AttachedWindow.h"
#include "KTCollectionViewController.h"
#include "GraphDataArray.h"
#include "LayoutCheck.h"
#include "NotificationCenter.h"
#include "RealWindowsFixture.h"
#include "TargetCollection.h"
#include "TargetTile.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScopeGuard>
#include <QStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <gtest/gtest.h>

namespace {
// One problem a line, for a readable failure.
std::string lines(const QStringList &problems) { return problems.join(QLatin1Char('\n')).toStdString(); }

QScreen *screenSized(const QSize &size)
{
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->geometry().size() == size)
            return screen;
    return nullptr;
}
} // namespace

class MainWindowFitTest : public RealWindowsFixture
{
protected:
    // Starts with `detailed` graph tiles and `summary` strips, the dashboard
    // and the usage strip on, and opens the bubble on the screen.
    AttachedWindow *open(int detailed, int summary, QScreen *screen)
    {
        QVariantList targets;
        for (int i = 0; i < detailed + summary; ++i)
            targets.append(target(i, i < detailed ? 1 : 0));
        Configuration::set(Keys::ShowMonitors, true);
        Configuration::set(Keys::DashboardEnabled, true);
        Configuration::set(Keys::UsageMonitorEnabled, true);
        Configuration::set(Keys::UsageMonitorShowInMainView, true);
        Configuration::set(Keys::GraphLayout, qint64(0));
        if (!targets.isEmpty())
            Configuration::set(Keys::InternetGatewayTargetUuid, QStringLiteral("UUID-L0"));
        start(targets, true);
        main = controller->mainViewController();
        main->updateSysInfo(); // the end of the starting phase
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !main->isStarting() && !main->isRearrangePending(); }, 3000));
        const QRect area = screen->availableGeometry();
        controller->toggleAttachedWindowAtPoint(QPointF(area.x() + area.width() / 2, area.y() + 1));
        TestSupport::spin(20);
        return controller->attachedWindow();
    }

    // Everything the window must be, wherever it stands: the list of what is wrong.
    QStringList fitProblems(AttachedWindow *window, QScreen *screen) const
    {
        QStringList out;
        if (!window || !window->isVisible())
            return {QStringLiteral("the window is not shown")};
        LayoutCheck::settle(window);
        const QRect area = screen->availableGeometry();
        const QWidget *view = window->view();
        const int chrome = window->height() - view->height();
        if (!area.contains(window->frameGeometry()))
            out << QStringLiteral("window (%1,%2 %3x%4) is off the screen's %5x%6")
                       .arg(window->x())
                       .arg(window->y())
                       .arg(window->width())
                       .arg(window->height())
                       .arg(area.width())
                       .arg(area.height());
        if (window->windowPosition() != 1 && window->windowPosition() < 9)
            out << QStringLiteral("the bubble hangs on side %1, not below the point").arg(window->windowPosition());
        if (chrome != 2 * 2 + 10)
            out << QStringLiteral("the bubble adds %1 px to the content's height, not its margins and arrow (14)").arg(chrome);
        // The content's parts, stacked without gaps or overlap, fill it exactly.
        int bottom = 0;
        for (const QWidget *part : view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (part->isHidden())
                continue;
            if (part->y() != bottom)
                out << QStringLiteral("%1 starts at %2, not at %3").arg(part->objectName()).arg(part->y()).arg(bottom);
            bottom = part->geometry().bottom() + 1;
        }
        if (bottom != view->height())
            out << QStringLiteral("the parts end at %1 in a content %2 tall").arg(bottom).arg(view->height());
        if (int(main->allViewsHeight()) != view->height())
            out << QStringLiteral("content %1 tall, laid out for %2").arg(view->height()).arg(main->allViewsHeight());
        // Every tile can be scrolled to: each collection's range reaches its last tile.
        const auto *split = view->findChild<QSplitter *>(QStringLiteral("collectionsSplitView"));
        for (TargetCollection *collection : {main->detailedCollectionView(), main->summaryCollectionView()}) {
            if (collection->count() == 0 || !main->showMonitors())
                continue;
            const QRect last = collection->itemFrame(collection->count() - 1);
            const auto *scroll = qobject_cast<QScrollArea *>(collection->widget()->parentWidget()->parentWidget());
            if (!scroll)
                continue;
            const int reachable = scroll->viewport()->height() + scroll->verticalScrollBar()->maximum();
            if (reachable < last.bottom() + 1)
                out << QStringLiteral("%1: the last tile ends at %2, scrolling reaches %3")
                           .arg(scroll->objectName())
                           .arg(last.bottom() + 1)
                           .arg(reachable);
        }
        Q_UNUSED(split);
        LayoutCheck::Options options;
        options.screen = area.size();
        out << LayoutCheck::problems(window, options);
        return out;
    }

    KTCollectionViewController *main = nullptr;
};

// Tile counts against screen heights: as tall as the content when it fits,
// the screen's height and scrolling when it does not.
TEST_F(MainWindowFitTest, TheWindowIsAsTallAsItsContentUpToTheScreenThenScrolls)
{
    struct Case {
        QSize screen;
        int detailed;
        int summary;
        bool fits;
    } cases[] = {
        {{1024, 600}, 0, 0, true},   {{1024, 600}, 1, 0, true},  {{1024, 600}, 2, 1, false},
        {{1024, 600}, 4, 2, false},  {{1600, 1000}, 1, 0, true}, {{1600, 1000}, 3, 1, true},
        {{1600, 1000}, 4, 3, false}, {{1600, 1000}, 12, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 screen, %3 graph tiles, %4 strips")
                         .arg(c.screen.width())
                         .arg(c.screen.height())
                         .arg(c.detailed)
                         .arg(c.summary)
                         .toStdString());
        QScreen *screen = screenSized(c.screen);
        ASSERT_NE(screen, nullptr) << "the test's desktop has a screen of this size";
        AttachedWindow *window = open(c.detailed, c.summary, screen);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(lines(fitProblems(window, screen)), "");
        const int content = main->allViewsHeight();
        const int tiles = int(main->detailedCollectionViewHeight() + main->summaryCollectionViewHeight());
        int fullTiles = 0;
        for (TargetCollection *collection : {main->detailedCollectionView(), main->summaryCollectionView()})
            fullTiles += collection->contentHeight();
        EXPECT_EQ(tiles == fullTiles, c.fits) << tiles << " of " << fullTiles << " px of tiles shown";
        if (!c.fits)
            EXPECT_GE(window->height(), screen->availableGeometry().height() - 10 - 1)
                << "what does not fit takes the screen's height";
        EXPECT_EQ(window->height(), content + 14);

        // Hiding and showing the tiles, collapsing and expanding one: shown, fitting, in place.
        const QPointF point = window->point();
        main->setShowMonitors(false);
        EXPECT_EQ(lines(fitProblems(controller->attachedWindow(), screen)), "") << "tiles hidden";
        main->setShowMonitors(true);
        EXPECT_EQ(lines(fitProblems(controller->attachedWindow(), screen)), "") << "tiles shown";
        if (c.detailed > 0) {
            const auto target = main->detailedCollectionView()->targetAt(0);
            main->setMonitoredTargetViewMode(target, 0);
            EXPECT_EQ(lines(fitProblems(controller->attachedWindow(), screen)), "") << "a tile collapsed";
            main->setMonitoredTargetViewMode(target, 1);
            EXPECT_EQ(lines(fitProblems(controller->attachedWindow(), screen)), "") << "expanded again";
        }
        EXPECT_EQ(controller->attachedWindow(), window) << "the same window throughout";
        EXPECT_EQ(window->point(), point);
        controller.reset();
        TestSupport::spin(20);
    }
}

// Long names and real rates on the tiles and the dashboard, light and dark,
// on either screen: every text the window shows fits its box at the font in
// use (the layout check measures each against its widget).
TEST_F(MainWindowFitTest, EveryTextFitsItsBoxInLightAndDark)
{
    const QStringList names{QStringLiteral("Journey Router"), QStringLiteral("CloudFlare DNS"),
                            QStringLiteral("This computer ('corvane-test-host')"), QStringLiteral("Google Public DNS"),
                            QStringLiteral("The router upstairs, the one behind the bookcase in the spare room")};
    struct Case {
        QSize screen;
        qint64 interfaceMode; // 1 light, 2 dark
    } cases[] = {{{1024, 600}, 1}, {{1024, 600}, 2}, {{1600, 1000}, 1}, {{1600, 1000}, 2}};
    // The look the other tests run in, put back at the end.
    const QPalette palette = QApplication::palette();
    const QString style = QApplication::style()->name();
    const auto restore = qScopeGuard([&] {
        Configuration::set(Keys::InterfaceMode, QVariant());
        QApplication::setStyle(style);
        QApplication::setPalette(palette);
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 screen, %3").arg(c.screen.width()).arg(c.screen.height())
                         .arg(c.interfaceMode == 2 ? QStringLiteral("dark") : QStringLiteral("light"))
                         .toStdString());
        QScreen *screen = screenSized(c.screen);
        ASSERT_NE(screen, nullptr);
        Configuration::set(Keys::InterfaceMode, c.interfaceMode);
        QVariantList targets;
        for (int i = 0; i < names.size(); ++i) {
            QVariantMap t = target(i, i < 2 ? 1 : 0);
            t.insert(Keys::TargetDescription, names.at(i));
            targets.append(t);
        }
        Configuration::set(Keys::ShowMonitors, true);
        Configuration::set(Keys::DashboardEnabled, true);
        Configuration::set(Keys::UsageMonitorEnabled, true);
        Configuration::set(Keys::UsageMonitorShowInMainView, true);
        Configuration::set(Keys::GraphLayout, qint64(0));
        Configuration::set(Keys::InternetGatewayTargetUuid, QStringLiteral("UUID-L0"));
        start(targets, true);
        main = controller->mainViewController();
        main->updateSysInfo();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !main->isStarting() && !main->isRearrangePending(); }, 3000));
        const QRect area = screen->availableGeometry();
        controller->toggleAttachedWindowAtPoint(QPointF(area.x() + area.width() / 2, area.y() + 1));
        AttachedWindow *window = controller->attachedWindow();
        ASSERT_NE(window, nullptr);
        // Rates on every tile and on the dashboard's nodes.
        const auto rated = [&] {
            for (const auto &target : controller->monitoredTargets()) {
                const QString rate = target->inDataArray()->latestAsFormattedString();
                if (rate.isEmpty() || rate.startsWith(QLatin1String("0.0 ")))
                    return false;
            }
            // The dashboard's router shows its figures (a painted text of its own).
            for (const QWidget *w : window->findChildren<QWidget *>())
                if (QLatin1String(w->metaObject()->className()) == QLatin1String("FormattedTextLabel") && w->isVisible()
                    && w->property("text").toString().contains(QLatin1String("B/s"))
                    && !w->property("text").toString().contains(QLatin1String("0.0 ")))
                    return true;
            return false;
        };
        ASSERT_TRUE(TestSupport::waitUntil(rated, 10000)) << "time-out waiting for a rate on every target";
        TestSupport::spin(20);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window).lightness() < 128, c.interfaceMode == 2);
        EXPECT_EQ(lines(fitProblems(window, screen)), "");
        controller.reset();
        TestSupport::spin(20);
    }
}

// Before any target exists (a click on the tray during the first-time
// setup) the window still holds its whole header and footer.
TEST_F(MainWindowFitTest, WithNothingToShowTheHeaderAndFooterAreWhole)
{
    Configuration::set(Keys::ShowMonitors, false);
    Configuration::set(Keys::DashboardEnabled, false);
    start({}, true);
    main = controller->mainViewController();
    main->updateSysInfo(); // past the starting phase: no placeholder with the monitors hidden
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !main->isStarting(); }, 3000));
    QScreen *screen = screenSized({1024, 600});
    ASSERT_NE(screen, nullptr);
    controller->toggleAttachedWindowAtPoint(QPointF(screen->availableGeometry().center().x(), 1));
    AttachedWindow *window = controller->attachedWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(lines(fitProblems(window, screen)), "");
    EXPECT_EQ(window->view()->height(), KTCollectionViewController::HeaderHeight + KTCollectionViewController::FooterHeight);
    for (const char *button : {"corvaneIcon", "preferencesButton", "quitButton"}) {
        const QWidget *b = window->findChild<QWidget *>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr) << button;
        EXPECT_TRUE(window->rect().contains(QRect(b->mapTo(window, QPoint(0, 0)), b->size()))) << button;
    }
}

// Asked to show from a second launch before the tray was ever clicked, and
// with no tray geometry to go by, the window opens pinned: a bubble would
// point at nothing. That is not the user's choice: it is not stored.
TEST_F(MainWindowFitTest, WithNoPlaceToHangFromTheWindowOpensPinnedForThisTimeOnly)
{
    start({target(0, 1)}, true);
    main = controller->mainViewController();
    controller->showMainWindow();
    AttachedWindow *window = controller->attachedWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isPinned());
    EXPECT_TRUE(controller->isMainWindowPinned()) << "it does not close when it loses the focus";
    EXPECT_FALSE(Configuration::getBool(Keys::MainWindowIsPinned));

    // Once dropped, a click on the tray hangs a bubble from it again.
    NotificationCenter::defaultCenter().post(Keys::ForceHideAttachedWindowNotification);
    controller->toggleAttachedWindowAtPoint(QPointF(500, 1));
    ASSERT_NE(controller->attachedWindow(), nullptr);
    EXPECT_FALSE(controller->attachedWindow()->isPinned());
}
