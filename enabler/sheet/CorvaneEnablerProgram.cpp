/*
 * Finds the enabler's executable by trying three sources in order, and launches it as a process
 * that does not depend on this one.
 */
#include "CorvaneEnablerProgram.h"

#include "Configuration.h"
#include "HelperProgramLocator.h"
#include "SystemLog.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

QString CorvaneEnablerProgram::path()
{
    const QString configured = Configuration::getString(QLatin1String(PathKey));
    // A configured path is final: if it is not executable the result is empty, and the locator and
    // the PATH are not tried.
    if (!configured.isEmpty())
        return QFileInfo(configured).isExecutable() ? configured : QString();
    const QString found = HelperProgramLocator::locate(HelperProgramLocator::Program::enabler);
    if (!found.isEmpty())
        return found;
    return QStandardPaths::findExecutable(QStringLiteral("corvane-enabler"));
}

bool CorvaneEnablerProgram::start()
{
    const QString program = path();
    if (program.isEmpty() || !QProcess::startDetached(program, {})) {
        SystemLog::log(QStringLiteral("Corvane: cannot start the Corvane Enabler (corvane-enabler)"));
        return false;
    }
    SystemLog::log(QStringLiteral("Corvane: started the Corvane Enabler"));
    return true;
}
