#pragma once

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

// A property-list backed settings domain (the user-defaults store).
// Values are property-list values held as QVariant: bool, qint64, double,
// QString, QDateTime, QByteArray, QVariantList and QVariantMap.
// Registered defaults are answered by value() but never written to disk.
// Every change is written to the file at once, atomically (temporary file +
// rename). A file that cannot be read as a property list is moved aside under
// a new name and logged, and the domain starts empty.
class UserDefaults
{
public:
    // $XDG_CONFIG_HOME/Corvane/com.ostrel.Corvane.plist
    static UserDefaults &standard();
    // The shared application-group suite: $XDG_CONFIG_HOME/Corvane/<name>.plist
    static UserDefaults &suite(const QString &name);
    static QString configDirectory();

    explicit UserDefaults(const QString &filePath);
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    QString filePath() const;

    // Merges the given values into the registration domain.
    void registerDefaults(const QVariantMap &defaults);
    QVariantMap registeredDefaults() const;

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant value(const QString &key) const;
    // Only what the user domain holds (no registered defaults).
    QVariant storedValue(const QString &key) const;
    bool contains(const QString &key) const;

    // An invalid (null) QVariant removes the key. Writes the file before
    // returning, unless the file already holds that very value.
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // Writes the user domain to disk now. Returns false (and logs) on failure.
    bool synchronize();
    // Drops the in-memory domain and reads the file again.
    void reload();

    QVariantMap dictionaryRepresentation() const;

    // Where the settings file was kept when it could not be read and the
    // values started from defaults (in this run); nullopt when it was read.
    std::optional<QString> unreadableFileKeptAs() const;

private:
    void loadLocked();
    bool writeLocked();

    mutable QMutex mutex;
    QString path;
    QVariantMap stored;
    QVariantMap defaults;
    bool loaded = false;
    bool unwritten = false; // the last write failed: the file lags behind
    std::optional<QString> unreadableFileKeptAs_;
};
