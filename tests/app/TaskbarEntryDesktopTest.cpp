// The real program on a desktop with a tray host and a window manager: the
// setting behind "Show Corvane in the taskbar" decides whether the pinned
// main window has a taskbar entry, read back as the window manager keeps it
// (_NET_WM_STATE_SKIP_TASKBAR on the window).

#include "AppProcess.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DesktopSession.h"
#include "LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {
// Matched by exact name against the atoms read from the window, so the spelling has to be that of
// the property itself.
const QString SkipTaskbar = QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR");
} // namespace

TEST(TaskbarEntryDesktopTest, TheTaskbarSettingDecidesWhetherThePinnedMainWindowHasAnEntry)
{
    QString missing;
    if (!DesktopSession::toolsAvailable(true, &missing, true))
        GTEST_SKIP() << "needs " << missing.toStdString() << " for a desktop session";
    if (AppProcess::privateNetworkPrefix().isEmpty())
        GTEST_SKIP() << "cannot make a network namespace here; the program is only started inside one";
    DesktopSession::Options options;
    options.trayHost = true;
    options.windowManager = true;
    DesktopSession desktop(options);
    QString failure;
    ASSERT_TRUE(desktop.start(&failure)) << failure.toStdString();

    // The expected atom is the inverse of the setting: 0 asks for no entry, so the window must
    // carry the skip atom, and 1 asks for an entry, so it must not.
    const struct {
        const char *name;
        int showIconInDock;
        bool skipsTaskbar;
    } cases[] = {
        {"taskbar-off", 0, true},
        {"taskbar-on", 1, false},
    };
    // Bounds for a busy machine; each wait ends as soon as its condition holds.
    const int startTimeoutMs = 30000, windowTimeoutMs = 30000, stateTimeoutMs = 15000;
    // Both rows run on the one desktop session, each with its own home directory and its own run
    // of the program.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are first written to the test process's own store, with no targets in it,
        // and reach the program as a copied file further down.
        Configuration::writeConfigurationTargetsToSharedUserDefaults({});
        Configuration::set(Keys::HasSetPreferences, true);
        Configuration::set(Keys::MainWindowIsPinned, true);
        Configuration::set(Keys::ShowIconInDock, c.showIconInDock);

        AppProcess::Options launch;
        launch.binary = QStringLiteral(CORVANE_APP_BINARY);
        launch.home = qEnvironmentVariable("CORVANE_TEST_TMP", QDir::tempPath()) + QStringLiteral("/taskbar-") +
                      QString::fromLatin1(c.name);
        // QFile::copy refuses to overwrite, so a settings file left by an earlier run would make
        // the copy below fail.
        QDir(launch.home).removeRecursively();
        launch.environment = desktop.environment();
        launch.hasEnvironment = true;
        AppProcess app(launch);
        const QString ownSettings =
            qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Corvane/com.ostrel.Corvane.plist");
        // The directory has to exist before the copy, and the copy has to be in place before the
        // start, so that the program finds these settings when it launches.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(app.settingsPath()).path()));
        ASSERT_TRUE(QFile::copy(ownSettings, app.settingsPath())) << ownSettings.toStdString();
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitForLine(c.showIconInDock == 1
                                        ? QStringLiteral("Corvane: regular application with a taskbar entry")
                                        : QStringLiteral("Corvane: tray-only application"),
                                    startTimeoutMs))
            << "no start line within " << startTimeoutMs << " ms: " << app.logTail().toStdString();

        const QString window = desktop.waitForWindow(QStringLiteral("^Corvane$"), windowTimeoutMs);
        ASSERT_FALSE(window.isEmpty()) << "no window within " << windowTimeoutMs << " ms: " << app.logTail().toStdString();
        // The window manager has taken the window once it gave it its frame extents.
        ASSERT_TRUE(waitUntil([&] { return !desktop.windowAtoms(window, QStringLiteral("_NET_FRAME_EXTENTS")).isEmpty(); },
                              windowTimeoutMs))
            << "the window manager gave no frame within " << windowTimeoutMs << " ms";
        QStringList state;
        // With the taskbar on, the condition is that the atom is absent, which an empty list also
        // meets. That is why the frame is awaited first: before the window manager has taken the
        // window, an empty state would say nothing about the setting.
        const bool settled = waitUntil(
            [&] {
                state = desktop.windowAtoms(window, QStringLiteral("_NET_WM_STATE"));
                return state.contains(SkipTaskbar) == c.skipsTaskbar;
            },
            stateTimeoutMs);
        EXPECT_TRUE(settled) << "within " << stateTimeoutMs << " ms, _NET_WM_STATE: " << state.join(QStringLiteral(", ")).toStdString();
        desktop.screenshot(QStringLiteral("main-window-") + QString::fromLatin1(c.name));
        // The program is ended inside the loop because the next row looks for a window with the
        // same title on the same desktop.
        EXPECT_GE(app.terminate(), 0) << app.logTail().toStdString();
    }
}
