#pragma once

#include <QProcessEnvironment>
#include <QString>

// A disabled test of this executable run in a process of its own, with
// extra environment (a session bus that does not exist, a tag shared with
// the parent). The child must run at least one test and pass them all; the
// outcome is checked with gtest's non-fatal assertions.
class ChildTest
{
public:
    static void run(const QString &filter, const QProcessEnvironment &extra, int timeoutMs = 120000);

    // DBUS_SESSION_BUS_ADDRESS naming a socket that does not exist, so every
    // Secret Service request of the child fails.
    static QProcessEnvironment withoutSecretService();
};
