/*
 * Points Net-SNMP at the application's own folders and MIB modules, then starts it once per
 * process. ensureInitialised() runs initialiseLibrary() through std::call_once; that step creates
 * the folders, passes their paths on as library settings and environment variables, and calls
 * init_snmp() last. The folder getters ask Configuration at each call, but the library is given
 * their values only at that one start.
 */
#include "SnmpLibrary.h"

#include "Configuration.h"
#include "SystemLog.h"

#include <QDir>
#include <QFile>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <atomic>
#include <cstdlib>

namespace {
std::once_flag initOnce;
// Set only after init_snmp() has returned, so isInitialised() still says false while another
// thread is inside the initialisation.
std::atomic<bool> initialised{false};

void initialiseLibrary()
{
    SystemLog::log(QStringLiteral("Initialising Net-SNMP library."));

    const QString configDir = SnmpLibrary::configurationDirectory();
    const QString persistentDir = SnmpLibrary::persistentDirectory();
    QDir().mkpath(configDir);
    QDir().mkpath(persistentDir);
    QFile::setPermissions(configDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(persistentDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QByteArray configBytes = QFile::encodeName(configDir);
    const QByteArray persistentBytes = QFile::encodeName(persistentDir);
    // The colon separates entries in both lists, and the folders keep the order of
    // mibDirectories().
    const QByteArray mibDirs = QFile::encodeName(SnmpLibrary::mibDirectories().join(QLatin1Char(':')));
    const QByteArray modules = SnmpLibrary::mibModules().join(QLatin1Char(':')).toUtf8();

    // The search path replaces the library's default one, which names
    // /etc/snmp and ~/.snmp; the environment covers the few places that
    // read it instead of the library's settings.
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_CONFIGURATION_DIR, configBytes.constData());
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, persistentBytes.constData());
    netsnmp_set_mib_directory(mibDirs.constData());
    // The last argument, 1, overwrites a value inherited from the user's environment, which would
    // otherwise stay in force.
    setenv("SNMPCONFPATH", configBytes.constData(), 1);
    setenv("SNMP_PERSISTENT_DIR", persistentBytes.constData(), 1);
    setenv("MIBDIRS", mibDirs.constData(), 1);
    setenv("MIBS", modules.constData(), 1);

    // Reads the configuration files and loads the MIB modules, so every path above must be set
    // before it.
    init_snmp("corvane");
    initialised = true;
}
} // namespace

void SnmpLibrary::ensureInitialised()
{
    // A thread that arrives during the first call waits here until it has finished.
    std::call_once(initOnce, initialiseLibrary);
}

bool SnmpLibrary::isInitialised()
{
    return initialised;
}

QString SnmpLibrary::configurationDirectory()
{
    return Configuration::snmpConfigurationDirectory();
}

QString SnmpLibrary::persistentDirectory()
{
    return Configuration::snmpPersistentDirectory();
}

QString SnmpLibrary::corvaneMibDirectory()
{
    return Configuration::snmpMibDirectory();
}

QStringList SnmpLibrary::mibDirectories()
{
    return {corvaneMibDirectory(), Configuration::systemSnmpMibDirectory()};
}

QStringList SnmpLibrary::mibModules()
{
    return {QStringLiteral("SNMPv2-MIB"), QStringLiteral("IF-MIB"), QStringLiteral("IP-MIB"),
            QStringLiteral("NET-SNMP-AGENT-MIB")};
}

std::mutex &SnmpLibrary::sessionTemplateLock()
{
    static std::mutex lock;
    return lock;
}
