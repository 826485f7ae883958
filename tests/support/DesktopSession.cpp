/*
 * Runs a desktop out of child processes and drives it through command-line tools. start() brings
 * up Xvfb first, because the display number it reports goes into display_, and environment() hands
 * that to the helpers started later; the window manager and then the tray host follow when the
 * options ask for them. Input, window queries and pictures launch a short-lived xdotool, xprop or
 * import and block until it ends. The waiting methods poll those tools or the session bus every
 * 200 ms up to a deadline. Logs go to workDir_, from which logTail() builds failure messages.
 */
#include "DesktopSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace {
const QString WatcherName = QStringLiteral("org.kde.StatusNotifierWatcher");

// Keeps a long log from swamping a failure message. The cut is by bytes, not lines: a 5000-byte
// log is read from offset 3000, so the text can begin in the middle of a line or of a UTF-8
// character. A file that cannot be opened gives an empty string.
QString readFileTail(const QString &path, qint64 bytes = 2000)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() > bytes)
        file.seek(file.size() - bytes);
    return QString::fromUtf8(file.readAll());
}
} // namespace

DesktopSession::DesktopSession() : DesktopSession(Options()) {}

DesktopSession::DesktopSession(Options options) : options_(options) {}

DesktopSession::~DesktopSession() { stop(); }

bool DesktopSession::toolsAvailable(bool trayHost, QString *missing, bool windowManager)
{
    QStringList tools{QStringLiteral("Xvfb"), QStringLiteral("xdotool"), QStringLiteral("import")};
    if (trayHost)
        tools << QStringLiteral("xfce4-panel");
    if (windowManager)
        tools << QStringLiteral("xfwm4") << QStringLiteral("xprop");
    // Collects every absent tool instead of stopping at the first, so that one message names them
    // all, as in "Xvfb, import".
    QStringList absent;
    for (const QString &tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            absent << tool;
    if (missing)
        *missing = absent.join(QStringLiteral(", "));
    return absent.isEmpty();
}

bool DesktopSession::start(QString *error)
{
    // Ends whatever was already launched, so a failed start leaves no process behind. Until
    // workDir_ is set, logTail() adds nothing to the reason.
    auto fail = [&](const QString &why) {
        if (error)
            *error = why + QStringLiteral("\n") + logTail();
        stop();
        return false;
    };
    QString missing;
    if (!toolsAvailable(options_.trayHost, &missing, options_.windowManager))
        return fail(QStringLiteral("missing tools: ") + missing);

    const QString base = qEnvironmentVariable("CORVANE_TEST_TMP", QDir::tempPath());
    // The process id keeps apart the folders of test programs that run at the same time.
    workDir_ = base + QStringLiteral("/desktop-%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(workDir_);

    xvfb_ = std::make_unique<QProcess>();
    xvfb_->setStandardErrorFile(workDir_ + QStringLiteral("/xvfb.log"));
    // -displayfd 1: Xvfb picks a free display and writes its number to stdout.
    xvfb_->start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                  QStringLiteral("%1x%2x24").arg(options_.screen.width()).arg(options_.screen.height()),
                  QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!xvfb_->waitForStarted(5000))
        return fail(QStringLiteral("Xvfb did not start"));
    QElapsedTimer clock;
    clock.start();
    QByteArray number;
    // The number can arrive in pieces, so output is gathered up to the newline that ends it: a
    // lone "9" may be the start of "99".
    while (!number.contains('\n') && clock.elapsed() < 15000) {
        if (xvfb_->state() == QProcess::NotRunning)
            return fail(QStringLiteral("Xvfb ended at start"));
        // Besides fetching output, this wait lets QProcess notice that Xvfb has exited, which
        // needs no running event loop. An exit is therefore reported in the next round, not after
        // the full 15 seconds.
        xvfb_->waitForReadyRead(200);
        number += xvfb_->readAllStandardOutput();
    }
    if (!number.contains('\n'))
        return fail(QStringLiteral("Xvfb named no display"));
    // "99" and its newline become ":99". environment() is of use to X clients only from here on.
    display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

    // The two helpers below write their own reason into error. Their failures bypass fail(), which
    // would overwrite it. The window manager goes first so that it already manages the display
    // when the panel opens its window.
    if (options_.windowManager && !startWindowManager(error)) {
        stop();
        return false;
    }
    if (options_.trayHost && !startTrayHost(error)) {
        stop();
        return false;
    }
    return true;
}

bool DesktopSession::startWindowManager(QString *error)
{
    windowManager_ = std::make_unique<QProcess>();
    QProcessEnvironment env = environment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    windowManager_->setProcessEnvironment(env);
    windowManager_->setProcessChannelMode(QProcess::MergedChannels);
    windowManager_->setStandardOutputFile(workDir_ + QStringLiteral("/xfwm4.log"));
    // No compositor: pictures show what is drawn, without shadows.
    windowManager_->start(QStringLiteral("xfwm4"), {QStringLiteral("--compositor=off")});
    if (!windowManager_->waitForStarted(5000)) {
        if (error)
            *error = QStringLiteral("xfwm4 did not start");
        return false;
    }
    // Managing: the root window names the manager's check window.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        if (windowManager_->state() == QProcess::NotRunning)
            break;
        // A process that runs does not manage the display yet. Until it does, this query is empty,
        // whether the atom is still unknown to the server or the property is merely unset.
        if (!windowAtoms(QStringLiteral("root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")).isEmpty())
            return true;
        QThread::msleep(200);
    }
    if (error)
        *error = QStringLiteral("xfwm4 did not take over the display\n") + logTail();
    return false;
}

QStringList DesktopSession::windowAtoms(const QString &windowId, const QString &property) const
{
    QProcess xprop;
    QProcessEnvironment env = environment();
    xprop.setProcessEnvironment(env);
    QStringList arguments;
    // The root window is addressed by a switch of its own; any other value is passed on as a
    // window id.
    if (windowId == QLatin1String("root"))
        arguments << QStringLiteral("-root");
    else
        arguments << QStringLiteral("-id") << windowId;
    arguments << property;
    xprop.start(QStringLiteral("xprop"), arguments);
    if (!xprop.waitForFinished(5000) || xprop.exitCode() != 0)
        return {};
    // "_NET_WM_STATE(ATOM) = _NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_ABOVE",
    // "_NET_SUPPORTING_WM_CHECK(WINDOW): window id # 0x200004" or "NAME:  not found."
    const QString out = QString::fromLocal8Bit(xprop.readAllStandardOutput()).trimmed();
    if (out.endsWith(QLatin1String("not found.")) || out.contains(QLatin1String("no such atom")))
        return {};
    // Values follow " = " (three characters) for atoms, but "):" (two characters) for windows. In
    // the first example above this leaves two entries after the split at the comma; in the second
    // it leaves the single entry "window id # 0x200004".
    int at = out.indexOf(QLatin1String(" = "));
    int skip = 3;
    if (at < 0) {
        at = out.indexOf(QLatin1String("):"));
        skip = 2;
    }
    if (at < 0)
        return {};
    QStringList atoms;
    for (const QString &part : out.mid(at + skip).split(QLatin1Char(',')))
        if (!part.trimmed().isEmpty())
            atoms << part.trimmed();
    return atoms;
}

bool DesktopSession::startTrayHost(QString *error)
{
    // Checked before anything is launched, since the panel would otherwise read a configuration
    // other than the one copied here.
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty()) {
        if (error)
            *error = QStringLiteral("XDG_CONFIG_HOME is not set (the tray host reads its panel configuration there)");
        return false;
    }
    const QString channelDir = configHome + QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml");
    QDir().mkpath(channelDir);
    // One panel at the top holding only the systray (the benches use the same file).
    const QString target = channelDir + QStringLiteral("/xfce4-panel.xml");
    // QFile::copy() refuses to overwrite, so a file left by an earlier session has to go first.
    QFile::remove(target);
    if (!QFile::copy(QStringLiteral(CORVANE_PANEL_CONFIGURATION), target)) {
        if (error)
            *error = QStringLiteral("cannot copy the panel configuration %1").arg(QStringLiteral(CORVANE_PANEL_CONFIGURATION));
        return false;
    }

    panel_ = std::make_unique<QProcess>();
    QProcessEnvironment env = environment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    panel_->setProcessEnvironment(env);
    panel_->setProcessChannelMode(QProcess::MergedChannels);
    panel_->setStandardOutputFile(workDir_ + QStringLiteral("/panel.log"));
    // The panel normally waits for a window manager when it starts, and a session may have been
    // asked for without one.
    panel_->start(QStringLiteral("xfce4-panel"), {QStringLiteral("--disable-wm-check")});
    if (!panel_->waitForStarted(5000)) {
        if (error)
            *error = QStringLiteral("xfce4-panel did not start\n") + logTail();
        return false;
    }
    // The process is up before its systray plugin is. Only when the watcher name has an owner can
    // programs register their tray icons.
    if (!waitForBusName(WatcherName, options_.trayTimeoutMs)) {
        if (error)
            *error = QStringLiteral("the panel never owned %1 within %2 ms\n").arg(WatcherName).arg(options_.trayTimeoutMs) +
                     logTail();
        return false;
    }
    return true;
}

// Looks at least once, even with a timeout of 0. Without a session bus it fails at once, as
// waiting would not bring one.
bool DesktopSession::waitForBusName(const QString &name, int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QElapsedTimer clock;
    clock.start();
    do {
        if (bus.interface()->isServiceRegistered(name))
            return true;
        QThread::msleep(200);
    } while (clock.elapsed() < timeoutMs);
    return false;
}

void DesktopSession::stop()
{
    // The X clients end before the server, so they can close down in order instead of losing their
    // display. Processes that were not created or have ended are skipped, which lets stop() run
    // after a partial start and again from the destructor. display_ and workDir_ keep their
    // values, so the logs stay readable afterwards.
    for (auto *process : {panel_.get(), windowManager_.get(), xvfb_.get()}) {
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
            // A helper gets 3 seconds to leave by itself before it is killed. The second wait
            // collects the killed process, so that its QProcess is not destroyed while still
            // running.
            if (!process->waitForFinished(3000)) {
                process->kill();
                process->waitForFinished(3000);
            }
        }
    }
    panel_.reset();
    windowManager_.reset();
    xvfb_.reset();
}

bool DesktopSession::isRunning() const { return xvfb_ && xvfb_->state() == QProcess::Running; }

QProcessEnvironment DesktopSession::environment() const { return environment(QProcessEnvironment::systemEnvironment()); }

QProcessEnvironment DesktopSession::environment(const QProcessEnvironment &base) const
{
    QProcessEnvironment env = base;
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // A toolkit that prefers Wayland would otherwise open its windows on the desktop the test was
    // launched from.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

// Carries the input methods, the window searches and the geometry query. It fails on a timeout, a
// crash, a non-zero exit code or an xdotool that cannot be started. On a timeout output is left
// untouched, while after a non-zero exit it still receives what was printed.
bool DesktopSession::xdotool(const QStringList &arguments, QString *output, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool DesktopSession::mouseMove(int x, int y) const
{
    return xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y)});
}

bool DesktopSession::click(int x, int y, int button) const
{
    // Move, pause and press are chained in one xdotool run, so the widget under the pointer has
    // time to react to the hover before the button goes down.
    return xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("sleep"),
                    QStringLiteral("0.1"), QStringLiteral("click"), QString::number(button)});
}

bool DesktopSession::doubleClick(int x, int y) const
{
    // Both clicks come from the same run. Two calls of click() would put a process start and
    // another pause between them, which can exceed a toolkit's double-click interval.
    return xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("sleep"),
                    QStringLiteral("0.1"), QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                    QStringLiteral("1")});
}

bool DesktopSession::drag(QPoint from, QPoint to, int steps) const
{
    QStringList args{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                     QStringLiteral("sleep"),     QStringLiteral("0.1"),      QStringLiteral("mousedown"),
                     QStringLiteral("1")};
    // With zero steps the loop would not run and the button would be released where it was
    // pressed.
    steps = qMax(1, steps);
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing keeps the rounding from adding up: 0 to 25 in 10 steps gives
        // 2, 5, 7 and so on, and the last step lands exactly on the target.
        const int x = from.x() + (to.x() - from.x()) * i / steps;
        const int y = from.y() + (to.y() - from.y()) * i / steps;
        args << QStringLiteral("sleep") << QStringLiteral("0.03") << QStringLiteral("mousemove") << QString::number(x)
             << QString::number(y);
    }
    // The longer pause lets the drop target handle the last movement before the release.
    args << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mouseup") << QStringLiteral("1");
    // The pauses count against this limit: 10 steps sleep 0.6 seconds in all, 600 steps already
    // more than 18.
    return xdotool(args, nullptr, 20000);
}

bool DesktopSession::typeText(const QString &text) const
{
    // At 20 ms a key, 1000 characters take about 20 seconds, hence the longer limit. Much longer
    // texts need to be typed in parts.
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}, nullptr, 30000);
}

bool DesktopSession::key(const QString &keys) const { return xdotool({QStringLiteral("key"), keys}); }

QStringList DesktopSession::windowsNamed(const QString &titlePattern) const
{
    QString out;
    // Prints one window id per line. The ids stay strings and go unchanged into the methods that
    // take a windowId.
    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titlePattern}, &out);
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString DesktopSession::waitForWindow(const QString &titlePattern, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    // The search runs before the clock is looked at, so a timeout of 0 still asks once.
    do {
        const QStringList found = windowsNamed(titlePattern);
        if (!found.isEmpty())
            return found.first();
        QThread::msleep(200);
    } while (clock.elapsed() < timeoutMs);
    return {};
}

// Tells a second window from an older one with the same title. The caller takes windowsNamed()
// before the action that opens it: with "12" shown before and "12" and "15" now, the result is
// "15".
QString DesktopSession::waitForNewWindow(const QString &titlePattern, const QStringList &shownBefore,
                                        int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    do {
        for (const QString &id : windowsNamed(titlePattern))
            if (!shownBefore.contains(id))
                return id;
        QThread::msleep(200);
    } while (clock.elapsed() < timeoutMs);
    return {};
}

QRect DesktopSession::windowGeometry(const QString &windowId) const
{
    QString out;
    if (!xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), windowId}, &out))
        return {};
    // The output is lines such as "WIDTH=640"; keys not handled below are ignored. The width of -1
    // marks that no such line came, which yields an invalid rectangle.
    int x = 0, y = 0, w = -1, h = -1;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (key == QLatin1String("X"))
            x = value;
        else if (key == QLatin1String("Y"))
            y = value;
        else if (key == QLatin1String("WIDTH"))
            w = value;
        else if (key == QLatin1String("HEIGHT"))
            h = value;
    }
    return w < 0 ? QRect() : QRect(x, y, w, h);
}

bool DesktopSession::waitForWindowGone(const QString &windowId, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    do {
        QString out;
        // The pattern matches any title, because the window is looked up by its id in the list.
        // Only visible windows are listed, so a hidden window counts as gone too.
        xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral(".*")},
                &out);
        if (!out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).contains(windowId))
            return true;
        QThread::msleep(200);
    } while (clock.elapsed() < timeoutMs);
    return false;
}

bool DesktopSession::clickInWindow(const QString &windowId, QPoint offset, int button) const
{
    // Read anew for each click, so a window that has moved is still hit. For a window at (100,
    // 50), the offset (10, 20) clicks at (110, 70).
    const QRect geometry = windowGeometry(windowId);
    if (!geometry.isValid())
        return false;
    return click(geometry.x() + offset.x(), geometry.y() + offset.y(), button);
}

QString DesktopSession::artefactsDir()
{
    QString dir = qEnvironmentVariable("CORVANE_ARTEFACTS_DIR");
    if (dir.isEmpty()) {
#ifdef CORVANE_BUILD_DIR
        dir = QStringLiteral(CORVANE_BUILD_DIR "/test-artefacts");
#else
        dir = QDir::currentPath() + QStringLiteral("/test-artefacts");
#endif
    }
    QDir().mkpath(dir);
    return dir;
}

QImage DesktopSession::screenshot(const QString &name, const QString &windowId) const
{
    // Pictures without a name share one file in the work folder, each replacing the last; named
    // ones are kept with the artefacts.
    const QString path = name.isEmpty() ? workDir_ + QStringLiteral("/screenshot.png")
                                        : artefactsDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    QProcess import;
    import.setProcessEnvironment(environment());
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-window"), windowId.isEmpty() ? QStringLiteral("root") : windowId, path});
    if (!import.waitForFinished(15000) || import.exitCode() != 0)
        return {};
    // The pixels are loaded here, so a later picture written to the same path does not alter this
    // image.
    return QImage(path);
}

QStringList DesktopSession::statusNotifierItems(int atLeast, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    QStringList items;
    do {
        QDBusInterface watcher(WatcherName, QStringLiteral("/StatusNotifierWatcher"),
                               QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
        QDBusReply<QDBusVariant> reply = watcher.call(QStringLiteral("Get"), WatcherName,
                                                      QStringLiteral("RegisteredStatusNotifierItems"));
        // An error reply counts as an empty list, so polling goes on while the watcher is not
        // there yet.
        items = reply.isValid() ? reply.value().variant().toStringList() : QStringList();
        // With the defaults of 0 and 0 this test is passed over and the loop ends after one query.
        // With atLeast 0 and a positive timeout the whole time is waited out and the last list
        // returned. A list returned at the deadline can be shorter than asked for, so callers
        // check its size.
        if (items.size() >= atLeast && atLeast > 0)
            return items;
        if (clock.elapsed() >= timeoutMs)
            break;
        QThread::msleep(200);
    } while (true);
    return items;
}

QString DesktopSession::logTail() const
{
    if (workDir_.isEmpty())
        return {};
    // A log that does not exist leaves its section empty under the heading.
    return QStringLiteral("--- Xvfb log ---\n") + readFileTail(workDir_ + QStringLiteral("/xvfb.log")) +
           QStringLiteral("\n--- panel log ---\n") + readFileTail(workDir_ + QStringLiteral("/panel.log"));
}
