#include "CorvaneApplication.h"

#include "AppController.h"
#include "SingleInstanceGuard.h"
#include "SystemLog.h"
#include "TargetKinds.h"
#include "TerminationSignalWatcher.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "4.0.0"
#endif

int CorvaneApplication::run(int argc, char **argv, const std::function<void()> &extraSetup)
{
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

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("corvane"));

    if (SingleInstanceGuard::handOverToRunningInstance()) {
        SystemLog::log(QStringLiteral("Corvane: already running; asked it to open its main window"));
        return 0;
    }

    TargetKinds::registerAll();
    if (extraSetup)
        extraSetup();

    int exitCode = 0;
    {
        AppController controller;
        SingleInstanceGuard guard;
        guard.listen([&controller] { controller.showMainWindow(); });
        TerminationSignalWatcher signalWatcher([&controller](int) { controller.quit(); });

        controller.applicationWillFinishLaunching();
        QTimer::singleShot(0, &controller, [&controller] { controller.applicationDidFinishLaunching(); });
        QObject::connect(&application, &QCoreApplication::aboutToQuit, &controller,
                         [&controller] { controller.applicationWillTerminate(); });
        exitCode = QApplication::exec();
        SystemLog::log(QStringLiteral("Corvane: terminated"));
    }
    SystemLog::setSink({});
    return exitCode;
}
