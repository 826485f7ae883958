#pragma once

#include <QHash>
#include <QSet>
#include <QString>

// Reads every secret of one service from the desktop's Secret Service in a
// few D-Bus calls, where one read per item costs a round trip each: one
// search for the service's items, their attributes asked for all at once,
// and one GetSecrets for all of them. Items are those the keychain layer
// writes (attribute "server" = the service, "user" = the account).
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
        // True when the search answered and no item of the service is
        // locked: an account missing from secrets (and not ambiguous) has
        // no item.
        bool complete = false;
        // Why the batch is not complete (never holds a secret).
        QString error;
    };

    static Batch readAll(const QString &service, int timeoutMs);
};
