#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A real Net-SNMP agent (Debian's snmpd) started by a test with its own
// configuration and persistent folder in the test's scratch folder. It
// listens only where the test says: 127.0.0.1 on a free port by default.
class SnmpTestAgent
{
public:
    SnmpTestAgent();
    ~SnmpTestAgent();

    // Communities "public" (read-only), "private" (read-write) and the
    // users shauser (SHA/AES), md5user (MD5/DES), authuser (SHA, no
    // privacy) and plainuser (no authentication).
    static QString standardConfiguration();
    static quint16 freeUdpPort();

    // listen: snmpd listening addresses ("udp:127.0.0.1:PORT" when empty).
    // prefix: a command the agent runs under (such as nsenter into a
    // namespace the test made).
    bool start(const QString &configuration = standardConfiguration(), const QStringList &listen = {},
               const QStringList &prefix = {});
    void stop();
    // Runs the next start as Debian's snmpd.service does: read the
    // configuration as root, then drop to account's user and group (which
    // is what a reload reads the configuration as). Its folder is then one
    // that account can reach.
    void setAccount(const QString &account) { runAs = account; }
    // Sends SIGHUP and waits until the agent has read its configuration again.
    bool reload();
    qint64 processId() const;
    // Stops the running agent where it is (SIGSTOP) or lets it go on
    // (SIGCONT): requests meanwhile wait in its socket, unanswered.
    bool setPaused(bool paused);

    quint16 port() const { return listenPort; }
    // "127.0.0.1:PORT"
    QString host() const;
    QString output() const;

private:
    std::unique_ptr<QProcess> process;
    QString folder;
    QString runAs;
    std::unique_ptr<QTemporaryDir> ownFolder; // when run as another account
    quint16 listenPort = 0;
    QString logPath;
};
