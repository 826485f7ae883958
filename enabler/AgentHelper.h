#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;

// The privileged part of configuring the machine's own agent. It runs as
// root through pkexec and accepts only:
//   install   a drop-in read from standard input, which must be exactly one
//             Corvane makes (checked again here), written atomically into
//             snmpd's include directory; then the agent is restarted.
//             The drop-in holds the community, so only root and the agent's
//             group read it (0640 root:Debian-snmp, like Debian's own
//             snmpd.conf): snmpd reads its configuration as root when it
//             starts but as Debian-snmp when it reloads on SIGHUP. Without
//             that group the file is root's alone (0600).
//   start     restart the agent with the configuration it has
//   stop      stop the agent
// Options --config, --dropin-dir and --systemctl replace the Debian defaults;
// they are honoured only when not run through pkexec, so an unprivileged
// caller can never point the root helper at another file or program.
class AgentHelper
{
public:
    enum ExitCode { Success = 0, Refused = 2, WriteFailed = 3, ServiceFailed = 4 };

    static constexpr const char *DefaultConfigurationPath = "/etc/snmp/snmpd.conf";
    static constexpr const char *DefaultDropInDirectory = "/etc/snmp/snmpd.conf.d";
    static constexpr const char *DefaultSystemctl = "/usr/bin/systemctl";
    static constexpr const char *ServiceName = "snmpd.service";
    // The group snmpd.service runs the agent as (-g Debian-snmp).
    static constexpr const char *AgentGroup = "Debian-snmp";
    static constexpr int MaximumArgumentLength = 256;
    static constexpr int MaximumInputBytes = 16 * 1024;

    // Runs one command; messages for the user go to error. input is read
    // only by install.
    static int run(const QStringList &arguments, QIODevice &input, QString &error, bool underPkexec);

private:
    static int install(const QString &configurationPath, const QString &dropInDirectory, const QString &systemctl,
                       QIODevice &input, QString &error);
    static int service(const QString &systemctl, const QString &verb, QString &error);
    // Gives the open file to the agent's group, mode 0640 (0600 when there
    // is no such group or it cannot be set); reason gets why it failed.
    static bool restrictToAgent(int fd, QString *reason);
};
