#pragma once

#include <QString>
#include <functional>

// User notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Every notification is
// shown as a normal banner with the desktop's message sound, whether or not
// the program is in front. When no service answers, the failure is logged and
// nothing else happens.
class DesktopNotifications
{
public:
    DesktopNotifications() = delete;

    using Completion = std::function<void(bool delivered)>;

    // Returns at once; the answer is awaited on the caller's thread, which
    // must run an event loop (the main thread). done, when given, is told on
    // that thread whether the service took the notification.
    static void notify(const QString &title, const QString &body, Completion done = {});

    // The application name given to the service ("Corvane").
    static QString applicationName();
};
