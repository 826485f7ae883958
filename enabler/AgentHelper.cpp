/*
 * Carries out one privileged command on the machine's SNMP agent. run() checks the whole argument
 * list first, then either drives systemctl directly or hands the command to install(). install()
 * works as a transaction: it judges standard input and the agent's configuration, keeps the old
 * drop-in, enables the service, writes, restarts and probes the agent, and restores the old
 * drop-in when the restart or the probe fails. The refusals all come before the first change, so
 * their exit code tells the caller that the machine is as it was. Messages travel back through the
 * error string, and the return value is the process's exit code.
 */
#include "AgentHelper.h"

#include "AgentProbe.h"
#include "SnmpdDropIn.h"
#include "SnmpdDropInFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QIODevice>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QStringConverter>
#include <QStringDecoder>
#include <QThread>

#include <cerrno>
#include <cstdlib>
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
    // A file that cannot be read counts as one that does not include the folder. Either way the
    // error is filled, so the caller can return at once.
    QFile file(configurationPath);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot read the agent's configuration '%1': %2\n").arg(configurationPath, file.errorString());
        return false;
    }
    // Both sides are cleaned before comparing, so "includeDir /etc/snmp/snmpd.conf.d/" matches the
    // folder written without its final slash.
    const QString wanted = QDir::cleanPath(directory);
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    // The read stops at 1 MiB, which bounds the memory used; a directive beyond that point is not
    // seen.
    for (const QString &line : QString::fromUtf8(file.read(1024 * 1024)).split(QLatin1Char('\n'))) {
        const QStringList t = line.split(blanks, Qt::SkipEmptyParts);
        // A match needs exactly two words. "#includeDir /path" fails on its first word, and a line
        // with trailing words fails on the count.
        if (t.size() == 2 && t[0] == QLatin1String("includeDir") && QDir::cleanPath(t[1]) == wanted)
            return true;
    }
    error = QStringLiteral("The agent's configuration '%1' does not include '%2'; nothing was changed.\n")
                .arg(configurationPath, directory);
    return false;
}

// Turns the status of a system call into a bool. It must directly wrap the call, because the
// reason is taken from errno, which later calls may overwrite.
bool checked(int status, QString *reason)
{
    if (status == 0)
        return true;
    if (reason)
        *reason = QStringLiteral("cannot restrict who reads it: ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool isThisMachinesAddress(const QString &address)
{
    // Text that is not an address parses to a null address, which equals none of the interfaces'
    // addresses, so the result is false.
    const QHostAddress wanted(address);
    for (const QHostAddress &own : QNetworkInterface::allAddresses()) {
        // Strict comparison keeps the address families apart: an IPv4 address does not match its
        // IPv6-mapped form.
        if (own.isEqual(wanted, QHostAddress::StrictConversion))
            return true;
    }
    return false;
}

} // namespace

AgentHelper::Options AgentHelper::optionsForThisProcess(bool testBuild)
{
    Options options;
    options.testOptions = testBuild;
    // Either user ID being 0 is enough to close the path options, and so is PKEXEC_UID, which
    // pkexec sets for the program it runs. An unprivileged caller who sets that variable merely
    // loses the options.
    options.pathOptions =
        testBuild || (::geteuid() != 0 && ::getuid() != 0 && std::getenv("PKEXEC_UID") == nullptr);
    return options;
}

bool AgentHelper::restrictToAgent(int fd, QString *reason)
{
    // Owner unchanged: the helper made the file, so under pkexec it is root's.
    const struct group *agent = ::getgrnam(AgentGroup);
    // The group is changed before the mode grants it reading, so the file's former group never
    // gets access through 0640. If the chmod then fails, the function reports failure and does not
    // fall back to 0600.
    if (agent && ::fchown(fd, uid_t(-1), agent->gr_gid) == 0)
        return checked(::fchmod(fd, 0640), reason);
    // No such group, or not allowed to give the file to it: root alone
    // reads it (snmpd still does when it starts, before dropping to its user).
    return checked(::fchmod(fd, 0600), reason);
}

// The limit is inclusive: with 16384, an input of 16384 bytes passes and one of 16385 fails. The
// test follows each piece of at most 4096 bytes, so memory stays bounded however much is sent. On
// false, bytes holds a partial input that must not be used.
bool AgentHelper::readAll(QIODevice &input, qsizetype limit, QByteArray *bytes)
{
    bytes->clear();
    // Standard input may arrive in any number of pieces: read to its end.
    char buffer[4096];
    for (;;) {
        const qint64 n = input.read(buffer, sizeof buffer);
        if (n <= 0)
            return true; // end of input (or a read error: what came is judged)
        bytes->append(buffer, qsizetype(n));
        if (bytes->size() > limit)
            return false;
    }
}

// Parses everything before acting, so a bad argument at the end stops a valid command at the
// start. Values go into a local Settings that begins with the Debian defaults, and nothing carries
// over between calls.
int AgentHelper::run(const QStringList &arguments, QIODevice &input, QString &error, const Options &options)
{
    QString command;
    Settings settings;

    // A separate pass over all arguments, so that an overlong one is refused before any is
    // interpreted, wherever it stands.
    for (const QString &argument : arguments) {
        if (argument.size() > MaximumArgumentLength) {
            error = QStringLiteral("Refused: an argument is longer than %1 characters.\n").arg(MaximumArgumentLength);
            return Refused;
        }
    }
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        const bool pathOption =
            a == QLatin1String("--config") || a == QLatin1String("--dropin-dir") || a == QLatin1String("--systemctl");
        const bool testOption = a == QLatin1String("--agent-port") || a == QLatin1String("--test-fault");
        // Permission is tested before the value is looked at, so a forbidden option is refused
        // even when its path is missing.
        if (pathOption && !options.pathOptions) {
            error = QStringLiteral("Refused: %1 is for tests and cannot be given to the helper running as root; "
                                   "nothing was changed.\n")
                        .arg(a);
            return Refused;
        }
        if (testOption && !options.testOptions) {
            error = QStringLiteral("Refused: %1 is for a test build of the helper only; nothing was changed.\n").arg(a);
            return Refused;
        }
        if (pathOption) {
            if (i + 1 >= arguments.size() || !QFileInfo(arguments[i + 1]).isAbsolute()) {
                error = QStringLiteral("Refused: %1 needs an absolute path.\n").arg(a);
                return Refused;
            }
            // Advancing the index consumes the value, so the loop does not read it again as a
            // command or an option.
            const QString value = arguments[++i];
            if (a == QLatin1String("--config"))
                settings.configurationPath = value;
            else if (a == QLatin1String("--dropin-dir"))
                settings.dropInDirectory = value;
            else
                settings.systemctl = value;
        } else if (a == QLatin1String("--agent-port")) {
            bool ok = false;
            // A missing value becomes -1 with ok still false, so it ends in the same refusal as
            // "abc" or 70000. Port 0 is accepted and makes install() skip the probe.
            settings.agentPort = i + 1 < arguments.size() ? arguments[++i].toInt(&ok) : -1;
            if (!ok || settings.agentPort < 0 || settings.agentPort > 65535) {
                error = QStringLiteral("Refused: --agent-port needs a port number.\n");
                return Refused;
            }
        } else if (a == QLatin1String("--test-fault")) {
            settings.unstartable = true;
        } else if (command.isEmpty() && (a == QLatin1String("install") || a == QLatin1String("start") || a == QLatin1String("stop"))) {
            // Reached for the first command word only: once command is filled, a second one, as in
            // "start stop", falls through to the unknown-argument refusal.
            command = a;
        } else {
            error = QStringLiteral("Refused: unknown argument.\n") + usage;
            return Refused;
        }
    }
    if (command == QLatin1String("install"))
        return install(settings, input, error);
    if (command == QLatin1String("start")) {
        // The restart runs only after a successful enable, so the code returned belongs to the
        // first step that failed.
        const int enabled = service(settings.systemctl, QStringLiteral("enable"), error);
        return enabled != Success ? enabled : service(settings.systemctl, QStringLiteral("restart"), error);
    }
    if (command == QLatin1String("stop"))
        return service(settings.systemctl, QStringLiteral("stop"), error);
    // No command word was given, which includes an empty argument list and one that holds options
    // alone.
    error = usage;
    return Refused;
}

int AgentHelper::install(const Settings &settings, QIODevice &input, QString &error)
{
    // The limit applies before decoding, so an oversized input is never parsed.
    QByteArray bytes;
    if (!readAll(input, MaximumInputBytes, &bytes)) {
        error = QStringLiteral("Refused: the configuration on standard input is too long; nothing was changed.\n");
        return Refused;
    }
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder.decode(bytes);
    QString community;
    std::optional<QString> network;
    std::optional<QString> listenAddress;
    // Invalid UTF-8 is refused here as well, since decoding replaces bad bytes and the text judged
    // would then differ from the bytes written below.
    if (decoder.hasError() || !SnmpdDropIn::isCorvaneDropIn(text, &community, &network, &listenAddress)) {
        error = QStringLiteral("Refused: standard input is not a Corvane agent configuration (the community must be 1 to "
                               "64 of A-Z a-z 0-9 . _ ~ -, the network a CIDR network such as 192.168.1.0/24 with "
                               "this computer's address in it); nothing was changed.\n");
        return Refused;
    }
    // (A test build told there is no agent to ask stands in for the machine.)
    if (listenAddress && settings.agentPort != 0 && !isThisMachinesAddress(*listenAddress)) {
        error = QStringLiteral("Refused: %1 is not an address of this computer, so the agent could not listen on it; "
                               "nothing was changed.\n")
                    .arg(*listenAddress);
        return Refused;
    }
    // Checked before the drop-in is touched: a file in a folder that snmpd does not read would
    // change nothing in the agent.
    if (!includesDirectory(settings.configurationPath, settings.dropInDirectory, error))
        return Refused;

    SnmpdDropInFile file(settings.dropInDirectory, QLatin1String(SnmpdDropIn::FileName));
    SnmpdDropInFile::Previous previous;
    QString reason;
    // The old state must be captured before write(), because restore() below works from it.
    if (!file.open(&reason) || !file.keepPrevious(&previous, &reason)) {
        error = reason + QLatin1Char('\n');
        return WriteFailed;
    }
    // Started at boot from now on; nothing is written when that fails.
    if (const int enabled = service(settings.systemctl, QStringLiteral("enable"), error); enabled != Success) {
        error += QStringLiteral("Nothing was changed.\n");
        return enabled;
    }
    // The bytes received are written, not the decoded text. The fault line is added after
    // validation, which lets a test pass the checks and still reach the rollback.
    const QByteArray written = settings.unstartable ? bytes + UnstartableLine : bytes;
    // restrictToAgent goes along as the callback that sets the group and mode on the open file. A
    // failed write returns before any restart, so the running agent keeps the configuration it has
    // loaded.
    if (!file.write(written, restrictToAgent, &reason)) {
        error = reason + QLatin1Char('\n');
        return WriteFailed;
    }

    // The agent must come back answering with the new community where the
    // drop-in says; otherwise the old drop-in goes back.
    const QString address = listenAddress ? *listenAddress : QStringLiteral("127.0.0.1");
    QString failure;
    // A successful restart is not enough on its own: the agent must also answer the probe, unless
    // the port is 0.
    if (service(settings.systemctl, QStringLiteral("restart"), failure) == Success) {
        if (settings.agentPort == 0 || agentAnswers(address, settings.agentPort, community))
            return Success;
        failure = QStringLiteral("The agent did not answer on %1 with the new community within %2 s.\n")
                      .arg(address)
                      .arg(AgentAnswerSeconds);
    }
    error = failure;
    // The order matters: the old file has to be back before the second restart, or the agent would
    // load the rejected one again.
    if (!file.restore(previous, &reason)) {
        error += QStringLiteral("The previous configuration could not be put back: %1\n").arg(reason);
        return ServiceFailed;
    }
    // Kept in its own string because service() assigns its error, which would erase the first
    // failure that the user needs to see.
    QString restartError;
    if (service(settings.systemctl, QStringLiteral("restart"), restartError) != Success) {
        error += QStringLiteral("The previous configuration was put back, but the agent did not restart with it: ")
            + restartError;
        return ServiceFailed;
    }
    error += QStringLiteral("The previous configuration was put back and the agent restarted with it.\n");
    // RolledBack tells the caller that the install failed but the agent was restarted with its
    // former configuration; ServiceFailed above means that recovery did not complete.
    return RolledBack;
}

bool AgentHelper::agentAnswers(const QString &address, int port, const QString &community)
{
    const QString host = port == AgentPort ? address : address + QLatin1Char(':') + QString::number(port);
    // systemctl returns once the agent's process runs, which may be before
    // it listens: ask until the deadline, each probe bounded by its own
    // time-out.
    const QDeadlineTimer deadline(AgentAnswerSeconds * 1000);
    // The deadline is tested between probes, so one begun just before 20 seconds still runs to its
    // end, and its success counts.
    while (!deadline.hasExpired()) {
        if (AgentProbe::answers(host, community))
            return true;
        QThread::msleep(200);
    }
    return false;
}

int AgentHelper::service(const QString &systemctl, const QString &verb, QString &error)
{
    QProcess process;
    // systemctl's own messages pass straight through to the helper's output channels, where
    // whoever started the helper can collect them.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // The helper's standard input carries the configuration, so systemctl gets the null device and
    // can neither consume it nor wait on it.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(systemctl, {verb, QLatin1String(ServiceName)});
    // The limits are 10 seconds to start and 120 to finish. After a time-out, the QProcess
    // destructor kills a child that is still running.
    if (!process.waitForStarted(10000) || !process.waitForFinished(120000)) {
        error = QStringLiteral("Cannot run '%1': %2\n").arg(systemctl, process.errorString());
        return ServiceFailed;
    }
    // Both tests are needed, since the exit code has no meaning when the process crashed.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = QStringLiteral("'%1 %2 %3' failed with status %4.\n")
                    .arg(systemctl, verb, QLatin1String(ServiceName))
                    .arg(process.exitCode());
        return ServiceFailed;
    }
    return Success;
}
