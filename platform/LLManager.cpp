/*
 * Switches start at login on or off by writing or deleting one desktop entry in the user's
 * autostart folder, and tells whether it is on by parsing that file afresh at each question. The
 * static functions do the work on disk; the property setter calls them and then announces what the
 * disk says, not what was asked for. A failed change ends in either a notification or a log line,
 * depending on the caller's flag. The path of the program to start can be replaced for the whole
 * process.
 */
#include "LLManager.h"

#include "AtomicFileWrite.h"
#include "NotificationCenter.h"
#include "SystemLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Empty means no override. The string is built at the first call, so it exists however early in
// the program's start it is asked for.
QString &executableOverride()
{
    static QString path;
    return path;
}

// Exec= quoting of the desktop entry format: reserved characters in double quotes.
QString quotedExec(const QString &path)
{
    QString escaped;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        // A percent sign starts a field code in Exec, so it is doubled: /opt/50%/app is written as
        // "/opt/50%%/app".
        if (c == QLatin1Char('%'))
            escaped += QLatin1Char('%');
        escaped += c;
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// A value that is neither word satisfies neither test, so Hidden=1 does not hide the entry.
bool isTrue(const QString &value) { return value.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0; }
bool isFalse(const QString &value) { return value.trimmed().compare(QLatin1String("false"), Qt::CaseInsensitive) == 0; }
} // namespace

LLManager::LLManager(QObject *parent) : QObject(parent) {}

QString LLManager::autostartEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/") +
           HelperIdentifier + QStringLiteral(".desktop");
}

void LLManager::setExecutablePath(const QString &path) { executableOverride() = path; }

bool LLManager::isLaunchAtLoginEnabled()
{
    QFile file(autostartEntryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Each matching line overwrites its flag, so the last of several equal keys decides.
    bool inEntry = false, application = false, hidden = false, disabled = false, hasExec = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Keys of other groups, such as an action with an Exec of its own, must not count for
            // the entry itself.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry || line.startsWith(QLatin1Char('#')))
            continue;
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        // Taken up to the end of the line, so a value keeps its own equals signs: Exec=app --a=b
        // gives "app --a=b".
        const QString value = line.section(QLatin1Char('='), 1);
        if (key == QLatin1String("Type"))
            application = value.trimmed() == QLatin1String("Application");
        else if (key == QLatin1String("Hidden"))
            hidden = isTrue(value);
        else if (key == QLatin1String("X-GNOME-Autostart-enabled"))
            disabled = isFalse(value);
        else if (key == QLatin1String("Exec"))
            hasExec = !value.trimmed().isEmpty();
    }
    return application && hasExec && !hidden && !disabled;
}

bool LLManager::setLaunchAtLoginEnabled(bool enabled) { return setLaunchAtLoginEnabled(enabled, true); }

bool LLManager::setLaunchAtLoginEnabled(bool enabled, bool notifyOnFailure)
{
    const QString path = autostartEntryPath();
    bool ok = true;
    if (enabled) {
        const QString program = executableOverride().isEmpty() ? QCoreApplication::applicationFilePath() : executableOverride();
        const QString entry = QStringLiteral("[Desktop Entry]\n"
                                             "Type=Application\n"
                                             "Name=Corvane\n"
                                             "Comment=Network monitor in the system tray\n"
                                             "Exec=%1\n"
                                             "Icon=corvane\n"
                                             "Terminal=false\n"
                                             "X-GNOME-Autostart-enabled=true\n")
                                  .arg(quotedExec(program));
        // A new account may not have the autostart folder yet.
        QDir().mkpath(QFileInfo(path).absolutePath());
        ok = AtomicFileWrite::write(path, entry.toUtf8());
    } else if (QFileInfo::exists(path)) {
        // Reached only when there is an entry to delete; switching off what is already off leaves
        // ok true.
        ok = QFile::remove(path);
    }
    if (!ok) {
        if (notifyOnFailure)
            NotificationCenter::defaultCenter().post(SetLaunchAtLoginFailedNotification);
        else
            SystemLog::log(QStringLiteral("SMLoginItemSetEnabled failed!"));
    }
    return ok;
}

void LLManager::setLaunchAtLogin(bool enabled)
{
    setLaunchAtLoginEnabled(enabled, notifyIfSetLaunchAtLoginFailed_);
    // Sent even after a failure, with the state read back from disk, so a switch that was moved in
    // vain can return to the real setting.
    emit launchAtLoginChanged(isLaunchAtLoginEnabled());
}
