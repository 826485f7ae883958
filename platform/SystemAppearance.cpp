/*
 * Answers whether the desktop is dark through a replaceable provider function.
 */
#include "SystemAppearance.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex providerMutex;
SystemAppearance::DarkModeProvider darkModeProvider;
} // namespace

bool SystemAppearance::isDark()
{
    // The provider runs on a copy outside the lock, so it may itself call setDarkModeProvider().
    DarkModeProvider provider;
    {
        QMutexLocker locker(&providerMutex);
        provider = darkModeProvider;
    }
    return provider ? provider() : false;
}

void SystemAppearance::setDarkModeProvider(DarkModeProvider provider)
{
    QMutexLocker locker(&providerMutex);
    darkModeProvider = std::move(provider);
}
