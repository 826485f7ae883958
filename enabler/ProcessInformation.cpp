/*
 * Reads the process list from a proc folder and runs external tools to completion. The running
 * check is a search through a fresh listing, and nothing is cached between calls. Tool results
 * separate failure to start from a crash and from an ordinary exit code.
 */
#include "ProcessInformation.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QVariantMap>

QVariantList ProcessInformation::getBsdProcessList(const QString &procRoot)
{
    QVariantList list;
    const QDir proc(procRoot);
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        // Process folders have numeric names; others, such as "sys", are passed over.
        if (!numeric)
            continue;
        // A process that ended between the listing and the read is skipped.
        QFile comm(proc.filePath(entry + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        QString uid;
        QFile status(proc.filePath(entry + QStringLiteral("/status")));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("Uid:")) {
                    // "Uid:\t1000\t0\t0\t0" becomes "1000 0 0 0", and the first field, 1000, is
                    // the real user ID.
                    const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
                    if (!fields.isEmpty())
                        uid = QString::fromLatin1(fields.first());
                    break;
                }
            }
        }
        list.append(QVariantMap{{QStringLiteral("pname"), name},
                                {QStringLiteral("pid"), QString::number(pid)},
                                {QStringLiteral("uid"), uid}});
    }
    return list;
}

bool ProcessInformation::isProcessRunning(const QString &name, const QString &procRoot)
{
    // The match is exact and case-sensitive, so a name longer than the kernel's 15 characters
    // finds nothing.
    for (const QVariant &entry : getBsdProcessList(procRoot)) {
        if (entry.toMap().value(QStringLiteral("pname")).toString() == name)
            return true;
    }
    return false;
}

ProcessInformation::TaskResult ProcessInformation::executeTask(const QString &launchPath, const QStringList &arguments,
                                                               const QByteArray &input) const
{
    TaskResult result;
    QProcess process;
    process.start(launchPath, arguments);
    if (!process.waitForStarted(-1)) {
        result.errorOutput = process.errorString();
        return result;
    }
    result.started = true;
    process.write(input);
    // Closing the channel gives the tool its end of input; one that reads to the end would
    // otherwise never finish.
    process.closeWriteChannel();
    // There is no time limit, and QProcess collects both outputs while it waits, so a full pipe
    // does not block the tool.
    process.waitForFinished(-1);
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString output = decoder.decode(process.readAllStandardOutput());
    result.output = decoder.hasError() ? QString() : output;
    result.errorOutput = QString::fromUtf8(process.readAllStandardError());
    return result;
}
