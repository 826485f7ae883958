/*
 * Gives a bench its own SNMP agent process for as long as the object lives. The constructor writes
 * the configuration, starts the daemon and blocks until its log shows it is up; it reports no
 * error, so callers check isRunning() before using host(). Freezing and thawing act on that same
 * process, as does the CPU reading, and the destructor ends it.
 */
#pragma once

#include "ProcessCpu.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <csignal>
#include <unistd.h>

// Debian's snmpd on 127.0.0.1 (a free port, community "public") with its
// configuration, persistent state and log in a temporary folder.
class BenchAgent
{
public:
    // The v3 user every agent knows (authPriv, SHA and AES).
    static constexpr const char *V3User = "benchuser";
    // Agent and clients both take the pass phrases from here. Net-SNMP refuses to derive a key
    // from fewer than 8 characters.
    static constexpr const char *V3AuthKey = "benchauthpass1";
    static constexpr const char *V3PrivKey = "benchprivpass1";

    BenchAgent()
    {
        // Binding to port 0 finds a free UDP port; the socket is closed again so that snmpd can
        // bind it.
        QUdpSocket socket;
        socket.bind(QHostAddress::LocalHost, 0);
        host_ = QStringLiteral("127.0.0.1:%1").arg(socket.localPort());
        socket.close();
        QFile conf(folder.filePath(QStringLiteral("snmpd.conf")));
        conf.open(QIODevice::WriteOnly);
        conf.write("rocommunity public 127.0.0.1\n");
        conf.write(QStringLiteral("createUser %1 SHA \"%2\" AES \"%3\"\nrouser %1 priv\n")
                       .arg(QLatin1String(V3User), QLatin1String(V3AuthKey), QLatin1String(V3PrivKey))
                       .toUtf8());
        conf.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SNMP_PERSISTENT_DIR"), folder.path());
        environment.insert(QStringLiteral("MIBS"), QString());
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(folder.filePath(QStringLiteral("snmpd.log")));
        // -f keeps snmpd in the foreground, so the process ID held here is the agent's own. -Lo
        // logs to standard output, hence into the file polled below, and -C with -c reads this
        // configuration alone.
        process.start(QStringLiteral("snmpd"),
                      {QStringLiteral("-f"), QStringLiteral("-Lo"), QStringLiteral("-C"), QStringLiteral("-c"),
                       conf.fileName(), QStringLiteral("-p"), folder.filePath(QStringLiteral("pid")),
                       QStringLiteral("udp:") + host_});
        if (!process.waitForStarted(5000))
            return;
        QElapsedTimer timer;
        timer.start();
        // Looks every 50 ms for up to 10 s; without the version line, started stays false.
        while (timer.elapsed() < 10000) {
            QFile log(folder.filePath(QStringLiteral("snmpd.log")));
            if (log.open(QIODevice::ReadOnly) && log.readAll().contains("NET-SNMP version")) {
                started = true;
                break;
            }
            QThread::msleep(50);
        }
    }
    ~BenchAgent()
    {
        // A stopped process does not act on SIGTERM until it is continued, so waiting for a frozen
        // agent would run into the timeout.
        thaw();
        process.terminate();
        process.waitForFinished();
    }

    // SIGSTOP and SIGCONT: a frozen agent takes requests and never answers.
    void freeze() { ::kill(pid_t(process.processId()), SIGSTOP); }
    void thaw() { ::kill(pid_t(process.processId()), SIGCONT); }

    // A frozen agent still counts as running, since QProcess does not notice a stop.
    bool isRunning() const { return started && process.state() == QProcess::Running; }
    QString host() const { return host_; }

    // The agent's own CPU time (user and system), in seconds.
    double cpuSeconds() const { return ProcessCpu::secondsOf(long(process.processId())); }

private:
    // Declared before process so that it is destroyed after it: the folder holds the agent's log
    // and state.
    QTemporaryDir folder;
    QProcess process;
    QString host_;
    bool started = false;
};
