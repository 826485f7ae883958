/*
 * Runs a real snmpd as a child process with its own folder and steers it by signals. start()
 * writes the configuration, launches the agent and polls its log file for the banner that shows it
 * is up; reload() polls the same log for a restart message. stop() ends the process, and both the
 * destructor and start() call it first, so one object holds at most one agent.
 */
#include "SnmpTestAgent.h"

#include "LogCapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUdpSocket>
#include <QUuid>

#include <csignal>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

SnmpTestAgent::SnmpTestAgent() = default;

SnmpTestAgent::~SnmpTestAgent()
{
    stop();
}

QString SnmpTestAgent::standardConfiguration()
{
    // The last word of a rouser line is the lowest security level that user may use: authuser must
    // authenticate but need not encrypt.
    return QStringLiteral(
        "rocommunity public 127.0.0.1\n"
        "rwcommunity private 127.0.0.1\n"
        "createUser shauser SHA \"shapassword1\" AES \"aespassword1\"\n"
        "createUser md5user MD5 \"md5password1\" DES \"despassword1\"\n"
        "createUser authuser SHA \"authpassword1\"\n"
        "createUser plainuser\n"
        "rouser shauser priv\n"
        "rouser md5user priv\n"
        "rouser authuser auth\n"
        "rouser plainuser noauth\n"
        "syslocation Test bench\n"
        "syscontact bench@example.invalid\n");
}

// Binding to port 0 lets the kernel pick a free port. The socket closes on return, which releases
// the port for the agent to bind.
quint16 SnmpTestAgent::freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    return socket.localPort();
}

bool SnmpTestAgent::start(const QString &configuration, const QStringList &listen, const QStringList &prefix)
{
    stop();
    const struct passwd *account = nullptr;
    if (runAs.isEmpty()) {
        folder = TestSupport::tempPath(QStringLiteral("snmpd-") + QUuid::createUuid().toString(QUuid::Id128));
    } else {
        // The test's scratch folder is private to root; a reload reads the
        // configuration as the account, so it lives where that can reach it.
        account = ::getpwnam(runAs.toLocal8Bit().constData());
        ownFolder = std::make_unique<QTemporaryDir>();
        if (!account || !ownFolder->isValid())
            return false;
        folder = ownFolder->path();
        // QTemporaryDir creates its folder for the owner alone. These bits amount to 0755: the
        // account can enter and read, but not write.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                          | QFileDevice::ExeOther);
    }
    QDir().mkpath(folder + QStringLiteral("/persistent"));
    // The agent saves its state here after it has dropped root, so this one subfolder must belong
    // to the account.
    if (account && ::chown(QFile::encodeName(folder + QStringLiteral("/persistent")).constData(), account->pw_uid,
                           account->pw_gid) != 0)
        return false;
    const QString confPath = folder + QStringLiteral("/snmpd.conf");
    QFile conf(confPath);
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    conf.write(configuration.toUtf8());
    conf.close();

    QStringList addresses = listen;
    // listenPort is set only here. When the test passes its own addresses it keeps its former
    // value, so host() and port() describe the default listener.
    if (addresses.isEmpty()) {
        listenPort = freeUdpPort();
        addresses << QStringLiteral("udp:127.0.0.1:%1").arg(listenPort);
    }
    QStringList arguments = prefix;
    // -f keeps snmpd in the foreground, so QProcess follows the agent itself; -Lo logs to standard
    // output, which ends up in the log file; -C skips the default configuration files, leaving
    // just the one given with -c.
    arguments << QStringLiteral("snmpd") << QStringLiteral("-f") << QStringLiteral("-Lo") << QStringLiteral("-C")
              << QStringLiteral("-c") << confPath << QStringLiteral("-p") << folder + QStringLiteral("/snmpd.pid");
    if (account)
        arguments << QStringLiteral("-u") << runAs << QStringLiteral("-g") << runAs;
    arguments << addresses.join(QLatin1Char(','));
    process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SNMP_PERSISTENT_DIR"), folder + QStringLiteral("/persistent"));
    // The agent needs no MIB files; this keeps its log free of lookups.
    environment.insert(QStringLiteral("MIBS"), QString());
    process->setProcessEnvironment(environment);
    // The agent logs every request: a file, never a pipe nobody drains.
    process->setProcessChannelMode(QProcess::MergedChannels);
    logPath = folder + QStringLiteral("/snmpd.log");
    process->setStandardOutputFile(logPath);
    // With a prefix, its first word becomes the program and snmpd one of the arguments.
    const QString program = arguments.takeFirst();
    process->start(program, arguments);
    if (!process->waitForStarted(5000))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (output().contains(QStringLiteral("NET-SNMP version")))
            return true;
        if (process->state() != QProcess::Running)
            return false;
        // Serves as the sleep between two looks at the log, and returns early if the agent exits,
        // so a bad configuration does not cost the full ten seconds.
        process->waitForFinished(50);
    }
    return false;
}

bool SnmpTestAgent::reload()
{
    static const QString restarted = QStringLiteral(" restarted");
    if (!process || process->state() != QProcess::Running)
        return false;
    // Earlier reloads leave the same text in the log, so wait for one more than before: after two
    // reloads, for the third. Count before the signal, or a quick restart would already be
    // included and the wait would run out.
    const qsizetype before = output().count(restarted);
    if (::kill(pid_t(process->processId()), SIGHUP) != 0)
        return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (output().count(restarted) > before)
            return true;
        if (process->state() != QProcess::Running)
            return false;
        process->waitForFinished(50);
    }
    return false;
}

qint64 SnmpTestAgent::processId() const
{
    return process ? process->processId() : 0;
}

bool SnmpTestAgent::setPaused(bool paused)
{
    return process && process->state() == QProcess::Running
           && ::kill(pid_t(process->processId()), paused ? SIGSTOP : SIGCONT) == 0;
}

void SnmpTestAgent::stop()
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        setPaused(false); // a stopped agent would not see the terminate
        process->terminate();
        // SIGTERM gives the agent five seconds to shut down by itself before it is killed.
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
    process.reset();
}

QString SnmpTestAgent::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(listenPort);
}

// Reads the whole log anew on each call; empty when the file cannot be opened, as before the first
// start. stop() keeps logPath, so the log can still be read afterwards while its folder exists.
QString SnmpTestAgent::output() const
{
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(log.readAll());
}
