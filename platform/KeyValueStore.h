#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// The user's key-value store: a property list of this user's own
// ($XDG_DATA_HOME/Corvane/KeyValueStore.plist, mode 0600) that other Corvane
// programs of the same user (the SNMP agent enabler) write device records
// into. Nothing leaves the machine. A change made by another program is
// announced through externalChange(); the store's own writes are not.
class KeyValueStore : public QObject
{
    Q_OBJECT
public:
    explicit KeyValueStore(QObject *parent = nullptr);
    // A store at another path (tests).
    explicit KeyValueStore(const QString &path, QObject *parent = nullptr);

    static QString defaultPath();
    QString path() const { return path_; }

    // Re-reads the file; false when it exists and cannot be read (the last
    // good contents are kept, the damaged file is left in place).
    bool synchronize();
    QVariant value(const QString &key) const { return values_.value(key); }
    QVariantMap dictionary(const QString &key) const { return values_.value(key).toMap(); }
    // Sets (or with an invalid value removes) a key and writes the file atomically.
    bool setValue(const QString &key, const QVariant &value);
    QString lastError() const { return lastError_; }

    // Starts announcing changes made by other programs.
    void watch();

signals:
    void externalChange();

private:
    void rewatch();
    bool write();

    QString path_;
    QVariantMap values_;
    QByteArray lastWritten_;
    QString lastError_;
    QFileSystemWatcher watcher_;
};
