#pragma once

#include "KTMetadataController.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

class QTimer;

// The application's one metadata store: small per-target values that must
// survive a restart (totals, plan usage, counters, learned maxima, minimum
// latency), kept in memory keyed by "TargetUuid" and written as one property
// list every 15 s, at once when a writer asks for it, and when the store goes.
// Safe to use from any thread. The timer runs on the thread that made it (the
// GUI's), but its writes run on the shared pool: that thread only takes a copy
// of the values.
class KTMetadataStore : public KTMetadataController
{
public:
    using Clock = std::function<QDateTime()>;

    // An empty path means "Metadata.plist" in the data directory. A write
    // interval of 0 starts no timer.
    explicit KTMetadataStore(QString filePath = QString(), Clock clock = {}, int writeIntervalMs = 15000);
    ~KTMetadataStore() override;
    KTMetadataStore(const KTMetadataStore &) = delete;
    KTMetadataStore &operator=(const KTMetadataStore &) = delete;

    QVariant get(const QString &key, const ConfigurationTargetRef &configurationTarget) override;
    // An invalid value removes the key; a target without an entry gets a new
    // one (stamped with the time of creation) first.
    void set(const QString &key, const QVariant &value, const ConfigurationTargetRef &configurationTarget,
             bool immediateWrite) override;

    quint64 revision(const ConfigurationTargetRef &configurationTarget) override;
    // All the values under one lock, one revision step.
    quint64 setValues(const QHash<QString, QVariant> &values, const ConfigurationTargetRef &configurationTarget) override;
    // A copy of the target's whole entry; empty when it has none.
    QVariantMap get(const ConfigurationTargetRef &configurationTarget);
    // Removes the target's entry and writes at once; nothing without an entry.
    void deleteEntry(const ConfigurationTargetRef &configurationTarget);
    // Drops every entry that no configuration names, then writes.
    void cleanupWithConfigurationTargets(const QList<ConfigurationTargetRef> &configurationTargets) override;
    // Writes the whole store now. False when the file could not be written.
    bool write() override;
    // The timer's write: a copy of the values now, written on the pool. None
    // while the last one has not been written yet.
    void writeInBackground();
    void holdImmediateWrites(bool hold) override;
    // Loads the file; a damaged file is kept aside and what can be read of it is kept.
    void read();
    void startMetadataWriteTimer();

    QString filepath() const; // the folder
    QString filename() const; // the file
    QVariantMap metadata() const;
    QVariantMap newMetadata() const;

    static QString defaultFilename();

private:
    // Under the lock: the values put into the entry of the uuid (an invalid
    // value takes its key out).
    void putLocked(const QString &uuid, const QHash<QString, QVariant> &values);
    static QString uuidOf(const ConfigurationTargetRef &configurationTarget);
    QVariantMap takeReadable(const QVariantMap &root, bool *dropped) const;
    // A copy of the values with its place in the order of copies.
    std::pair<QVariantMap, quint64> snapshot();

    // Writes the file, one copy at a time; a copy older than the one the file
    // holds is not written (it would put older values back). Shared with the
    // writes in flight on the pool, which may end after the store.
    struct FileWriter {
        const QString filename;
        QMutex lock;
        quint64 written = 0; // the newest copy in the file (under lock)
        std::atomic<bool> backgroundPending{false};
        bool write(const QVariantMap &values, quint64 copy);
    };

    const QString filename_;
    const std::shared_ptr<FileWriter> writer_;
    const Clock clock_;
    const int writeIntervalMs_;
    mutable QMutex lock;
    QVariantMap metadata_;
    // revision(): the whole store's changes (loads, clean-ups) plus each entry's (under lock).
    quint64 storeRevision_ = 1;
    QHash<QString, quint64> entryRevisions_;
    // holdImmediateWrites(): how many holds are on, and whether a write is due (under lock).
    int writeHolds_ = 0;
    bool heldWriteDue_ = false;
    quint64 copies_ = 0; // copies taken for writing (under lock)
    std::unique_ptr<QTimer> timer_;
};
