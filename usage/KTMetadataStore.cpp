/*
 * Keeps one dictionary of values per target uuid in memory and mirrors the whole set to an XML
 * property list. Construction loads the file and starts a timer; each tick, immediate set,
 * deletion, clean-up and the destructor then writes everything out again. In-memory state is
 * guarded by the store's lock, while file access goes through a shared FileWriter with a lock of
 * its own, so the disk is not touched while the store's lock is held, except in read(). Snapshots
 * are numbered under the store's lock, and the writer uses those numbers to refuse a copy older
 * than the one on disk.
 */
#include "KTMetadataStore.h"

#include "ConfigurationTarget.h"
#include "DispatchQueue.h"
#include "PropertyList.h"
#include "ReferenceDate.h"
#include "SystemLog.h"
#include "TargetKeys.h"
#include "UsageKeys.h"
#include "UsageServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>
#include <QTimer>
#include <QXmlStreamReader>

namespace {
bool isNumber(const QVariant &value) { return ConfigurationTarget::holdsNumber(value); }

// The complete entries of an XML property list that ends early or is damaged
// further on: each "<key>…</key><dict>…</dict>" pair of the root dictionary
// that parses on its own.
QVariantMap salvageXmlEntries(const QByteArray &data)
{
    QVariantMap salvaged;
    const QString text = QString::fromUtf8(data);
    // Reads the decoded string, not the bytes, because characterOffset() is used below as an index
    // into the same text. The loop ends at the first XML error, so entries after the damaged spot
    // are not recovered.
    QXmlStreamReader xml(text);
    int depth = 0;
    QString key;
    qint64 entryStart = -1;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // depth 1 plist, 2 root dict, 3 its keys and values
            if (depth == 3 && xml.name() == QLatin1String("key")) {
                key = xml.readElementText();
                // readElementText() has already consumed the closing tag, so the EndElement branch
                // will not see it; depth has to be lowered here.
                --depth;
            } else if (depth == 3 && xml.name() == QLatin1String("dict")) {
                // The offset already points past the opening tag, so the search runs backwards to
                // its "<". For a "<dict>" that begins at 100 the offset is 106 and the result is
                // 100.
                entryStart = text.lastIndexOf(QLatin1String("<dict"), xml.characterOffset());
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // Nested dictionaries close at depth 4 or more and stay part of the fragment; only the
            // entry's own closing tag ends it.
            if (depth == 3 && xml.name() == QLatin1String("dict") && entryStart >= 0 && !key.isEmpty()) {
                const QByteArray fragment = text.mid(entryStart, xml.characterOffset() - entryStart).toUtf8();
                const QVariant entry = PropertyList::fromData(
                    QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">") + fragment +
                    QByteArrayLiteral("</plist>"));
                if (entry.metaType().id() == QMetaType::QVariantMap)
                    salvaged.insert(key, entry);
                // Both are cleared so that a following dictionary without a key of its own is not
                // stored under this one.
                key.clear();
                entryStart = -1;
            }
            --depth;
        }
    }
    return salvaged;
}
} // namespace

// filename_ is declared before writer_ in the class, so it is already set when the writer copies
// it; filePath has been moved from by then. The file is read before the timer starts, so no tick
// can replace it with an empty store.
KTMetadataStore::KTMetadataStore(QString filePath, Clock clock, int writeIntervalMs)
    : filename_(filePath.isEmpty() ? defaultFilename() : std::move(filePath)),
      writer_(std::make_shared<FileWriter>(filename_)),
      clock_(std::move(clock)),
      writeIntervalMs_(writeIntervalMs)
{
    read();
    startMetadataWriteTimer();
}

KTMetadataStore::~KTMetadataStore()
{
    // Stopping the timer first means no further tick can reach a store that is going away. The
    // last write runs on this thread; a pool write still in flight holds its own reference to the
    // writer, and its older copy is skipped if it comes second.
    timer_.reset();
    write();
}

QString KTMetadataStore::defaultFilename() { return UsageServices::dataDirectory() + QStringLiteral("/Metadata.plist"); }

QString KTMetadataStore::filepath() const { return QFileInfo(filename_).absolutePath(); }

QString KTMetadataStore::filename() const { return filename_; }

// A null target gives an empty uuid, under which set() and setValues() store nothing.
QString KTMetadataStore::uuidOf(const ConfigurationTargetRef &configurationTarget)
{
    return configurationTarget ? configurationTarget->stringValue(TargetKeys::TargetUuid) : QString();
}

QVariantMap KTMetadataStore::newMetadata() const
{
    const QDateTime now = clock_ ? clock_() : UsageServices::now();
    return {{UsageKeys::MD_TotalsLastResetTimestamp, ReferenceDate::toSeconds(now)}};
}

QVariantMap KTMetadataStore::metadata() const
{
    QMutexLocker locker(&lock);
    return metadata_;
}

// A value that is not a dictionary costs the whole entry, but a non-numeric value under a numeric
// key costs only that key. *dropped is only ever set to true, so the caller must initialise it and
// may pass a flag that is already set.
QVariantMap KTMetadataStore::takeReadable(const QVariantMap &root, bool *dropped) const
{
    QVariantMap readable;
    for (auto it = root.cbegin(); it != root.cend(); ++it) {
        if (it.value().metaType().id() != QMetaType::QVariantMap) {
            SystemLog::logf("Metadata file %s: entry %s is not a dictionary; dropped", qUtf8Printable(filename_),
                            qUtf8Printable(it.key()));
            *dropped = true;
            continue;
        }
        QVariantMap entry = it.value().toMap();
        for (const QString &key : UsageKeys::NumericMetadataKeys) {
            if (entry.contains(key) && !isNumber(entry.value(key))) {
                SystemLog::logf("Metadata file %s: %s of entry %s is not a number; dropped", qUtf8Printable(filename_),
                                qUtf8Printable(key), qUtf8Printable(it.key()));
                entry.remove(key);
                *dropped = true;
            }
        }
        readable.insert(it.key(), entry);
    }
    return readable;
}

void KTMetadataStore::read()
{
    QMutexLocker locker(&lock);
    metadata_.clear();
    // Raised before the early returns, so that callers comparing revisions notice the emptied
    // store even when there is no file to load.
    ++storeRevision_;
    QFile file(filename_);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        SystemLog::logf("Metadata file %s could not be opened (%s); starting empty", qUtf8Printable(filename_),
                        qUtf8Printable(file.errorString()));
        return;
    }
    const QByteArray data = file.readAll();
    file.close();

    QString error;
    const QVariant root = PropertyList::fromData(data, &error);
    bool damaged = false;
    QVariantMap readable;
    if (root.metaType().id() == QMetaType::QVariantMap) {
        readable = takeReadable(root.toMap(), &damaged);
    } else {
        // With no usable root dictionary, whatever entries can be salvaged go through the same
        // checks as a normal load. The flag is true either way, so the original is moved aside.
        damaged = true;
        if (error.isEmpty())
            error = QStringLiteral("the root is not a dictionary");
        readable = takeReadable(salvageXmlEntries(data), &damaged);
        SystemLog::logf("Metadata file %s could not be read (%s); %lld entries recovered", qUtf8Printable(filename_),
                        qUtf8Printable(error), (long long)readable.size());
    }
    if (damaged) {
        // The next write replaces the file: keep what was there first.
        const QString aside = PropertyList::moveAside(filename_);
        if (aside.isEmpty())
            SystemLog::logf("Metadata file %s could not be kept aside", qUtf8Printable(filename_));
        else
            SystemLog::logf("Metadata file %s kept aside as %s", qUtf8Printable(filename_), qUtf8Printable(aside));
    }
    metadata_ = readable;
    ++storeRevision_;
}

// Copying and numbering happen under one lock, so a higher number always means values at least as
// new.
std::pair<QVariantMap, quint64> KTMetadataStore::snapshot()
{
    QMutexLocker locker(&lock);
    return {metadata_, ++copies_};
}

bool KTMetadataStore::write()
{
    // Outside the store's lock: polls and the GUI go on reading and setting
    // values while the file is written.
    const auto [values, copy] = snapshot();
    return writer_->write(values, copy);
}

void KTMetadataStore::writeInBackground()
{
    // exchange() tests and sets the flag in one step, so at most one background write is waiting
    // to start.
    if (writer_->backgroundPending.exchange(true))
        return; // a slow disk: the last tick's write has not run yet
    auto [values, copy] = snapshot();
    // Captures the shared writer and not the store, because the job may run after the store is
    // destroyed.
    DispatchQueue::globalAsync([writer = writer_, values = std::move(values), order = copy] {
        // Cleared before the write and not after it, so a tick during a long write can queue the
        // next copy, which then waits for the writer's lock.
        writer->backgroundPending = false;
        writer->write(values, order);
    });
}

bool KTMetadataStore::FileWriter::write(const QVariantMap &values, quint64 copy)
{
    QMutexLocker locker(&lock);
    // If background copy 4 reaches the lock after a direct write of copy 5, written is 5 and copy
    // 4 is skipped. That counts as success, since its values have been superseded.
    if (copy <= written)
        return true; // the file already holds newer values
    const QString folder = QFileInfo(filename).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        SystemLog::logf("Error: Create folder failed %s", qUtf8Printable(folder));
    QString error;
    if (!PropertyList::writeFileAtomically(filename, values, PropertyList::Format::Xml, &error)) {
        SystemLog::log(QStringLiteral("Error: Failed to write metadata file."));
        return false;
    }
    // Reached only on success, so a failed write does not make the writer refuse the copies that
    // follow.
    written = copy;
    return true;
}

QVariant KTMetadataStore::get(const QString &key, const ConfigurationTargetRef &configurationTarget)
{
    const QString uuid = uuidOf(configurationTarget);
    QMutexLocker locker(&lock);
    const auto it = metadata_.constFind(uuid);
    return it == metadata_.cend() ? QVariant() : it.value().toMap().value(key);
}

// Both parts only grow, so the sum changes with every change to the target. Without a file, read()
// leaves storeRevision_ at 2; a target's first set() makes its revision 3 and deleting the entry
// makes it 4.
quint64 KTMetadataStore::revision(const ConfigurationTargetRef &configurationTarget)
{
    const QString uuid = uuidOf(configurationTarget);
    QMutexLocker locker(&lock);
    return storeRevision_ + entryRevisions_.value(uuid);
}

QVariantMap KTMetadataStore::get(const ConfigurationTargetRef &configurationTarget)
{
    const QString uuid = uuidOf(configurationTarget);
    QMutexLocker locker(&lock);
    return metadata_.value(uuid).toMap();
}

void KTMetadataStore::set(const QString &key, const QVariant &value, const ConfigurationTargetRef &configurationTarget,
                          bool immediateWrite)
{
    const QString uuid = uuidOf(configurationTarget);
    if (uuid.isEmpty())
        return;
    {
        // The lock lives in an inner scope because write() takes it again through snapshot(), and
        // a QMutex is not recursive.
        QMutexLocker locker(&lock);
        putLocked(uuid, {{key, value}});
        ++entryRevisions_[uuid];
        // The value is already stored; only the disk write is put off until the last hold is
        // released.
        if (immediateWrite && writeHolds_ > 0) {
            heldWriteDue_ = true;
            return;
        }
    }
    if (immediateWrite)
        write();
}

// Never writes the file itself; the values reach the disk with the next write of the store. The
// returned number is what revision() would give at that moment, unchanged when there was nothing
// to store.
quint64 KTMetadataStore::setValues(const QHash<QString, QVariant> &values,
                                   const ConfigurationTargetRef &configurationTarget)
{
    const QString uuid = uuidOf(configurationTarget);
    QMutexLocker locker(&lock);
    if (uuid.isEmpty() || values.isEmpty())
        return storeRevision_ + entryRevisions_.value(uuid);
    putLocked(uuid, values);
    return storeRevision_ + ++entryRevisions_[uuid];
}

void KTMetadataStore::putLocked(const QString &uuid, const QHash<QString, QVariant> &values)
{
    auto it = metadata_.find(uuid);
    if (it == metadata_.end())
        it = metadata_.insert(uuid, newMetadata());
    // Taken out first, so the change does not copy the whole entry.
    QVariantMap entry = it.value().toMap();
    // Once the stored variant is cleared, entry is the sole holder of the map data unless a
    // snapshot still shares it; in that case it detaches and the snapshot keeps the old values.
    it.value() = QVariant();
    for (auto value = values.cbegin(); value != values.cend(); ++value) {
        if (value.value().isValid())
            entry.insert(value.key(), value.value());
        else
            entry.remove(value.key());
    }
    it.value() = entry;
}

void KTMetadataStore::holdImmediateWrites(bool hold)
{
    {
        QMutexLocker locker(&lock);
        if (hold) {
            ++writeHolds_;
            return;
        }
        // Holds nest. With two holds and an immediate set() in between, the first release lowers
        // the count to 1 and returns, and the second reaches 0 and writes once. A release without
        // a hold is ignored.
        if (writeHolds_ == 0 || --writeHolds_ > 0 || !heldWriteDue_)
            return;
        heldWriteDue_ = false;
    }
    write();
}

void KTMetadataStore::deleteEntry(const ConfigurationTargetRef &configurationTarget)
{
    const QString uuid = uuidOf(configurationTarget);
    {
        QMutexLocker locker(&lock);
        if (metadata_.remove(uuid) == 0)
            return;
        // The counter outlives the entry: removing it would let the revision fall back to a number
        // a caller has already seen.
        ++entryRevisions_[uuid];
    }
    write();
}

void KTMetadataStore::cleanupWithConfigurationTargets(const QList<ConfigurationTargetRef> &configurationTargets)
{
    QSet<QString> configured;
    for (const ConfigurationTargetRef &target : configurationTargets)
        configured.insert(uuidOf(target));
    {
        QMutexLocker locker(&lock);
        // keys() returns a separate list, so removing from the map inside the loop does not
        // disturb the iteration. An empty configuration list removes every entry.
        for (const QString &key : metadata_.keys()) {
            if (configured.contains(key))
                continue;
            SystemLog::logf("Removing metadata entry that is no longer attached to a configuration target: %s",
                            qUtf8Printable(key));
            metadata_.remove(key);
            ++storeRevision_;
        }
    }
    write();
}

void KTMetadataStore::startMetadataWriteTimer()
{
    if (timer_ || writeIntervalMs_ <= 0)
        return;
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(writeIntervalMs_);
    // The lambda captures this without a context object, so the connection must not outlive the
    // store; it ends with the timer, which the destructor deletes first.
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { writeInBackground(); });
    timer_->start();
}
