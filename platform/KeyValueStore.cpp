/*
 * Keeps a map of values in memory and mirrors it to one property list file. synchronize() replaces
 * the map with the file's contents, and setValue() changes the map and saves all of it, so
 * synchronize() must come first where the file's existing keys are to survive. After watch(), both
 * watcher handlers compare the file with lastWritten_ to tell foreign changes from own ones.
 * externalChange() does not refresh the map; the receiver calls synchronize() for that.
 */
#include "KeyValueStore.h"

#include "PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

KeyValueStore::KeyValueStore(QObject *parent) : KeyValueStore(defaultPath(), parent) {}

KeyValueStore::KeyValueStore(const QString &path, QObject *parent) : QObject(parent), path_(path)
{
    // A file replaced by a rename drops out of the watcher, so it is added again before the
    // comparison. A file that cannot be opened counts as empty contents.
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
        rewatch();
        QFile file(path_);
        const QByteArray now = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (now != lastWritten_)
            emit externalChange();
    });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        // The file appeared (or was replaced by a rename) after watching began.
        if (!watcher_.files().contains(path_) && QFileInfo::exists(path_)) {
            rewatch();
            QFile file(path_);
            const QByteArray now = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            if (now != lastWritten_)
                emit externalChange();
        }
    });
}

QString KeyValueStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Corvane/KeyValueStore.plist");
}

bool KeyValueStore::synchronize()
{
    // A missing file is a valid empty store, not an error.
    if (!QFileInfo::exists(path_)) {
        values_.clear();
        return true;
    }
    QString error;
    const QVariant read = PropertyList::readFile(path_, &error);
    // An invalid result without an error passes and becomes an empty map; values_ is touched only
    // after this check.
    if (!error.isEmpty() || (read.isValid() && read.userType() != QMetaType::QVariantMap)) {
        lastError_ = error.isEmpty() ? QStringLiteral("the store is not a dictionary") : error;
        return false;
    }
    values_ = read.toMap();
    lastError_.clear();
    return true;
}

bool KeyValueStore::setValue(const QString &key, const QVariant &value)
{
    if (value.isValid())
        values_.insert(key, value);
    else
        values_.remove(key);
    return write();
}

bool KeyValueStore::write()
{
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QString error;
    const QByteArray data = PropertyList::toData(values_, PropertyList::Format::Xml, &error);
    // The bytes the watcher handlers will compare with, recorded before the file changes.
    lastWritten_ = data;
    // Made private before anything is written: the atomic write keeps the mode
    // of the file it replaces.
    if (!QFileInfo::exists(path_)) {
        // O_EXCL leaves a file alone that another program created since the check above.
        const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    if (!PropertyList::writeFileAtomically(path_, values_, PropertyList::Format::Xml, &error)) {
        lastError_ = error;
        return false;
    }
    ::chmod(QFile::encodeName(path_).constData(), 0600);
    return true;
}

void KeyValueStore::watch()
{
    QDir().mkpath(QFileInfo(path_).absolutePath());
    // The directory is watched too, because a file that does not exist yet cannot be.
    if (!watcher_.directories().contains(QFileInfo(path_).absolutePath()))
        watcher_.addPath(QFileInfo(path_).absolutePath());
    rewatch();
    QFile file(path_);
    if (file.open(QIODevice::ReadOnly))
        lastWritten_ = file.readAll();
}

void KeyValueStore::rewatch()
{
    if (QFileInfo::exists(path_) && !watcher_.files().contains(path_))
        watcher_.addPath(path_);
}
