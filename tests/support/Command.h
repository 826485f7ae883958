#pragma once

#include <QString>
#include <QStringList>

// A helper program a test runs to its end (ip, sh, curl, snmpget, the lab
// scripts), its standard output and error merged.
class Command
{
public:
    struct Result {
        // The exit code; -1 when it timed out, crashed or did not start.
        int code = -1;
        QString output;
        bool ok() const { return code == 0; }
    };

    // A command that outlives timeoutMs is killed; its output then says so.
    static Result run(const QStringList &command, int timeoutMs = 30000);
    // The command inside a network namespace ("ip netns exec").
    static QStringList inNamespace(const QString &ns, const QStringList &command);
};
