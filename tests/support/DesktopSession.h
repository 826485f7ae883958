#pragma once

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>

// A desktop session of the test's own for driving the real binary as a user
// would: an Xvfb server on a free display, optionally Debian's xfce4-panel
// with its systray plugin as a real tray host (StatusNotifierWatcher on the
// test's private session bus), real input through xdotool and screenshots
// through ImageMagick's import, saved under the build's test-artefacts folder.
//
// The session bus is the one the test already runs in (run-isolated.sh);
// XDG_CONFIG_HOME must be set before that bus started, which run-isolated.sh
// does, so the panel finds the configuration written here.
class DesktopSession
{
public:
    struct Options
    {
        QSize screen{1280, 800};
        // Start xfce4-panel and wait until it owns org.kde.StatusNotifierWatcher.
        bool trayHost = false;
        int trayTimeoutMs = 30000;
        // Start Debian's xfwm4 as the window manager (titles, focus, window states).
        bool windowManager = false;
    };

    DesktopSession();
    explicit DesktopSession(Options options);
    ~DesktopSession();
    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;

    // Starts Xvfb (and the tray host when asked). False with a reason in error.
    bool start(QString *error = nullptr);
    void stop();
    bool isRunning() const;

    // Whether Xvfb, xdotool and import are installed (a test skips otherwise).
    static bool toolsAvailable(bool trayHost = false, QString *missing = nullptr, bool windowManager = false);

    QString display() const { return display_; }
    // The calling process's environment with DISPLAY set for this session and
    // Qt on its X11 platform (QT_QPA_PLATFORM=xcb).
    QProcessEnvironment environment() const;
    QProcessEnvironment environment(const QProcessEnvironment &base) const;

    // ---- Real input (xdotool) ----
    bool xdotool(const QStringList &arguments, QString *output = nullptr, int timeoutMs = 10000) const;
    bool mouseMove(int x, int y) const;
    bool click(int x, int y, int button = 1) const;
    bool doubleClick(int x, int y) const;
    // Press at one point, move in steps, release at another (a real drag).
    bool drag(QPoint from, QPoint to, int steps = 10) const;
    bool typeText(const QString &text) const;
    // Key names as xdotool takes them ("Return", "ctrl+a", "Tab").
    bool key(const QString &keys) const;

    // ---- Windows ----
    // The first visible window whose title matches the regular expression,
    // waiting up to timeoutMs; empty when none appeared.
    QString waitForWindow(const QString &titlePattern, int timeoutMs = 15000) const;
    QStringList windowsNamed(const QString &titlePattern) const;
    // Outer geometry in screen coordinates; invalid when unknown.
    QRect windowGeometry(const QString &windowId) const;
    bool waitForWindowGone(const QString &windowId, int timeoutMs = 10000) const;
    // Clicks at a point given relative to the window's top-left corner.
    bool clickInWindow(const QString &windowId, QPoint offset, int button = 1) const;

    // ---- Pictures ----
    // The whole screen, or one window; saved as artefactsDir()/<name>.png
    // when a name is given. A null image when import failed.
    QImage screenshot(const QString &name = {}, const QString &windowId = {}) const;
    // build/test-artefacts (CORVANE_ARTEFACTS_DIR overrides it); created.
    static QString artefactsDir();

    // An atom list property of a window as xprop prints it ("_NET_WM_STATE"):
    // the atom names; empty when unset or unknown.
    QStringList windowAtoms(const QString &windowId, const QString &property) const;

    // ---- Tray host (when started with trayHost) ----
    // The items the watcher lists (":1.N/StatusNotifierItem"), waiting until
    // at least `atLeast` are registered or timeoutMs ran out.
    QStringList statusNotifierItems(int atLeast = 0, int timeoutMs = 0) const;

    // Text of the helpers' logs (Xvfb, panel), for failure messages.
    QString logTail() const;

private:
    bool startTrayHost(QString *error);
    bool startWindowManager(QString *error);
    static bool waitForBusName(const QString &name, int timeoutMs);

    Options options_;
    QString display_;
    QString workDir_;
    std::unique_ptr<QProcess> xvfb_;
    std::unique_ptr<QProcess> panel_;
    std::unique_ptr<QProcess> windowManager_;
};
