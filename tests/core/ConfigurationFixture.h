#pragma once

#include "AppControllerLink.h"
#include "ChildTest.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "Keychain.h"
#include "PropertyList.h"
#include "SystemAppearance.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

// Every test starts from an empty settings file and a fresh run of the
// settings store (as after a restart), with a light desktop.
class ConfigurationFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These tests clear the settings file: only ever in a throw-away home.
        if (qEnvironmentVariable("CORVANE_TEST_TMP").isEmpty())
            GTEST_SKIP() << "run the tests through tests/support/run-isolated.sh (it makes a throw-away home)";
        QFile::remove(settingsPath());
        AppControllerLink::setUiIsDarkMode(false);
        SystemAppearance::setDarkModeProvider({});
        if (haveSecretService()) {
            Keychain::instance().deleteSecret(Keys::RemoteAuthenticationPassword);
            Keychain::instance().deleteSecret(Keys::RemoteAuthenticationUsername);
        }
        Configuration::resetForTesting();
    }

    void TearDown() override { SystemAppearance::setDarkModeProvider({}); }

    static QString settingsPath() { return UserDefaults::standard().filePath(); }

    // Replaces the settings file, as an earlier version would have left it, and restarts the store.
    static void writeSettingsFile(const QVariantMap &contents)
    {
        ASSERT_TRUE(PropertyList::writeFileAtomically(settingsPath(), contents));
        Configuration::resetForTesting();
    }

    static QVariantMap settingsOnDisk() { return PropertyList::readFile(settingsPath()).toMap(); }

    static bool haveSecretService()
    {
        // Only the throw-away session of run-isolated.sh, never the user's own keyring.
        return !qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty()
               && !qEnvironmentVariable("CORVANE_TEST_TMP").isEmpty()
               && qEnvironmentVariable("CORVANE_NO_KEYRING").isEmpty();
    }

    // Every file below the folder whose bytes contain the text.
    static QStringList filesContaining(const QString &folder, const QByteArray &text)
    {
        QStringList hits;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
                hits << path;
        }
        return hits;
    }

    // The folders where a secret must never appear (the keyring's own
    // encrypted files live under XDG_DATA_HOME).
    static QStringList clearTextFolders()
    {
        QStringList folders;
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            if (!qEnvironmentVariable(name).isEmpty())
                folders << qEnvironmentVariable(name);
        return folders;
    }

    static void expectNowhereOnDisk(const QString &secret)
    {
        for (const QString &folder : clearTextFolders())
            EXPECT_TRUE(filesContaining(folder, secret.toUtf8()).isEmpty())
                << secret.toStdString() << " found below " << folder.toStdString();
    }

    // Runs the named disabled test of this executable in a new process with
    // extra environment; the child must pass.
    static void runChild(const QString &filter, const QProcessEnvironment &extra) { ChildTest::run(filter, extra); }
};
