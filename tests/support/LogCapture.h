#pragma once

#include "SystemLog.h"

#include <QMutex>
#include <QStringList>
#include <functional>

// Captures every line given to SystemLog while it lives (lines are not echoed).
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    QStringList lines() const;            // both channels, in order
    QStringList systemLogLines() const;
    QStringList standardOutputLines() const;
    int count(const QString &line) const; // exact matches
    bool contains(const QString &line) const { return count(line) > 0; }
    bool containsSubstring(const QString &text) const;
    void clear();

private:
    mutable QMutex mutex;
    QList<QPair<SystemLog::Channel, QString>> captured;
};

namespace TestSupport {
// Pumps the main thread's event loop until the predicate holds or the time runs out.
bool waitUntil(const std::function<bool()> &predicate, int timeoutMs = 5000);
// Pumps the event loop for the given time.
void spin(int milliseconds);
// A fresh folder under the test's temporary root.
QString tempPath(const QString &name);
}
