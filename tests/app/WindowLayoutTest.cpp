// Every window the program opens, on every page of every stack it holds
// (the preferences' tabs, the assistant's and the setup's pages), checked on
// a 1024x600 and a 1600x1000 screen: it fits the screen, no child stands
// outside its parent unless a scroll area reaches it, siblings do not
// overlap. The windows are the real ones, opened through the application
// controller as the user opens them.

#include "AttachedWindow.h"
#include "ConfigurationAssistantOpener.h"
#include "KTCollectionViewController.h"
#include "KTCollectionViewItem.h"
#include "LayoutCheck.h"
#include "RealWindowsFixture.h"
#include "TargetCollection.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStackedWidget>
#include <QToolBar>
#include <QAction>
#include <gtest/gtest.h>

namespace {
// One problem a line, for a readable failure.
std::string lines(const QStringList &problems) { return problems.join(QLatin1Char('\n')).toStdString(); }

QString titleOf(const QWidget *window)
{
    return QStringLiteral("\"%1\" (%2)").arg(window->windowTitle(), LayoutCheck::path(window));
}
} // namespace

class WindowLayoutTest : public RealWindowsFixture
{
protected:
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && !dynamic_cast<AttachedWindow *>(w))
                w->close();
        RealWindowsFixture::TearDown();
    }

    void startWithTargets() { RealWindowsFixture::startWithTargets({target(0, 1), target(1, 0)}); }

    // The window on each screen in turn (shown again there, as a window
    // opened on that screen is), every page of its stacks checked.
    QStringList problemsOnEveryScreen(QWidget *window)
    {
        QStringList out;
        for (QScreen *screen : QGuiApplication::screens()) {
            window->hide();
            window->setScreen(screen);
            window->move(screen->availableGeometry().topLeft());
            window->show();
            LayoutCheck::settle(window);
            LayoutCheck::Options options;
            options.screen = screen->availableGeometry().size();
            const QString where = QStringLiteral("%1 on %2x%3: ")
                                      .arg(titleOf(window))
                                      .arg(options.screen.width())
                                      .arg(options.screen.height());
            const QList<QStackedWidget *> stacks = window->findChildren<QStackedWidget *>();
            QStringList found = LayoutCheck::problems(window, options);
            // Pages picked the user's way first (a toolbar of tabs resizes its
            // window for each), then every page of every stack directly.
            for (QToolBar *bar : window->findChildren<QToolBar *>())
                for (QAction *action : bar->actions())
                    if (action->isCheckable() && action->isEnabled()) {
                        action->trigger();
                        for (const QString &problem : LayoutCheck::problems(window, options))
                            found << QStringLiteral("tab %1: %2").arg(action->text(), problem);
                    }
            for (QStackedWidget *stack : stacks)
                found << LayoutCheck::problemsOnEveryPage(window, stack, options);
            found.removeDuplicates();
            for (const QString &problem : std::as_const(found))
                out << where + problem;
        }
        return out;
    }

    // The windows that appeared since `before`, each checked.
    QStringList problemsOfNewWindows(const QList<QWidget *> &before)
    {
        QStringList out;
        const QList<QWidget *> now = shownWindows();
        int checked = 0;
        for (QWidget *w : now)
            if (!before.contains(w)) {
                out << problemsOnEveryScreen(w);
                ++checked;
            }
        if (checked == 0)
            out << QStringLiteral("no window opened");
        return out;
    }
};

TEST_F(WindowLayoutTest, PreferencesOnEveryTab)
{
    startWithTargets();
    const QList<QWidget *> before = shownWindows();
    main->showPreferencesPanel(nullptr, -1);
    TestSupport::spin(50);
    EXPECT_EQ(lines(problemsOfNewWindows(before)), "");
}

TEST_F(WindowLayoutTest, AboutWindow)
{
    startWithTargets();
    const QList<QWidget *> before = shownWindows();
    main->showAboutPanel();
    TestSupport::spin(50);
    EXPECT_EQ(lines(problemsOfNewWindows(before)), "");
}

TEST_F(WindowLayoutTest, HistoryWindow)
{
    startWithTargets();
    const QList<QWidget *> before = shownWindows();
    main->showHistoryWindow(controller->monitoredTargets().at(0));
    TestSupport::spin(100);
    EXPECT_EQ(lines(problemsOfNewWindows(before)), "");
}

TEST_F(WindowLayoutTest, ConfigurationAssistantOnEveryPage)
{
    startWithTargets();
    const QList<QWidget *> before = shownWindows();
    ASSERT_TRUE(ConfigurationAssistantOpener::addTarget());
    TestSupport::spin(100);
    EXPECT_EQ(lines(problemsOfNewWindows(before)), "");
}

TEST_F(WindowLayoutTest, FirstTimeSetupOnEveryPage)
{
    startWithTargets();
    const QList<QWidget *> before = shownWindows();
    controller->firstTimeSetup();
    TestSupport::spin(100);
    EXPECT_EQ(lines(problemsOfNewWindows(before)), "");
}

TEST_F(WindowLayoutTest, MainWindowAndItsSheets)
{
    startWithTargets();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    controller->toggleAttachedWindowAtPoint(QPointF(area.center().x(), area.top() + 1));
    AttachedWindow *window = controller->attachedWindow();
    ASSERT_NE(window, nullptr);
    LayoutCheck::Options options;
    options.screen = area.size();
    EXPECT_EQ(lines(LayoutCheck::problems(window, options)), "");

    // The tile's reset-totals question.
    auto *tile = qobject_cast<KTCollectionViewItem *>(main->detailedCollectionView()->tileAt(0));
    ASSERT_NE(tile, nullptr);
    tile->menuClicked(tile->popupMenuResetTotals);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tile->resetTotalsAlert() && tile->resetTotalsAlert()->isVisible(); }, 2000));
    EXPECT_EQ(lines(problemsOnEveryScreen(tile->resetTotalsAlert())), "");
    tile->resetTotalsAlert()->reject();
}
