/*
 * Takes the process from its arguments to its exit code, in an order that matters. Whatever must
 * work without Qt's application object comes first: the file limit, the log option and the display
 * check. Then the application object is made, a second instance hands over and leaves, and the
 * libraries and kinds are set up before the controller that relies on them. The controller and its
 * helpers live in an inner block, so they are gone before the application object is. The result is
 * 1 without a display, 0 after a handover, else the event loop's code.
 */
#include "CorvaneApplication.h"

#include "AppController.h"
#include "SingleInstanceGuard.h"
#include "SnmpLibrary.h"
#include "SystemLog.h"
#include "TargetKinds.h"
#include "TerminationSignalWatcher.h"

#include "VQApplication.h"

#include <QIcon>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "4.0.0"
#endif

bool CorvaneApplication::hasDisplay(const QString &platform, const QString &display, const QString &waylandDisplay)
{
    // A platform may carry options after a colon: "offscreen:size=800x600" is judged as
    // "offscreen".
    const QString name = platform.section(QLatin1Char(':'), 0, 0).trimmed();
    if (name.isEmpty())
        return !display.isEmpty() || !waylandDisplay.isEmpty();
    if (name == QLatin1String("xcb"))
        return !display.isEmpty();
    // The prefix also covers variants such as "wayland-egl".
    if (name.startsWith(QLatin1String("wayland")))
        return !waylandDisplay.isEmpty();
    // offscreen, minimal, vnc, eglfs, linuxfb…: no desktop display needed.
    return true;
}

void CorvaneApplication::raiseOpenFilesLimit()
{
    // Every target holds sockets and its history store's files: the usual
    // desktop soft limit (1024) runs out with a few hundred targets, while
    // the hard limit is far higher.
    struct rlimit limit {};
    // Nothing to do when the limit can't be read or the soft limit has already reached the hard
    // one.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    const rlim_t wanted = limit.rlim_max;
    // A process may raise its soft limit up to the hard one without privileges. A failure is only
    // reported, and the program goes on with the old limit.
    limit.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        std::fprintf(stderr, "Corvane: the open files limit stays at its soft limit: %s\n", std::strerror(errno));
}

int CorvaneApplication::run(int argc, char **argv, const std::function<void()> &extraSetup)
{
    raiseOpenFilesLimit();
    // Scanned by hand, as the application object does not exist yet and the handover below already
    // logs.
    bool logToStderr = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--log-to-stderr") == 0)
            logToStderr = true;
    if (logToStderr) {
        SystemLog::setSink([](SystemLog::Channel channel, const QString &line) {
            if (channel != SystemLog::Channel::SystemLog)
                return;
            const QByteArray utf8 = line.toUtf8();
            std::fprintf(stderr, "%s\n", utf8.constData());
            std::fflush(stderr);
        });
    }

    // Without a display Qt would abort in its platform plugin: say so once and
    // how to run without one.
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // A platform given on the command line overrides the environment variable, so the check of the
    // environment would judge the wrong one and is left out.
    bool platformArgument = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0)
            platformArgument = true;
    if (!platformArgument && !hasDisplay(platform, qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"))) {
        std::fprintf(stderr, "Corvane: there is no display (DISPLAY and WAYLAND_DISPLAY are unset); to run it without one: "
                             "QT_QPA_PLATFORM=offscreen corvane --log-to-stderr\n");
        return 1;
    }

    VQApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("corvane"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/corvane.svg")));

    // Comes before the SNMP and controller set-up, so a second process starts no monitoring of its
    // own.
    if (SingleInstanceGuard::handOverToRunningInstance()) {
        SystemLog::log(QStringLiteral("Corvane: already running; asked it to open its main window"));
        return 0;
    }

    // Net-SNMP's start-up sets environment variables: it runs before any
    // thread of ours (the UPnP search, the pool) could read the environment.
    SnmpLibrary::ensureInitialised();
    TargetKinds::registerAll();
    // The default is an empty function, and calling that would throw.
    if (extraSetup)
        extraSetup();

    int exitCode = 0;
    {
        // Destroyed in reverse order: the signal watcher and the guard go first, as their
        // callbacks hold a reference to the controller.
        AppController controller;
        SingleInstanceGuard guard;
        guard.listen([&controller] { controller.showMainWindow(); },
                     [&controller] { controller.corvaneEnablerDidComplete(); });
        TerminationSignalWatcher signalWatcher([&controller](int) { controller.quit(); });

        controller.applicationWillFinishLaunching();
        // Queued, so the second launch step runs once the event loop is turning; with the
        // controller as context it is dropped if the controller is gone.
        QTimer::singleShot(0, &controller, [&controller] { controller.applicationDidFinishLaunching(); });
        QObject::connect(&application, &QCoreApplication::aboutToQuit, &controller,
                         [&controller] { controller.applicationWillTerminate(); });
        exitCode = QApplication::exec();
        SystemLog::log(QStringLiteral("Corvane: terminated"));
    }
    // Reset only after the block, so lines logged while the controller is being destroyed still
    // reach the sink.
    SystemLog::setSink({});
    return exitCode;
}
