#include "CommandExecutor.h"

#include "SystemLog.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringDecoder>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {
// Bytes that are not UTF-8 become replacement characters: the rest of the
// text (a script's error message) is kept.
QString decodeUtf8(const QByteArray &bytes)
{
    // Empty output is still output (a tool that printed nothing), not "none".
    const QString text = QString::fromUtf8(bytes);
    return text.isNull() ? QStringLiteral("") : text;
}
} // namespace

bool CommandExecutor::executeCommand(const QString &path, const QStringList &arguments, int timeLimitMs)
{
    setCommandString(QStringLiteral("%1 %2").arg(path, arguments.join(QLatin1Char(' '))));

    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // The child gets no input: a script that reads standard input sees its end.
    process.setStandardInputFile(QProcess::nullDevice());
    // Its own process group, so a time limit ends whatever the program started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });

    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        const QString reason = process.errorString();
        {
            QMutexLocker locker(&mutex_);
            resultString_.clear();
            errorString_ = reason;
            exitCode_.reset();
            timedOut_ = false;
        }
        SystemLog::logf("error string: %s", qUtf8Printable(reason));
        return false;
    }

    // QProcess reads both pipes while it waits, so neither can fill up and
    // stall the child.
    bool timedOut = false;
    const QDeadlineTimer deadline =
        timeLimitMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeLimitMs);
    if (!process.waitForFinished(deadline.isForever() ? -1 : int(deadline.remainingTime()))) {
        if (process.state() != QProcess::NotRunning) {
            timedOut = true;
            const qint64 pid = process.processId();
            if (pid > 0)
                ::kill(-pid_t(pid), SIGKILL);
            process.kill();
            process.waitForFinished(-1);
        }
    }

    QString result = decodeUtf8(process.readAllStandardOutput());
    QString error = decodeUtf8(process.readAllStandardError());
    const bool exitedNormally =
        !timedOut && process.exitStatus() == QProcess::NormalExit && process.error() != QProcess::Crashed;
    const std::optional<int> code = exitedNormally ? std::optional<int>(process.exitCode()) : std::nullopt;
    if (timedOut) {
        if (!error.isEmpty() && !error.endsWith(QLatin1Char('\n')))
            error += QLatin1Char('\n');
        error += QStringLiteral("killed after the time limit of %1 ms").arg(timeLimitMs);
    }

    {
        QMutexLocker locker(&mutex_);
        resultString_ = result;
        errorString_ = error;
        exitCode_ = code;
        timedOut_ = timedOut;
    }

    // Success needs a clean exit and a quiet standard error.
    if (!error.isEmpty()) {
        SystemLog::logf("error string: %s", qUtf8Printable(error));
        return false;
    }
    return code.has_value() && *code == 0;
}

QString CommandExecutor::resultString() const
{
    QMutexLocker locker(&mutex_);
    return resultString_;
}

void CommandExecutor::setResultString(const QString &text)
{
    QMutexLocker locker(&mutex_);
    resultString_ = text;
}

QString CommandExecutor::errorString() const
{
    QMutexLocker locker(&mutex_);
    return errorString_;
}

void CommandExecutor::setErrorString(const QString &text)
{
    QMutexLocker locker(&mutex_);
    errorString_ = text;
}

QString CommandExecutor::commandString() const
{
    QMutexLocker locker(&mutex_);
    return commandString_;
}

void CommandExecutor::setCommandString(const QString &text)
{
    QMutexLocker locker(&mutex_);
    commandString_ = text;
}

std::optional<int> CommandExecutor::exitCode() const
{
    QMutexLocker locker(&mutex_);
    return exitCode_;
}

bool CommandExecutor::timedOut() const
{
    QMutexLocker locker(&mutex_);
    return timedOut_;
}
