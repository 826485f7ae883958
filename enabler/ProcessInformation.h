#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>

// Whether a named process runs, and running a tool with its output captured.
class ProcessInformation
{
public:
    struct TaskResult {
        bool started = false;
        int exitCode = -1;   // -1 when the tool did not start or crashed
        QString output;      // standard output; empty when not UTF-8
        QString errorOutput; // standard error, for the user's message
    };

    // Entries {"pname", "pid", "uid"} of every process, from /proc; the name
    // is the kernel's command name (at most 15 characters). procRoot is for tests.
    static QVariantList getBsdProcessList(const QString &procRoot = QStringLiteral("/proc"));
    static bool isProcessRunning(const QString &name, const QString &procRoot = QStringLiteral("/proc"));

    // Runs launchPath with arguments, feeding input on standard input, and
    // waits for it to end. Blocks: never call on the GUI thread.
    TaskResult executeTask(const QString &launchPath, const QStringList &arguments,
                           const QByteArray &input = {}) const;
};
