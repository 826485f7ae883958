/*
 * Passes each line to the installed sink and then, while echo is on, to syslog or standard output,
 * as the channel says. The public calls do their formatting first and meet in deliver(), while
 * debug() drops its line early when debug logging is off. A mutex guards the sink and the two
 * switches are atomic, as they are shared by all callers.
 */
#include "SystemLog.h"

#include <QByteArray>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace {
std::mutex sinkMutex;
SystemLog::Sink sink;
std::atomic<bool> echoEnabled{true};
std::atomic<bool> debugLines{false};
std::once_flag openOnce;

QString vformat(const char *format, va_list args)
{
    // Measuring uses up an argument list, so it works on a copy and leaves args for the real
    // formatting.
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size <= 0)
        return QString();
    // The measured size leaves out the terminating zero: "abc" measures 3, needs 4 bytes and is
    // cut back to 3.
    QByteArray buffer(size + 1, '\0');
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    buffer.resize(size);
    return QString::fromUtf8(buffer);
}

void deliver(SystemLog::Channel channel, const QString &line)
{
    // Calling a copy after unlocking lets a sink log or replace itself without deadlock.
    SystemLog::Sink current;
    {
        std::lock_guard<std::mutex> guard(sinkMutex);
        current = sink;
    }
    if (current)
        current(channel, line);
    if (!echoEnabled.load())
        return;
    const QByteArray utf8 = line.toUtf8();
    if (channel == SystemLog::Channel::SystemLog) {
        std::call_once(openOnce, [] { openlog("corvane", LOG_PID, LOG_USER); });
        // The line goes in as an argument, so a percent sign in it is not taken as a format.
        syslog(LOG_NOTICE, "%s", utf8.constData());
    } else {
        std::fwrite(utf8.constData(), 1, utf8.size(), stdout);
        if (!utf8.endsWith('\n'))
            std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}
} // namespace

void SystemLog::log(const QString &line) { deliver(Channel::SystemLog, line); }

void SystemLog::logf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const QString line = vformat(format, args);
    va_end(args);
    deliver(Channel::SystemLog, line);
}

void SystemLog::print(const QString &line) { deliver(Channel::StandardOutput, line); }

void SystemLog::printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const QString line = vformat(format, args);
    va_end(args);
    deliver(Channel::StandardOutput, line);
}

void SystemLog::setSink(Sink newSink)
{
    std::lock_guard<std::mutex> guard(sinkMutex);
    sink = std::move(newSink);
}

void SystemLog::setEchoEnabled(bool enabled) { echoEnabled.store(enabled); }

void SystemLog::debug(const QString &line)
{
    if (debugLines.load(std::memory_order_relaxed))
        deliver(Channel::SystemLog, line);
}

void SystemLog::setDebugEnabled(bool enabled) { debugLines = enabled; }

bool SystemLog::debugEnabled() { return debugLines.load(std::memory_order_relaxed); }
