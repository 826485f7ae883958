/*
 * Keeps settings as a dictionary in a property list file, with registered defaults behind it that
 * live only in memory. The file is read on first use, and lookups prefer its values to the
 * defaults. Each effective change writes the whole dictionary back at once, and unwritten
 * remembers a failed write so that a later call tries again. The public methods that touch this
 * state take the mutex, and loadLocked() and writeLocked() rely on their caller holding it.
 */
#include "UserDefaults.h"

#include "PropertyList.h"
#include "SystemLog.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>
#include <map>
#include <memory>

QString UserDefaults::configDirectory()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Corvane");
}

UserDefaults &UserDefaults::standard()
{
    static UserDefaults defaults(configDirectory() + QStringLiteral("/com.ostrel.Corvane.plist"));
    return defaults;
}

UserDefaults &UserDefaults::suite(const QString &name)
{
    // Entries are never removed and each object sits behind its own pointer, so a returned
    // reference stays valid while the map grows.
    static QMutex suitesMutex;
    static std::map<QString, std::unique_ptr<UserDefaults>> suites;
    QMutexLocker locker(&suitesMutex);
    auto it = suites.find(name);
    if (it == suites.end()) {
        QString fileName = name;
        // A slash would point into a subdirectory: "a/b" becomes "a_b.plist" in the settings
        // directory itself.
        fileName.replace(QLatin1Char('/'), QLatin1Char('_'));
        it = suites.emplace(name, std::make_unique<UserDefaults>(configDirectory() + QLatin1Char('/') + fileName
                                                                 + QStringLiteral(".plist")))
                 .first;
    }
    return *it->second;
}

UserDefaults::UserDefaults(const QString &filePath) : path(filePath) {}

QString UserDefaults::filePath() const { return path; }

void UserDefaults::registerDefaults(const QVariantMap &values)
{
    QMutexLocker locker(&mutex);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        defaults.insert(it.key(), it.value());
}

QVariantMap UserDefaults::registeredDefaults() const
{
    QMutexLocker locker(&mutex);
    return defaults;
}

QVariant UserDefaults::value(const QString &key) const
{
    QMutexLocker locker(&mutex);
    // Reading may trigger the first load, which changes members, hence the cast in the const
    // methods.
    const_cast<UserDefaults *>(this)->loadLocked();
    auto it = stored.constFind(key);
    if (it != stored.constEnd())
        return it.value();
    // A key that is neither stored nor registered gives an invalid QVariant.
    return defaults.value(key);
}

QVariant UserDefaults::storedValue(const QString &key) const
{
    QMutexLocker locker(&mutex);
    const_cast<UserDefaults *>(this)->loadLocked();
    // Skips the defaults, so a caller can tell a value from the file from a registered one.
    return stored.value(key);
}

bool UserDefaults::contains(const QString &key) const
{
    QMutexLocker locker(&mutex);
    const_cast<UserDefaults *>(this)->loadLocked();
    return stored.contains(key);
}

namespace {
// Whether storing `value` over `held` would write the same file: the same
// plain value of the same type. Containers and dates always count as new
// (their stored form can differ where QVariant compares them equal).
bool sameScalar(const QVariant &held, const QVariant &value)
{
    // QVariant can call an int 1 and a double 1.0 equal, yet they are different types to store, so
    // the types must match first.
    if (held.typeId() != value.typeId())
        return false;
    switch (held.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return held == value;
    default:
        return false;
    }
}
} // namespace

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker locker(&mutex);
    loadLocked();
    // An invalid or null value means removal, which is how remove() works; the registered default
    // then shows through again.
    const bool removal = !value.isValid() || value.isNull();
    const auto held = stored.constFind(key);
    // Setting what the file already holds writes nothing (unless a write failed).
    const bool unchanged = removal ? held == stored.constEnd() : held != stored.constEnd() && sameScalar(*held, value);
    // After a failed write the file lags behind memory, so even an unchanged value must go on to
    // the write.
    if (unchanged && !unwritten)
        return;
    if (removal)
        stored.remove(key);
    else
        stored.insert(key, value);
    // The new value stays in memory even when the write fails.
    unwritten = !writeLocked();
}

void UserDefaults::remove(const QString &key) { setValue(key, QVariant()); }

bool UserDefaults::synchronize()
{
    QMutexLocker locker(&mutex);
    // Without loading first, a call on a fresh object would write an empty dictionary over the
    // existing settings.
    loadLocked();
    unwritten = !writeLocked();
    return !unwritten;
}

void UserDefaults::reload()
{
    QMutexLocker locker(&mutex);
    // Clearing the flag makes loadLocked() read the file again; changes that never reached it are
    // dropped from memory.
    loaded = false;
    stored.clear();
    loadLocked();
}

std::optional<QString> UserDefaults::unreadableFileKeptAs() const
{
    QMutexLocker locker(&mutex);
    const_cast<UserDefaults *>(this)->loadLocked();
    return unreadableFileKeptAs_;
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    QMutexLocker locker(&mutex);
    const_cast<UserDefaults *>(this)->loadLocked();
    // Starting from the defaults and inserting the stored values over them gives the same
    // precedence as value().
    QVariantMap all = defaults;
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
        all.insert(it.key(), it.value());
    return all;
}

void UserDefaults::loadLocked()
{
    if (loaded)
        return;
    // Set before reading, so a missing or unreadable file is handled once and not again on each
    // access.
    loaded = true;
    stored.clear();
    // No file yet is the normal first run: nothing is logged and only the defaults apply.
    if (!QFileInfo::exists(path))
        return;
    QString error;
    const QVariant root = PropertyList::readFile(path, &error);
    if (root.typeId() == QMetaType::QVariantMap) {
        stored = root.toMap();
        return;
    }
    // No error here means the file was parsed but its root is something else, such as an array.
    if (error.isEmpty())
        error = QStringLiteral("the top level is not a dictionary");
    // Never overwrite the only copy: keep the unreadable file under a new name.
    const QString aside = PropertyList::moveAside(path);
    unreadableFileKeptAs_ = aside.isEmpty() ? path : aside;
    SystemLog::log(QStringLiteral("Settings file %1 could not be read (%2); kept as %3, starting from defaults")
                       .arg(path, error, aside.isEmpty() ? QStringLiteral("(could not move it)") : aside));
}

bool UserDefaults::writeLocked()
{
    QString error;
    if (!PropertyList::writeFileAtomically(path, QVariant(stored), PropertyList::Format::Xml, &error)) {
        SystemLog::log(QStringLiteral("Settings file %1 could not be written: %2").arg(path, error));
        return false;
    }
    return true;
}
