/*
 * Stands between the settings records and the keychain, with an in-memory picture of what the
 * keychain holds. Records read from the store are completed with their secrets, and records about
 * to be stored have them taken out again. A clear secret found in a stored record is either
 * written to the keychain at once or, with deferral on, queued and moved later in background
 * groups. Writes, deletions and group moves take the write mutex first and the cache mutex second;
 * keychain calls are made without the cache mutex, so cached reads need not wait for them.
 */
#include "SecretStore.h"

#include "ConfigurationKeys.h"
#include "DispatchQueue.h"
#include "Keychain.h"
#include "SystemLog.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <algorithm>
#include <memory>

namespace {
// Guards the known answers, the unreadable accounts, the deferral flag and the queue. It is not
// recursive, so it must be released before calling another method here that takes it.
QMutex cacheMutex;
// What the keychain holds as far as this run knows (nullopt: no item).
QHash<QString, std::optional<QString>> known;
// Accounts whose read failed in this run.
QSet<QString> unreadable;
// Clear secrets of the stored records waiting to move (account → secret).
bool deferMigration = false;
QHash<QString, QString> pending;
// Held across the check and the write of one secret, by the migration and
// by every other write: a secret changed meanwhile is never overwritten
// with its older value.
QMutex writeMutex;

// Compares the value too: an account queued with an older secret does not count as pending for a
// new one.
bool isPendingWith(const QString &account, const QString &secret)
{
    QMutexLocker locker(&cacheMutex);
    const auto it = pending.constFind(account);
    return it != pending.constEnd() && it.value() == secret;
}

QString uuidOf(const QVariantMap &record)
{
    const QVariant v = record.value(Keys::TargetUuid);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}
} // namespace

const QStringList &SecretStore::targetSecretKeys()
{
    static const QStringList keys{Keys::SnmpCommunity, Keys::SnmpV3AuthKey, Keys::SnmpV3PrivKey};
    return keys;
}

QString SecretStore::accountFor(const QString &targetUuid, const QString &key)
{
    return targetUuid + QLatin1Char('.') + key;
}

std::optional<QString> SecretStore::read(const QString &account, bool *failed)
{
    if (failed)
        *failed = false;
    {
        // A cached nullopt is an answer as well: it says there is no item, and the keychain is not
        // asked again.
        QMutexLocker locker(&cacheMutex);
        auto it = known.constFind(account);
        if (it != known.constEnd())
            return it.value();
    }
    QString error;
    const std::optional<QString> secret = Keychain::instance().readSecret(account, &error);
    QMutexLocker locker(&cacheMutex);
    if (!error.isEmpty()) {
        // The failure is not cached as an answer, so a later read asks again. The mark itself
        // stays until a write succeeds, and until then it blocks deletion.
        unreadable.insert(account);
        locker.unlock();
        SystemLog::log(QStringLiteral("Configuration: the keychain could not read %1: %2").arg(account, error));
        if (failed)
            *failed = true;
        return std::nullopt;
    }
    known.insert(account, secret);
    return secret;
}

void SecretStore::preload(const QStringList &accounts)
{
    QStringList asked;
    {
        QMutexLocker locker(&cacheMutex);
        // Accounts that already failed are left out, so one bad item is not asked for again in
        // each batch.
        for (const QString &account : accounts)
            if (!known.contains(account) && !unreadable.contains(account))
                asked << account;
    }
    if (asked.isEmpty())
        return;
    const QHash<QString, std::optional<QString>> answers = Keychain::instance().readSecrets(asked);
    QMutexLocker locker(&cacheMutex);
    for (auto it = answers.cbegin(); it != answers.cend(); ++it)
        if (!known.contains(it.key())) // a write of this run meanwhile knows better
            known.insert(it.key(), it.value());
}

QStringList SecretStore::accountsToRead(const QVariantMap &record)
{
    QStringList accounts;
    const QString uuid = uuidOf(record);
    // Without an id there is no account name to look under.
    if (uuid.isEmpty())
        return accounts;
    for (const QString &key : targetSecretKeys())
        if (!record.contains(key))
            accounts << accountFor(uuid, key);
    return accounts;
}

bool SecretStore::write(const QString &account, const QString &secret, Keychain::WhenRefused whenRefused)
{
    QMutexLocker writing(&writeMutex);
    {
        QMutexLocker locker(&cacheMutex);
        pending.remove(account); // this write decides what the keychain holds
        auto it = known.constFind(account);
        // A known nullopt never equals a string, not even an empty one, so an empty secret is
        // still written when no item exists.
        if (it != known.constEnd() && it.value() == secret)
            return true;
    }
    const bool stored = Keychain::instance().writeSecret(account, secret, nullptr, whenRefused);
    QMutexLocker locker(&cacheMutex);
    if (stored) {
        known.insert(account, secret);
        unreadable.remove(account);
    } else {
        known.remove(account); // the keychain answers it from memory for this run
    }
    return stored;
}

bool SecretStore::remove(const QString &account)
{
    QMutexLocker writing(&writeMutex);
    {
        QMutexLocker locker(&cacheMutex);
        pending.remove(account);
        // A failed read leaves the field missing from its record, and the next list write takes a
        // missing field for a deletion. This check keeps the unread item from being deleted that
        // way.
        if (unreadable.contains(account))
            return false;
        auto it = known.constFind(account);
        if (it != known.constEnd() && !it.value().has_value())
            return true;
    }
    const bool removed = Keychain::instance().deleteSecret(account);
    QMutexLocker locker(&cacheMutex);
    // Remembering nullopt lets a repeated removal return without a keychain call. After a failure
    // the state is uncertain, so the entry is dropped and the next read asks the keychain.
    if (removed)
        known.insert(account, std::nullopt);
    else
        known.remove(account);
    return removed;
}

QVariantList SecretStore::recordsForStorage(const QVariantList &records, const QVariantList &currentlyStored)
{
    // Clear secrets that the stored list already holds (written by an earlier version).
    QHash<QString, QString> storedClear;
    for (const QVariant &entry : currentlyStored) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap record = entry.toMap();
        const QString uuid = uuidOf(record);
        if (uuid.isEmpty())
            continue;
        for (const QString &key : targetSecretKeys())
            if (record.contains(key))
                storedClear.insert(accountFor(uuid, key), record.value(key).toString());
    }

    QVariantList out;
    out.reserve(records.size());
    for (const QVariant &entry : records) {
        if (entry.typeId() != QMetaType::QVariantMap) {
            out << entry;
            continue;
        }
        QVariantMap record = entry.toMap();
        const QString uuid = uuidOf(record);
        for (const QString &key : targetSecretKeys()) {
            if (uuid.isEmpty()) {
                // Such a secret has no account, so it is dropped rather than stored in clear.
                if (record.remove(key) > 0)
                    SystemLog::log(QStringLiteral("Configuration: a target without \"TargetUuid\" has a %1; "
                                                  "it is not stored")
                                       .arg(key));
                continue;
            }
            const QString account = accountFor(uuid, key);
            if (!record.contains(key)) {
                // Runs for each absent field on each list write; it costs no keychain call once
                // the account is known to be empty.
                remove(account);
                continue;
            }
            const QString secret = record.take(key).toString();
            // Both tests are needed. A queued secret may stay in clear only if the stored list
            // already holds the same text; otherwise keeping it would put it in the file for the
            // first time, so it is written to the keychain now.
            if (isPendingWith(account, secret) && storedClear.value(account) == secret) {
                record.insert(key, secret); // the background move takes it out of the file
                continue;
            }
            if (write(account, secret))
                continue;
            auto old = storedClear.constFind(account);
            // If the stored text differs, the refused new secret is left out of the record, so
            // that it never reaches the file in clear.
            if (old != storedClear.constEnd() && old.value() == secret) {
                record.insert(key, secret); // not moved yet: the next write tries again
                SystemLog::log(QStringLiteral("Configuration: %1 stays in the settings file until the keychain "
                                              "can take it")
                                   .arg(account));
            }
        }
        out << record;
    }
    return out;
}

bool SecretStore::completeStoredRecord(QVariantMap &record)
{
    const QString uuid = uuidOf(record);
    if (uuid.isEmpty())
        return false;
    bool moved = false;
    for (const QString &key : targetSecretKeys()) {
        const QString account = accountFor(uuid, key);
        if (record.contains(key)) {
            const QString secret = record.value(key).toString();
            // Puts the text form back, so a value stored as the number 123 continues as the string
            // "123", the same text that is cached or queued.
            record.insert(key, secret);
            {
                // The scope ends before the write below, which locks the same mutex itself and
                // would deadlock otherwise.
                QMutexLocker locker(&cacheMutex);
                if (deferMigration) {
                    const auto it = known.constFind(account);
                    if (it != known.constEnd() && it.value() == secret)
                        moved = true; // already there: only the file's copy goes
                    else
                        pending.insert(account, secret);
                    continue;
                }
            }
            if (write(account, secret))
                moved = true;
            continue;
        }
        // With no item or a failed read the field stays absent, not empty.
        if (const std::optional<QString> secret = read(account))
            record.insert(key, *secret);
    }
    return moved;
}

void SecretStore::setDeferredMigration(bool deferred)
{
    // Switching deferral off does not empty the queue; entries wait for a migration or for a write
    // or removal of their account.
    QMutexLocker locker(&cacheMutex);
    deferMigration = deferred;
}

int SecretStore::pendingMigrationCount()
{
    QMutexLocker locker(&cacheMutex);
    return int(pending.size());
}

namespace {
// Shared by the tasks of one migration. It needs no lock of its own, because each task queues the
// next only after finishing its group.
struct Migration {
    QStringList accounts;
    qsizetype next = 0;
    QHash<QString, QString> moved;
    std::function<void(const QHash<QString, QString> &)> done;
};

// Some secrets, those still queued with the same value, in one keychain
// write.
void migrateGroup(Migration &migration, const QStringList &accounts)
{
    // Held for one group only, so other writes get their turn between groups.
    QMutexLocker writing(&writeMutex);
    QHash<QString, QString> secrets;
    {
        QMutexLocker locker(&cacheMutex);
        for (const QString &account : accounts) {
            const auto it = pending.constFind(account);
            if (it != pending.constEnd()) // else written, changed or deleted meanwhile
                secrets.insert(account, it.value());
        }
    }
    if (secrets.isEmpty())
        return;
    const QSet<QString> stored = Keychain::instance().writeSecretsTogether(secrets);
    QMutexLocker locker(&cacheMutex);
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it) {
        // Leaves the queue whether or not the keychain took it; after a refusal, the next list
        // write tries that secret itself. The value is compared because a record completed during
        // the keychain call can queue a newer secret, which must stay.
        if (pending.value(it.key()) == it.value())
            pending.remove(it.key());
        if (stored.contains(it.key())) {
            known.insert(it.key(), it.value());
            unreadable.remove(it.key());
            migration.moved.insert(it.key(), it.value());
        }
    }
}

// One group of secrets per pool task: the pool's workers poll the targets
// meanwhile.
void migrateSome(const std::shared_ptr<Migration> &migration)
{
    constexpr int PerGroup = 100;
    // With 250 accounts the groups are 100, 100 and 50, and next goes 100, 200, 250. With an empty
    // queue the count is 0 and done is still called, with an empty result.
    const qsizetype count = std::min<qsizetype>(PerGroup, migration->accounts.size() - migration->next);
    migrateGroup(*migration, migration->accounts.mid(migration->next, count));
    migration->next += count;
    if (migration->next < migration->accounts.size()) {
        DispatchQueue::globalAsync([migration] { migrateSome(migration); });
        return;
    }
    DispatchQueue::mainAsync([migration] {
        if (migration->done)
            migration->done(migration->moved);
    });
}
} // namespace

void SecretStore::migratePending(std::function<void(const QHash<QString, QString> &moved)> done)
{
    auto migration = std::make_shared<Migration>();
    {
        QMutexLocker locker(&cacheMutex);
        // Takes only the account names. Each group looks up the values when it runs, so a secret
        // written or removed since then is skipped.
        migration->accounts = pending.keys();
    }
    // Hash order is arbitrary; sorting puts the fields of one target next to each other, as their
    // accounts share the id as prefix.
    std::sort(migration->accounts.begin(), migration->accounts.end());
    migration->done = std::move(done);
    DispatchQueue::globalAsync([migration] { migrateSome(migration); });
}

void SecretStore::resetForTesting()
{
    // Clears only the memory here; items in the keychain stay and are read afresh.
    QMutexLocker locker(&cacheMutex);
    known.clear();
    unreadable.clear();
    pending.clear();
    deferMigration = false;
}
