#pragma once

#include "SecretServiceClient.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// Secrets in the desktop's Secret Service (through QtKeychain), as generic
// password items of one service, keyed by account. There is never a
// clear-text fallback on disk: when the service fails, a written secret is
// kept in memory for this run only and the failure is logged (without the
// secret).
//
// Every call is synchronous and may come from any thread: the service's
// asynchronous jobs of every Keychain object run one at a time on one
// process-wide keychain thread while the caller waits.
class Keychain
{
public:
    // The service "Corvane".
    static Keychain &instance();

    explicit Keychain(const QString &service);
    Keychain(const Keychain &) = delete;
    Keychain &operator=(const Keychain &) = delete;

    QString service() const;

    // What a write the service refuses leaves behind: the secret kept in
    // memory for this run, or this run's memory as it was (for a secret that
    // is still kept elsewhere until the service takes it, such as one being
    // moved out of a file).
    enum class WhenRefused { KeepInMemory, LeaveMemory };

    // True when the Secret Service stored the secret. On failure the secret
    // is kept in memory for this run (and answered by readSecret), unless
    // told otherwise, and the failure is logged.
    bool writeSecret(const QString &account, const QString &secret, QString *error = nullptr,
                     WhenRefused whenRefused = WhenRefused::KeepInMemory);
    // The secret, or nullopt when there is none (error empty) or the service
    // failed (error set). A secret whose write failed in this run is the
    // newest value and is answered from memory without asking the service.
    std::optional<QString> readSecret(const QString &account, QString *error = nullptr);
    // True when no item remains (deleting a missing item succeeds). When the
    // service fails, the secret reads as absent for the rest of this run.
    bool deleteSecret(const QString &account, QString *error = nullptr);

    // Many secrets at once, in a few calls to the service instead of one
    // per account: the answer holds each account the service answered for
    // sure (nullopt: no item); an account left out needs readSecret. A
    // secret whose write failed in this run is answered from memory.
    QHash<QString, std::optional<QString>> readSecrets(const QStringList &accounts);
    // Stores many secrets in a few items rather than one each (each item
    // created costs the service a save of its whole collection). An account
    // that already has an item of its own is written on its own. The
    // accounts now stored; a refused one leaves this run's memory as it was.
    QSet<QString> writeSecretsTogether(const QHash<QString, QString> &secrets);

    // How long one request may take before it counts as a failure.
    void setTimeoutForTesting(int milliseconds);
    // Forgets the secrets held in memory and what is known of the service's
    // items (a simulated restart).
    void forgetMemoryForTesting();

private:
    enum class Operation { Read, Write, Delete };
    struct Outcome {
        bool ok = false;
        bool notFound = false;
        QString secret;
        QString error;
    };

    Outcome run(Operation operation, const QString &account, const QString &secret);
    Outcome runOnWorker(Operation operation, const QString &account, const QString &secret);

    // What the service's items hold as far as this run knows: the groups
    // (item path → account → secret) and the accounts with items of their
    // own. Loaded by a batched read, kept up to date by this run's writes.
    void learnContents(const SecretServiceClient::Batch &batch); // contentsMutex held
    void loadContentsOnce();
    std::optional<QString> groupedSecret(const QString &account);
    // Takes the account out of the group holding it; false when the group
    // could not be rewritten (it still holds the secret).
    bool dropFromGroup(const QString &account, QString *error);

    QString serviceName;
    int timeoutMs = 20000;

    // Secrets of this run that the service could not take (nullopt: deleted).
    QMutex memoryMutex;
    QHash<QString, std::optional<QString>> memoryOnly;

    QMutex contentsMutex;
    bool contentsComplete = false; // the last batched read saw every item
    QElapsedTimer lastContentsRead;
    QHash<QString, QHash<QString, QString>> groups;
    QHash<QString, QString> groupOf; // account → group item path
    QSet<QString> ownItems;
};
