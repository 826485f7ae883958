/*
 * Starts the built program on a desktop session of its own with a tray host, and follows it from
 * its tray item and first window to its exit. The session has to run first, because the program is
 * launched with the session's environment. Where the tools or a network namespace cannot be had,
 * the test is skipped, not failed.
 */
#include "AppProcess.h"
#include "DesktopSession.h"

#include <QDir>
#include <gtest/gtest.h>

// The program on a real desktop: with a tray host it registers one tray item;
// it quits in order on SIGTERM.
TEST(DesktopSessionTest, TheProgramRegistersOneTrayItemWithARealTrayHostAndQuitsInOrder)
{
    QString missing;
    if (!DesktopSession::toolsAvailable(true, &missing))
        GTEST_SKIP() << "needs " << missing.toStdString() << " for a desktop session";
    if (AppProcess::privateNetworkPrefix().isEmpty())
        GTEST_SKIP() << "cannot make a network namespace here (needs root or unprivileged user namespaces); "
                        "the program is only started inside one";
    DesktopSession::Options options;
    options.trayHost = true;
    DesktopSession desktop(options);
    QString error;
    ASSERT_TRUE(desktop.start(&error)) << error.toStdString();
    // The tray is empty before the launch, so an item found later can only have come with the
    // program.
    ASSERT_TRUE(desktop.statusNotifierItems().isEmpty());

    AppProcess::Options launch;
    launch.binary = QStringLiteral(CORVANE_APP_BINARY);
    launch.home = qEnvironmentVariable("CORVANE_TEST_TMP", QDir::tempPath()) + QStringLiteral("/desktop-home");
    launch.environment = desktop.environment();
    launch.hasEnvironment = true;
    AppProcess app(launch);
    ASSERT_TRUE(app.start());

    const QStringList items = desktop.statusNotifierItems(1, 20000);
    ASSERT_EQ(items.size(), 1) << "tray items: " << items.join(QLatin1Char(' ')).toStdString() << "\nlog:\n"
                               << app.logTail().toStdString();
    EXPECT_TRUE(items.first().endsWith(QStringLiteral("/StatusNotifierItem"))) << items.first().toStdString();

    // The program's first window is on the screen, and real input reaches the desktop.
    const QString window = desktop.waitForWindow(QStringLiteral(".+"), 10000);
    ASSERT_FALSE(window.isEmpty());
    EXPECT_TRUE(desktop.windowGeometry(window).isValid());
    EXPECT_TRUE(desktop.mouseMove(640, 400));

    const QImage screen = desktop.screenshot(QStringLiteral("desktop-session-started"));
    ASSERT_FALSE(screen.isNull());
    // The picture has the size of the whole desktop, not of the program's window.
    EXPECT_EQ(screen.size(), QSize(1280, 800));

    EXPECT_GE(app.terminate(), 0) << app.logTail().toStdString();
    // The item has to leave the tray together with the program.
    EXPECT_TRUE(desktop.statusNotifierItems(0, 0).isEmpty());
}
