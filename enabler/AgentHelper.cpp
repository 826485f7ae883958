#include "AgentHelper.h"

#include "AtomicFileWrite.h"
#include "SnmpdDropIn.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringConverter>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString usage = QStringLiteral(
    "usage: corvane-agent-helper install|start|stop [--config PATH] [--dropin-dir DIR] [--systemctl PATH]\n");

// Whether snmpd's configuration reads the drop-in folder.
bool includesDirectory(const QString &configurationPath, const QString &directory, QString &error)
{
    QFile file(configurationPath);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot read the agent's configuration '%1': %2\n").arg(configurationPath, file.errorString());
        return false;
    }
    const QString wanted = QDir::cleanPath(directory);
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QStringList t = line.split(blanks, Qt::SkipEmptyParts);
        if (t.size() == 2 && t[0] == QLatin1String("includeDir") && QDir::cleanPath(t[1]) == wanted)
            return true;
    }
    error = QStringLiteral("The agent's configuration '%1' does not include '%2'; nothing was changed.\n")
                .arg(configurationPath, directory);
    return false;
}

bool checked(int status, QString *reason)
{
    if (status == 0)
        return true;
    if (reason)
        *reason = QStringLiteral("cannot restrict who reads it: ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

bool AgentHelper::restrictToAgent(int fd, QString *reason)
{
    // Owner unchanged: the helper made the file, so under pkexec it is root's.
    const struct group *agent = ::getgrnam(AgentGroup);
    if (agent && ::fchown(fd, uid_t(-1), agent->gr_gid) == 0)
        return checked(::fchmod(fd, 0640), reason);
    // No such group, or not allowed to give the file to it: root alone
    // reads it (snmpd still does when it starts, before dropping to its user).
    return checked(::fchmod(fd, 0600), reason);
}

int AgentHelper::run(const QStringList &arguments, QIODevice &input, QString &error, bool underPkexec)
{
    QString command;
    QString configurationPath = QLatin1String(DefaultConfigurationPath);
    QString dropInDirectory = QLatin1String(DefaultDropInDirectory);
    QString systemctl = QLatin1String(DefaultSystemctl);

    for (const QString &argument : arguments) {
        if (argument.size() > MaximumArgumentLength) {
            error = QStringLiteral("Refused: an argument is longer than %1 characters.\n").arg(MaximumArgumentLength);
            return Refused;
        }
    }
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == QLatin1String("--config") || a == QLatin1String("--dropin-dir") || a == QLatin1String("--systemctl")) {
            if (underPkexec) {
                error = QStringLiteral("Refused: %1 cannot be given through pkexec.\n").arg(a);
                return Refused;
            }
            if (i + 1 >= arguments.size() || !QFileInfo(arguments[i + 1]).isAbsolute()) {
                error = QStringLiteral("Refused: %1 needs an absolute path.\n").arg(a);
                return Refused;
            }
            const QString value = arguments[++i];
            if (a == QLatin1String("--config"))
                configurationPath = value;
            else if (a == QLatin1String("--dropin-dir"))
                dropInDirectory = value;
            else
                systemctl = value;
        } else if (command.isEmpty() && (a == QLatin1String("install") || a == QLatin1String("start") || a == QLatin1String("stop"))) {
            command = a;
        } else {
            error = QStringLiteral("Refused: unknown argument.\n") + usage;
            return Refused;
        }
    }
    if (command == QLatin1String("install"))
        return install(configurationPath, dropInDirectory, systemctl, input, error);
    if (command == QLatin1String("start"))
        return service(systemctl, QStringLiteral("restart"), error);
    if (command == QLatin1String("stop"))
        return service(systemctl, QStringLiteral("stop"), error);
    error = usage;
    return Refused;
}

int AgentHelper::install(const QString &configurationPath, const QString &dropInDirectory, const QString &systemctl,
                         QIODevice &input, QString &error)
{
    const QByteArray bytes = input.read(MaximumInputBytes + 1);
    if (bytes.size() > MaximumInputBytes) {
        error = QStringLiteral("Refused: the configuration on standard input is too long; nothing was changed.\n");
        return Refused;
    }
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder.decode(bytes);
    QString community;
    std::optional<QString> network;
    if (decoder.hasError() || !SnmpdDropIn::isCorvaneDropIn(text, &community, &network)) {
        error = QStringLiteral("Refused: standard input is not a Corvane agent configuration (the community must be 1 to "
                               "64 of A-Z a-z 0-9 . _ ~ -, the network a CIDR network such as 192.168.1.0/24); "
                               "nothing was changed.\n");
        return Refused;
    }
    if (!includesDirectory(configurationPath, dropInDirectory, error))
        return Refused;
    if (!QFileInfo(dropInDirectory).isDir()) {
        error = QStringLiteral("The folder '%1' does not exist; nothing was changed.\n").arg(dropInDirectory);
        return WriteFailed;
    }

    const QString path = QDir(dropInDirectory).filePath(QLatin1String(SnmpdDropIn::FileName));
    // The temporary file is made private before it holds any byte; the
    // rename then replaces an older drop-in whatever its mode was.
    const mode_t previousMask = ::umask(077);
    QSaveFile file(path);
    QString reason;
    const bool opened = file.open(QIODevice::WriteOnly);
    ::umask(previousMask);
    if (!opened) {
        reason = file.errorString();
    } else if (!restrictToAgent(file.handle(), &reason)) {
        file.cancelWriting();
        file.commit(); // drops the temporary file
    } else {
        AtomicFileWrite::finish(file, file.write(bytes) == bytes.size(), &reason);
    }
    if (!reason.isEmpty()) {
        error = QStringLiteral("Cannot write '%1': %2\n").arg(path, reason);
        return WriteFailed;
    }
    return service(systemctl, QStringLiteral("restart"), error);
}

int AgentHelper::service(const QString &systemctl, const QString &verb, QString &error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(systemctl, {verb, QLatin1String(ServiceName)});
    if (!process.waitForStarted(10000) || !process.waitForFinished(120000)) {
        error = QStringLiteral("Cannot run '%1': %2\n").arg(systemctl, process.errorString());
        return ServiceFailed;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = QStringLiteral("'%1 %2 %3' failed with status %4.\n")
                    .arg(systemctl, verb, QLatin1String(ServiceName))
                    .arg(process.exitCode());
        return ServiceFailed;
    }
    return Success;
}
