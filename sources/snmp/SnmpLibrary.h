#pragma once

#include <QString>
#include <QStringList>
#include <mutex>

// The process-wide side of Net-SNMP: the library is initialised once, under
// the application's name, with Corvane's own configuration, persistent and
// MIB folders (the per-user ~/.snmp folder is never read or written).
class SnmpLibrary
{
public:
    SnmpLibrary() = delete;

    // Initialises the library on first use; later calls return at once.
    static void ensureInitialised();
    static bool isInitialised();

    // The folders are the settings store's (Configuration), so the library
    // and the "snmp.conf" written there always name the same places.
    // <config>/Corvane/snmp: the only folder the library reads configuration
    // files from.
    static QString configurationDirectory();
    // Engine boots and other saved state.
    static QString persistentDirectory();
    // Corvane's MIB modules first, then the distribution's Net-SNMP modules.
    static QStringList mibDirectories();
    // The folder holding Corvane's own MIB modules (the "SnmpMibDirectory" setting).
    static QString corvaneMibDirectory();
    // The modules loaded at start.
    static QStringList mibModules();

    // Guards library state shared by every session: filling a session
    // template, the SNMPv3 user table, and reading an open's error.
    static std::mutex &sessionTemplateLock();
};
