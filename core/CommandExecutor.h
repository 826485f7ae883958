#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <optional>

// Runs an executable with arguments (never through a shell), waits for it and
// keeps what it wrote to standard output and standard error. The call blocks
// its thread, so run it on a background queue. One caller at a time per
// executor; each text field is read and replaced as a whole.
class CommandExecutor
{
public:
    static constexpr int NoTimeLimit = -1;

    CommandExecutor() = default;

    // Success means the program started, exited by itself with status 0 and
    // stayed within the time limit, writing nothing to standard error; error
    // text is logged ("error string: ...") and fails the call. A program that cannot
    // be started fails with the reason in errorString(). When the time limit
    // (milliseconds) passes, the program and every process of its process
    // group are killed, and the call fails.
    bool executeCommand(const QString &path, const QStringList &arguments, int timeLimitMs = NoTimeLimit);

    // What the last command wrote, decoded as UTF-8 (a null text when it is
    // not valid UTF-8).
    QString resultString() const;
    void setResultString(const QString &text);
    QString errorString() const;
    void setErrorString(const QString &text);
    // The last command line: the executable's path, a blank, the arguments
    // joined with blanks.
    QString commandString() const;
    void setCommandString(const QString &text);

    // Facts of the last run: its exit status (none when it did not start, was
    // killed or crashed) and whether the time limit ended it.
    std::optional<int> exitCode() const;
    bool timedOut() const;

private:
    mutable QMutex mutex_;
    QString resultString_;
    QString errorString_;
    QString commandString_;
    std::optional<int> exitCode_;
    bool timedOut_ = false;
};
