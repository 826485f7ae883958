/*
 * Runs one external command to its end and returns its exit code with stdout and stderr merged.
 */
#include "Command.h"

#include <QProcess>

Command::Result Command::run(const QStringList &command, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The list must not be empty: its first entry is the program.
    process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return {-1, QStringLiteral("timed out: ") + command.join(QLatin1Char(' '))};
    }
    // A crash gives -1 like a timeout, but with the command's own output as text.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAll())};
}

QStringList Command::inNamespace(const QString &ns, const QStringList &command)
{
    return QStringList{QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), ns} + command;
}
