#include "Keychain.h"

// Placeholder until the Secret Service backend lands: memory only.
Keychain &Keychain::instance()
{
    static Keychain keychain(QStringLiteral("Corvane"));
    return keychain;
}

Keychain::Keychain(const QString &service) : serviceName(service) {}

QString Keychain::service() const { return serviceName; }

bool Keychain::writeSecret(const QString &account, const QString &secret, QString *error)
{
    QMutexLocker locker(&memoryMutex);
    memoryOnly.insert(account, secret);
    if (error)
        *error = QStringLiteral("no secret service backend");
    return false;
}

std::optional<QString> Keychain::readSecret(const QString &account, QString *error)
{
    QMutexLocker locker(&memoryMutex);
    auto it = memoryOnly.constFind(account);
    if (it == memoryOnly.constEnd())
        return std::nullopt;
    return it.value();
}

bool Keychain::deleteSecret(const QString &account, QString *error)
{
    QMutexLocker locker(&memoryMutex);
    memoryOnly.remove(account);
    return true;
}
