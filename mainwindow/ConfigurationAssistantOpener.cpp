/*
 * Keeps one process-wide opener function behind a mutex and forwards requests to it; until
 * setOpener() has installed one, open() logs and reports false.
 */
#include "ConfigurationAssistantOpener.h"

#include "SystemLog.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex openerMutex;
// Built on first use. Callers hold openerMutex while they use the reference.
ConfigurationAssistantOpener::Opener &opener()
{
    static ConfigurationAssistantOpener::Opener instance;
    return instance;
}
} // namespace

void ConfigurationAssistantOpener::setOpener(Opener newOpener)
{
    QMutexLocker locker(&openerMutex);
    opener() = std::move(newOpener);
}

bool ConfigurationAssistantOpener::isAvailable()
{
    QMutexLocker locker(&openerMutex);
    return bool(opener());
}

bool ConfigurationAssistantOpener::open(const ConfigurationAssistantRequest &request)
{
    // Called from a copy after the lock is released: openerMutex is not recursive, so an opener
    // that came back to this class would otherwise deadlock.
    Opener copy;
    {
        QMutexLocker locker(&openerMutex);
        copy = opener();
    }
    if (!copy) {
        SystemLog::log(QStringLiteral("Corvane: no configuration assistant in this build"));
        return false;
    }
    copy(request);
    return true;
}

bool ConfigurationAssistantOpener::addTarget()
{
    return open(ConfigurationAssistantRequest {});
}
