/*
 * Builds an ordered list of the paths where a program may lie and picks the first that is an
 * executable file. places() gathers the raw paths from the running process and from the build
 * macros, candidates() filters and orders them without asking whether the program exists, and
 * locate() does that test. Nothing is cached, so a later call sees a program installed meanwhile.
 */
#include "HelperProgramLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// The build system names where it builds and installs each program.
#ifndef CORVANE_BUILD_ROOT
#define CORVANE_BUILD_ROOT ""
#endif
#ifndef CORVANE_ENABLER_BUILT_PATH
// The path macros must expand to quoted string literals, since QStringLiteral builds its text from
// them at compile time. With an empty built path, candidates() leaves the build tree out.
#define CORVANE_ENABLER_BUILT_PATH ""
#endif
#ifndef CORVANE_AGENT_HELPER_BUILT_PATH
#define CORVANE_AGENT_HELPER_BUILT_PATH ""
#endif
#ifndef CORVANE_NETWORKQUALITY_BUILT_PATH
#define CORVANE_NETWORKQUALITY_BUILT_PATH ""
#endif
#ifndef CORVANE_ENABLER_INSTALLED_PATH
#define CORVANE_ENABLER_INSTALLED_PATH "/usr/local/bin/corvane-enabler"
#endif
#ifndef CORVANE_AGENT_HELPER_INSTALLED_PATH
#define CORVANE_AGENT_HELPER_INSTALLED_PATH "/usr/local/libexec/corvane/corvane-agent-helper"
#endif
#ifndef CORVANE_NETWORKQUALITY_INSTALLED_PATH
#define CORVANE_NETWORKQUALITY_INSTALLED_PATH "/usr/local/libexec/corvane/corvane-networkquality"
#endif

namespace {

// Compares canonical paths, with symbolic links and ".." resolved. Both must exist:
// canonicalFilePath() answers empty for a missing one, and the result is then false.
bool isInside(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString canonicalPath = QFileInfo(path).canonicalFilePath();
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (canonicalPath.isEmpty() || canonicalFolder.isEmpty())
        return false;
    // The added slash keeps siblings out: for the folder /src/build, /src/build/bin is inside but
    // /src/build-old is not.
    return canonicalPath == canonicalFolder || canonicalPath.startsWith(canonicalFolder + QLatin1Char('/'));
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

QString HelperProgramLocator::fileName(Program program)
{
    switch (program) {
    case Program::enabler:
        return QStringLiteral("corvane-enabler");
    case Program::agentHelper:
        return QStringLiteral("corvane-agent-helper");
    case Program::networkQualityTool:
        return QStringLiteral("corvane-networkquality");
    }
    return {};
}

QString HelperProgramLocator::installedPath(Program program)
{
    switch (program) {
    case Program::enabler:
        return QStringLiteral(CORVANE_ENABLER_INSTALLED_PATH);
    case Program::agentHelper:
        return QStringLiteral(CORVANE_AGENT_HELPER_INSTALLED_PATH);
    case Program::networkQualityTool:
        return QStringLiteral(CORVANE_NETWORKQUALITY_INSTALLED_PATH);
    }
    return {};
}

HelperProgramLocator::Places HelperProgramLocator::places(Program program)
{
    Places result;
    // applicationDirPath() needs the application object. Without one the directory stays empty,
    // and candidates() then drops both the copy beside the binary and the built one.
    if (QCoreApplication::instance())
        result.applicationDirectory = QCoreApplication::applicationDirPath();
    result.buildRoot = QStringLiteral(CORVANE_BUILD_ROOT);
    switch (program) {
    case Program::enabler:
        result.builtPath = QStringLiteral(CORVANE_ENABLER_BUILT_PATH);
        break;
    case Program::agentHelper:
        result.builtPath = QStringLiteral(CORVANE_AGENT_HELPER_BUILT_PATH);
        break;
    case Program::networkQualityTool:
        result.builtPath = QStringLiteral(CORVANE_NETWORKQUALITY_BUILT_PATH);
        break;
    }
    result.installedPath = installedPath(program);
    return result;
}

QStringList HelperProgramLocator::candidates(Program program, const Places &places)
{
    // Kept apart from the installed path so that the agent helper can put the installed copy first
    // without a second set of conditions.
    QStringList beforeInstalled;
    if (!places.applicationDirectory.isEmpty())
        beforeInstalled << QDir(places.applicationDirectory).filePath(fileName(program));
    // A built program is only for a binary of the same tree: an installed
    // Corvane never runs what lies in some build folder.
    if (!places.builtPath.isEmpty() && isInside(places.applicationDirectory, places.buildRoot))
        beforeInstalled << places.builtPath;
    QStringList result;
    if (program == Program::agentHelper && !places.installedPath.isEmpty())
        result << places.installedPath << beforeInstalled;
    else
        result << beforeInstalled << places.installedPath;
    result.removeAll(QString());
    // The first of equal paths stays, so the order holds. For a binary in /usr/local/bin, the
    // enabler beside it and the default installed one are the same path, tried once.
    result.removeDuplicates();
    return result;
}

QString HelperProgramLocator::locate(Program program, const Places &places)
{
    for (const QString &candidate : candidates(program, places)) {
        // A directory, or a file this user may not execute, is passed over and the next place is
        // tried.
        if (isExecutableFile(candidate))
            return candidate;
    }
    return {};
}

QString HelperProgramLocator::locate(Program program) { return locate(program, places(program)); }

QString HelperProgramLocator::locateOrInstalled(Program program)
{
    const QString found = locate(program);
    // The fallback is not tested, so a caller must still expect the start to fail.
    return found.isEmpty() ? installedPath(program) : found;
}
