#include "CorvaneEnablerProgram.h"

#include "Configuration.h"
#include "SystemLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

QString CorvaneEnablerProgram::path()
{
    const QString configured = Configuration::getString(QLatin1String(PathKey));
    if (!configured.isEmpty())
        return QFileInfo(configured).isExecutable() ? configured : QString();
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("corvane-enabler"));
    if (QFileInfo(beside).isExecutable())
        return beside;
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
