// The root helper that installs Corvane's snmpd drop-in and controls the
// agent. Run through pkexec; see AgentHelper.h for what it accepts.
#include "AgentHelper.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    arguments.removeFirst();
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return AgentHelper::Refused;
    QString error;
    const int status = AgentHelper::run(arguments, input, error, std::getenv("PKEXEC_UID") != nullptr);
    if (!error.isEmpty())
        std::fputs(error.toLocal8Bit().constData(), stderr);
    return status;
}
