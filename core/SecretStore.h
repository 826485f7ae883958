#pragma once

#include "Keychain.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

// The secrets of the settings store in the keychain: secret settings (account
// = the key) and the secret fields of target records (account =
// "<TargetUuid>.<key>"). Remembers what the keychain holds in this run, so a
// list write only talks to the keychain for secrets that changed, and never
// deletes an item whose read failed in this run.
class SecretStore
{
public:
    SecretStore() = delete;

    // "SnmpCommunity", "SnmpV3AuthKey", "SnmpV3PrivKey".
    static const QStringList &targetSecretKeys();
    static QString accountFor(const QString &targetUuid, const QString &key);

    // The secret, or nullopt when there is none. *failed is set when the
    // keychain could not answer.
    static std::optional<QString> read(const QString &account, bool *failed = nullptr);
    // Asks the keychain for the secrets of these accounts at once (a few
    // calls instead of one per account), so the reads that follow are
    // answered from what this run knows. Accounts the batch could not settle
    // are left to their own read.
    static void preload(const QStringList &accounts);
    // The accounts of a stored record's secret fields that the record does
    // not hold (those to be read from the keychain).
    static QStringList accountsToRead(const QVariantMap &record);
    // True when the keychain holds the secret now. What a refused write
    // leaves is the keychain's choice (see Keychain::WhenRefused).
    static bool write(const QString &account, const QString &secret,
                      Keychain::WhenRefused whenRefused = Keychain::WhenRefused::KeepInMemory);
    // True when the keychain holds no item for the account now. An item
    // whose read failed in this run is left alone (false).
    static bool remove(const QString &account);

    // The records as they are to be stored: each secret field goes to the
    // keychain and out of the record; an absent field deletes its item. A
    // clear secret that the keychain cannot take stays where it already was:
    // in the stored record of the same "TargetUuid" with the same text
    // (currentlyStored), never anywhere new. Entries that are not
    // dictionaries are kept unchanged.
    static QVariantList recordsForStorage(const QVariantList &records, const QVariantList &currentlyStored);

    // Completes one record read from the store: a secret field still held in
    // clear moves to the keychain (the record keeps its value); a missing one
    // is filled from the keychain. True when a clear secret is now in the
    // keychain, so the stored list should be written back without it.
    static bool completeStoredRecord(QVariantMap &record);

    // Moving clear secrets to the keychain costs the Secret Service a save of
    // its whole collection per item, which takes minutes with thousands of
    // them. With deferral on, completeStoredRecord keeps a clear secret in
    // the record (the run uses it from memory) and queues it instead, and a
    // list write leaves a queued secret where it already is (the stored
    // record) rather than moving it itself; migratePending() then moves the
    // queue in the background.
    static void setDeferredMigration(bool deferred);
    static int pendingMigrationCount();
    // Moves the queued secrets on the shared pool, a group of them per task
    // written as one keychain item (see Keychain::writeSecretsTogether), and
    // calls done on the main thread with each moved account and its secret
    // (a secret changed meanwhile is not moved: its new value was written).
    static void migratePending(std::function<void(const QHash<QString, QString> &moved)> done);

    // Forgets what this run knows about the keychain (a simulated restart).
    static void resetForTesting();
};
