#include "AttachedWindow.h"
#include "Configuration.h"
#include "LogCapture.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

// The bubble window itself, offscreen: its frame follows the content and the
// point, the content follows the window, and the window's shape is the bubble.
TEST(AttachedWindowTest, TheBubbleHangsFromThePointAndFollowsItsContent)
{
    auto *content = new QWidget;
    content->resize(400, 300);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPointF point(screen.center().x(), screen.top() + 22);
    AttachedWindow window(content, point, AttachedWindow::Side::Automatic, 3.0);
    window.show();
    EXPECT_EQ(window.windowPosition(), AttachedWindowGeometry::Below);
    EXPECT_EQ(window.geometry(), QRect(int(point.x()) - 202, int(point.y()) + 3, 404, 314));
    EXPECT_EQ(content->geometry(), QRect(2, 12, 400, 300)) << "the arrow's room is above the content";
    EXPECT_TRUE(window.mask().contains(QPoint(202, 1))) << "the arrow's tip";
    EXPECT_FALSE(window.mask().contains(QPoint(5, 5))) << "beside the arrow the window is clear";
    EXPECT_TRUE(window.mask().contains(QPoint(202, 150)));

    // Wider content: the window grows around it and keeps its arrow on the point.
    content->resize(500, 300);
    EXPECT_EQ(window.geometry(), QRect(int(point.x()) - 252, int(point.y()) + 3, 504, 314));

    // Sizing the window sizes the content inside the margins.
    window.setContentSize(QSize(704, 414));
    EXPECT_EQ(content->size(), QSize(700, 400));
    EXPECT_EQ(window.geometry(), QRect(int(point.x()) - 352, int(point.y()) + 3, 704, 414));
    window.resize(604, 314);
    QCoreApplication::processEvents();
    EXPECT_EQ(content->size(), QSize(600, 300));

    // Appearance setters keep their limits.
    window.setBorderWidth(5);
    EXPECT_EQ(window.borderWidth(), 2);
    window.setCornerRadius(-3);
    EXPECT_EQ(window.cornerRadius(), 0);
    window.setCornerRadius(1000);
    EXPECT_EQ(window.cornerRadius(), (300 + 4 - 20) / 2);
}

// A tray icon in the screen's corner: the bubble hangs below it wholly on the
// screen, however its content grows, at either side.
TEST(AttachedWindowTest, ABubbleFromAPointNearTheScreensSideStaysOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const QPointF point : {QPointF(screen.left() + 12, screen.top() + 1), QPointF(screen.right() - 12, screen.top() + 1)}) {
        SCOPED_TRACE(point.x());
        auto *content = new QWidget;
        content->resize(600, 150);
        AttachedWindow window(content, point, AttachedWindow::Side::Automatic, 0.0);
        window.show();
        for (const int height : {150, 280, 420}) {
            content->resize(600, height);
            QCoreApplication::processEvents();
            EXPECT_TRUE(screen.contains(window.geometry()))
                << height << ": " << window.x() << "," << window.y() << " " << window.width() << "x" << window.height();
            EXPECT_NEAR(window.y(), point.y(), 2) << "hanging from the point";
        }
    }
}

TEST(AttachedWindowTest, APinnedWindowIsAnOrdinaryWindowAroundItsContent)
{
    auto *content = new QWidget;
    content->resize(400, 300);
    {
        AttachedWindow window(content, QPointF(500, 22), AttachedWindow::Side::Pinned, 3.0);
        window.show();
        EXPECT_TRUE(window.isPinned());
        EXPECT_TRUE(window.manualWindowPositioning());
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Corvane"));
        EXPECT_FALSE(window.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(window.size(), QSize(400, 300));
        EXPECT_EQ(content->geometry(), QRect(0, 0, 400, 300));
        EXPECT_TRUE(window.mask().isEmpty());
        window.setFrameAutosaveName(QStringLiteral("TestWindow"));
        window.resize(640, 480);
        window.move(30, 40);
        QCoreApplication::processEvents();
        EXPECT_EQ(content->size(), QSize(640, 480)) << "the user's resize reaches the content";
        EXPECT_EQ(Configuration::getString(QStringLiteral("WindowFrame TestWindow")), QStringLiteral("30 40 640 480"));
    }
    // The window is gone, its content is not (the next window takes it).
    EXPECT_EQ(content->parent(), nullptr);
    // The next pinned window of that name comes back where the last one was.
    AttachedWindow again(content, QPointF(), AttachedWindow::Side::Pinned, 3.0);
    again.setFrameAutosaveName(QStringLiteral("TestWindow"));
    EXPECT_EQ(again.pos(), QPoint(30, 40));
    again.close();
    QCoreApplication::processEvents();
    content->setParent(nullptr);
    delete content;
}

// Losing the focus counts only when it lasts: a window manager that takes it
// for a moment (a resize, a window of ours being mapped) and hands it back
// does not close the bubble.
TEST(AttachedWindowTest, OnlyALastingLossOfTheFocusResignsIt)
{
    QWidget content;
    content.resize(200, 100);
    AttachedWindow window(&content, QPointF(300, 30), AttachedWindow::Side::Below, 3.0);
    int resigned = 0;
    AttachedWindow::Delegate delegate;
    delegate.windowDidResignKey = [&](AttachedWindow *) { ++resigned; };
    window.setDelegate(delegate);
    QWidget other;
    other.resize(50, 50);
    window.show();
    other.show();
    const auto focus = [](QWidget *w) {
        w->activateWindow();
        return TestSupport::waitUntil([w] { return w->isActiveWindow(); }, 2000);
    };
    ASSERT_TRUE(focus(&window));
    // Long enough after the window sized itself (a loss then is taken back).
    TestSupport::spin(AttachedWindow::OwnResizeFocusMs + 100);

    // Away and back within the grace: nothing.
    ASSERT_TRUE(focus(&other));
    ASSERT_TRUE(focus(&window));
    TestSupport::spin(AttachedWindow::ResignGraceMs * 2);
    EXPECT_EQ(resigned, 0);

    // Away for good: resigned once.
    ASSERT_TRUE(focus(&other));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return resigned == 1; }, 2000));
    TestSupport::spin(AttachedWindow::ResignGraceMs * 2);
    EXPECT_EQ(resigned, 1);
    window.hide();
}
