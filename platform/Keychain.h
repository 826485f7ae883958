#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <optional>

// Secrets in the desktop's Secret Service (through QtKeychain), as generic
// password items of one service, keyed by account. There is never a
// clear-text fallback on disk: when the service fails, a written secret is
// kept in memory for this run only and the failure is logged (without the
// secret).
class Keychain
{
public:
    static Keychain &instance();

    explicit Keychain(const QString &service);

    QString service() const;

    // True when the Secret Service stored the secret.
    bool writeSecret(const QString &account, const QString &secret, QString *error = nullptr);
    // The secret, or nullopt when there is none (error empty) or the service
    // failed (error set). A secret held in memory after a failed write is
    // returned when the service cannot answer.
    std::optional<QString> readSecret(const QString &account, QString *error = nullptr);
    // True when no item remains (deleting a missing item succeeds).
    bool deleteSecret(const QString &account, QString *error = nullptr);

private:
    QString serviceName;
    QMutex memoryMutex;
    QHash<QString, QString> memoryOnly;
};
