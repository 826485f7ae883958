// The root helper that installs Corvane's snmpd drop-in and controls the
// agent. Run through pkexec; see AgentHelper.h for what it accepts. The
// test build (CORVANE_AGENT_HELPER_TEST_BUILD) is never installed.
#include "AgentHelper.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <unistd.h>

#ifdef CORVANE_AGENT_HELPER_TEST_BUILD
constexpr bool TestBuild = true;
#else
constexpr bool TestBuild = false;
#endif

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    arguments.removeFirst();
    QFile input;
    if (!input.open(STDIN_FILENO, QIODevice::ReadOnly | QIODevice::Unbuffered))
        return AgentHelper::Refused;
    QString error;
    const int status = AgentHelper::run(arguments, input, error, AgentHelper::optionsForThisProcess(TestBuild));
    if (!error.isEmpty())
        std::fputs(error.toLocal8Bit().constData(), stderr);
    return status;
}
