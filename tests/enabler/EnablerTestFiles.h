#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <QDeadlineTimer>
#include <QThread>
#include <cerrno>
#include <csignal>

// Small files the enabler's tests write and read back (configurations, the
// restart command in place of systemctl, pid files).
namespace EnablerTestFiles {

inline bool write(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return !executable || f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A stand-in for systemctl that runs Debian's snmpd the way snmpd.service
// would: it logs "<uid> <arguments>" to dir/systemctl.log, takes "enable" as
// done, and for "restart" stops the agent it started before and starts
// snmpd with the configuration (its pid in dir/snmpd.pid, its log in
// dir/snmpd.log); "stop" only stops it.
inline QByteArray agentService(const QString &dir, const QString &configuration)
{
    return "#!/bin/sh\n"
           "dir=" + dir.toUtf8() + "\n"
           "echo \"$(id -u) $@\" >> \"$dir/systemctl.log\"\n"
           "[ \"$1\" = enable ] && exit 0\n"
           "[ -f \"$dir/snmpd.pid\" ] && kill \"$(cat \"$dir/snmpd.pid\")\" 2>/dev/null && sleep 0.3\n"
           "rm -f \"$dir/snmpd.pid\"\n"
           "[ \"$1\" = restart ] || exit 0\n"
           "mkdir -p \"$dir/persist\"\n"
           "SNMP_PERSISTENT_DIR=\"$dir/persist\" exec /usr/sbin/snmpd -C -c " + configuration.toUtf8()
        + " -p \"$dir/snmpd.pid\" -Lf \"$dir/snmpd.log\"\n";
}

inline QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Ends the agent whose pid the file holds and waits (up to 10 s) until it is
// gone: it writes its persistent state on the way out, so its folders may
// be removed only after that.
inline void stopAgent(const QString &pidFile)
{
    const int pid = read(pidFile).trimmed().toInt();
    if (pid <= 0 || ::kill(pid, SIGTERM) != 0)
        return;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && !(::kill(pid, 0) != 0 && errno == ESRCH))
        QThread::msleep(20);
}

} // namespace EnablerTestFiles
