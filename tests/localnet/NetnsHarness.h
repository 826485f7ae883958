#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

// Runs a test body inside two fresh network namespaces: the test's own ("A",
// where the body runs) and a peer ("B", reached over veth pairs the body
// makes). The parent process makes both namespaces, starts this executable
// again inside A for the one test, and deletes both namespaces afterwards.
class NetnsHarness
{
public:
    static bool isChild();
    static bool canRun(QString *why);
    // Parent side: runs the current test in the child and checks its result.
    static void runCurrentTestInChild();
    // Child side: the peer namespace's name.
    static QString peerNamespace();
    // Child side: runs a shell command; false (with its output added to the
    // test's failure text) when it fails.
    static bool sh(const QString &command);
    static QByteArray shOutput(const QString &command);
    // Reads /sys/class/net/NAME/statistics/FIELD.
    static quint64 sysfsCounter(const QString &interface, const char *field);
    // Makes veth NAME (here, ADDRESS_HERE/24) ↔ PEER in the peer namespace
    // (PEER_ADDRESS/24), both up, IPv6 off.
    static bool makeVethPair(const QString &name, const QString &addressHere, const QString &peer,
                             const QString &peerAddress);
    // Sends count UDP datagrams of payload bytes to address:port.
    static bool sendUdp(const QString &address, quint16 port, int count, int payload);
};

// Put first in a test body that needs the namespaces.
#define CORVANE_RUN_IN_NETNS()                                                                                        \
    do {                                                                                                              \
        if (!NetnsHarness::isChild()) {                                                                               \
            QString why;                                                                                              \
            if (!NetnsHarness::canRun(&why))                                                                          \
                GTEST_SKIP() << why.toStdString();                                                                    \
            NetnsHarness::runCurrentTestInChild();                                                                    \
            return;                                                                                                   \
        }                                                                                                             \
    } while (0)
