/*
 * Registers a sink with SystemLog for the object's lifetime and keeps each line with its channel,
 * so a test can query what was logged. A mutex guards the list, as lines may arrive on other
 * threads while the test reads. The helpers below pump the event loop and create temporary
 * folders.
 */
#include "LogCapture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QUuid>

LogCapture::LogCapture()
{
    SystemLog::setEchoEnabled(false);
    // The sink holds a pointer to this object, so the object must stay where it is until the
    // destructor removes the sink.
    SystemLog::setSink([this](SystemLog::Channel channel, const QString &line) {
        QMutexLocker locker(&mutex);
        captured.append({channel, line});
    });
}

LogCapture::~LogCapture()
{
    SystemLog::setSink({});
    // Echo is switched on whatever its state was before the capture.
    SystemLog::setEchoEnabled(true);
}

QStringList LogCapture::lines() const
{
    QMutexLocker locker(&mutex);
    QStringList out;
    for (const auto &entry : captured)
        out << entry.second;
    return out;
}

QStringList LogCapture::systemLogLines() const
{
    QMutexLocker locker(&mutex);
    QStringList out;
    for (const auto &entry : captured)
        if (entry.first == SystemLog::Channel::SystemLog)
            out << entry.second;
    return out;
}

QStringList LogCapture::standardOutputLines() const
{
    QMutexLocker locker(&mutex);
    QStringList out;
    for (const auto &entry : captured)
        if (entry.first == SystemLog::Channel::StandardOutput)
            out << entry.second;
    return out;
}

int LogCapture::count(const QString &line) const
{
    QMutexLocker locker(&mutex);
    int n = 0;
    for (const auto &entry : captured)
        if (entry.second == line)
            ++n;
    return n;
}

bool LogCapture::containsSubstring(const QString &text) const
{
    QMutexLocker locker(&mutex);
    for (const auto &entry : captured)
        if (entry.second.contains(text))
            return true;
    return false;
}

void LogCapture::clear()
{
    QMutexLocker locker(&mutex);
    captured.clear();
}

namespace TestSupport {
bool waitUntil(const std::function<bool()> &predicate, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        // The predicate gets a last look, as it may have come true since the loop tested it.
        if (timer.elapsed() > timeoutMs)
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() returns at once when nothing is pending; the sleep keeps the wait from
        // taking a whole core.
        QThread::msleep(1);
    }
    return true;
}

void spin(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

QString tempPath(const QString &name)
{
    QString root = qEnvironmentVariable("CORVANE_TEST_TMP");
    if (root.isEmpty())
        root = QDir::tempPath();
    // Eight characters of a random UUID keep runs with the same name apart. The caller owns the
    // folder; nothing here deletes it.
    const QString path = root + QStringLiteral("/") + name + QStringLiteral("-")
                         + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    QDir().mkpath(path);
    return path;
}
}
