#pragma once

#include <QString>
#include <functional>

// The program's own diagnostics. log() goes to the system log (syslog, which is
// the journal on a desktop); print() goes to standard output. Both hand every
// line to an optional sink, so tests can assert the exact texts.
class SystemLog
{
public:
    enum class Channel { SystemLog, StandardOutput };
    using Sink = std::function<void(Channel channel, const QString &line)>;

    static void log(const QString &line);
    static void logf(const char *format, ...) __attribute__((format(printf, 1, 2)));
    static void print(const QString &line);
    static void printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

    // Replaces the sink; an empty function removes it. Lines still reach
    // syslog/stdout unless setEchoEnabled(false) was called.
    static void setSink(Sink sink);
    static void setEchoEnabled(bool enabled);

    // Debug lines: log() when debug logging is on ("DebugLogging"), else nothing.
    static void debug(const QString &line);
    static void setDebugEnabled(bool enabled);
    static bool debugEnabled();
};
