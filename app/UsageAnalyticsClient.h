#pragma once

#include <QString>
#include <QStringList>
#include <atomic>

// The usage-analytics and crash-report client. This one is a local sink: it
// writes each named event to the system log and sends nothing anywhere. The
// application key is a setting; it is never logged.
class UsageAnalyticsClient
{
public:
    // Starts the client once with its key and services ("usage events",
    // "crash reports"); later calls do nothing.
    void start(const QString &applicationKey, const QStringList &services);
    bool isStarted() const { return started_; }
    // Logs "Usage event: <name>" (events have no properties).
    void sendEvent(const QString &name);

private:
    std::atomic<bool> started_{false};
};
