#pragma once

#include <QString>
#include <functional>

// The program's main: makes the application object, hands over to an
// instance that already runs, registers the kinds and services, and runs
// the application controller until it quits.
//
// Options: --log-to-stderr also writes every system-log line to standard
// error (for running headless or from a terminal).
class CorvaneApplication
{
public:
    CorvaneApplication() = delete;

    // extraSetup runs after the standard registrations and before monitoring
    // starts (programs built on the library add their own kinds there).
    static int run(int argc, char **argv, const std::function<void()> &extraSetup = {});
    // Whether Qt's platform (QT_QPA_PLATFORM, empty: the desktop's) has a
    // display to open; false makes run() exit 1 with one line instead of
    // Qt's abort.
    static bool hasDisplay(const QString &platform, const QString &display, const QString &waylandDisplay);
    // Raises the soft limit of open files to the hard limit (run() does it first).
    static void raiseOpenFilesLimit();
};
