#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

// Talks to the desktop's Secret Service for many secrets at once.
//
// Reads every secret of one service in a few D-Bus calls, where one read per
// item costs a round trip each: one search for the service's items, their
// attributes asked for all at once, and one GetSecrets for all of them. The
// keychain layer's own items have the attributes "server" = the service and
// "user" = the account.
//
// The values travel encrypted (dh-ietf1024-sha256-aes128-cbc-pkcs7), or
// plain when the service offers no key exchange.
//
// Writes many secrets as one item (a group: a JSON object of account →
// secret), because the Secret Service saves its whole collection for each
// item it creates, so thousands of items take it minutes.
class SecretServiceClient
{
public:
    SecretServiceClient() = delete;

    struct Batch {
        // The secret of every unlocked item, by account.
        QHash<QString, QString> secrets;
        // Accounts with several items that do not agree: left to a read of
        // their own.
        QSet<QString> ambiguous;
        // The groups: item path → account → secret.
        QHash<QString, QHash<QString, QString>> groups;
        // True when the search answered and no item of the service is
        // locked: an account missing from secrets (and not ambiguous) has
        // no item.
        bool complete = false;
        // True when the values came over an encrypted session (a key
        // exchange), not a plain one.
        bool encrypted = false;
        // Why the batch is not complete (never holds a secret).
        QString error;
    };

    static Batch readAll(const QString &service, int timeoutMs);

    // Stores the secrets as one new group item of the service in the default
    // collection. Its path, or empty with *error set (the collection is
    // locked, or the service refused).
    static QString createGroup(const QString &service, const QHash<QString, QString> &secrets, int timeoutMs,
                               QString *error);
    // Takes the account out of the group item as the item holds it now (read
    // afresh, so another process's change is kept); no secrets left deletes
    // the item. What the group holds afterwards, or nullopt with *error set
    // (the item is unchanged).
    static std::optional<QHash<QString, QString>> removeFromGroup(const QString &itemPath, const QString &account,
                                                                  int timeoutMs, QString *error);
};
