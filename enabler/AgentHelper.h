#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;

// The privileged part of configuring the machine's own agent. It runs as
// root through pkexec and accepts only:
//   install   a drop-in read from standard input (to its end, at most
//             MaximumInputBytes), which must be exactly one Corvane makes
//             (checked again here), written into snmpd's include directory
//             without following links; then the agent is enabled at boot
//             and restarted, and must answer with the new community where
//             the drop-in says (this machine's address with network access,
//             else 127.0.0.1). Otherwise the previous drop-in is put back,
//             the agent restarted with it, and the install fails.
//             The drop-in holds the community, so only root and the agent's
//             group read it (0640 root:Debian-snmp, like Debian's own
//             snmpd.conf): snmpd reads its configuration as root when it
//             starts but as Debian-snmp when it reloads on SIGHUP. Without
//             that group the file is root's alone (0600).
//   start     enable the agent at boot and restart it with the configuration it has
//   stop      stop the agent
// Options --config, --dropin-dir and --systemctl replace the Debian defaults
// for tests. The installed helper refuses them whenever it runs as root
// (through pkexec, sudo or anything else), so no caller can point root at
// another file or program; only a test build of the helper takes them, and
// --agent-port and --test-fault besides.
class AgentHelper
{
public:
    enum ExitCode { Success = 0, Refused = 2, WriteFailed = 3, ServiceFailed = 4, RolledBack = 5 };

    static constexpr const char *DefaultConfigurationPath = "/etc/snmp/snmpd.conf";
    static constexpr const char *DefaultDropInDirectory = "/etc/snmp/snmpd.conf.d";
    static constexpr const char *DefaultSystemctl = "/usr/bin/systemctl";
    static constexpr const char *ServiceName = "snmpd.service";
    // The group snmpd.service runs the agent as (-g Debian-snmp).
    static constexpr const char *AgentGroup = "Debian-snmp";
    static constexpr int MaximumArgumentLength = 256;
    static constexpr int MaximumInputBytes = 16 * 1024;
    static constexpr int AgentPort = 161;
    // How long the restarted agent has to answer.
    static constexpr int AgentAnswerSeconds = 20;
    // What --test-fault adds to the written drop-in: an address no machine
    // has (TEST-NET-1), so the agent cannot start with it.
    static constexpr const char *UnstartableLine = "agentaddress udp:192.0.2.1:161\n";

    struct Options {
        bool pathOptions = false; // --config, --dropin-dir, --systemctl
        // --agent-port PORT (0: no agent to ask, and any listening address
        // taken for this machine's), --test-fault
        bool testOptions = false;
    };

    // What this process may be given: a test build everything; the
    // installed helper path options only while it runs unprivileged and not
    // through pkexec, where they change nothing root does.
    static Options optionsForThisProcess(bool testBuild);

    // Runs one command; messages for the user go to error. input is read
    // only by install.
    static int run(const QStringList &arguments, QIODevice &input, QString &error, const Options &options);

    // Reads input to its end; false when it holds more than limit bytes.
    static bool readAll(QIODevice &input, qsizetype limit, QByteArray *bytes);

private:
    struct Settings {
        QString configurationPath = QLatin1String(DefaultConfigurationPath);
        QString dropInDirectory = QLatin1String(DefaultDropInDirectory);
        QString systemctl = QLatin1String(DefaultSystemctl);
        int agentPort = AgentPort;
        bool unstartable = false;
    };
    static int install(const Settings &settings, QIODevice &input, QString &error);
    static int service(const QString &systemctl, const QString &verb, QString &error);
    static bool agentAnswers(const QString &address, int port, const QString &community);
    // Gives the open file to the agent's group, mode 0640 (0600 when there
    // is no such group or it cannot be set); reason gets why it failed.
    static bool restrictToAgent(int fd, QString *reason);
};
