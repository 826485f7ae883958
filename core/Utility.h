#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Class-level helpers shared by the subsystems: monotonic time, delayed work
// on the main queue, regular-expression matches, the machine's model
// identifier and a one-shot host reachability test. Never instantiated.
class Utility
{
public:
    Utility() = delete;

    // Monotonic tick count (MonotonicClock::ticks()) to nanoseconds:
    // ticks x numer / denom. A zero denominator counts as 1/1; a result
    // beyond 64 bits saturates.
    static quint64 machTimeToNanoseconds(quint64 machTime);
    static quint64 machTimeToNanosecondsWithMachTime(quint64 machTime) { return machTimeToNanoseconds(machTime); }
    // The coarser variant: ticks x (numer / denom in whole numbers). Only for
    // stamps that are compared with each other.
    static quint64 absoluteToNanoSeconds(quint64 ticks);

    // Runs the work once on the main queue at or after now + milliseconds;
    // returns at once, the work never runs inside the call.
    static void delay(qint64 milliseconds, std::function<void()> work);

    // Every whole match of the pattern (case-insensitive) in the text, in
    // order. A pattern that does not compile prints "invalid regex: " and the
    // reason on standard output and gives an empty list.
    static QStringList matches(const QString &pattern, const QString &text);

    // The machine's model identifier from the firmware's product name (or
    // the board name when there is none); no value when neither is readable.
    static std::optional<QString> getMacType();
    // The same over the given files, first usable one wins.
    static std::optional<QString> getMacTypeFromFiles(const QStringList &paths);
    // A model identifier from raw bytes: valid UTF-8 with control characters
    // trimmed from both ends, no value otherwise (or when nothing is left).
    static std::optional<QString> modelIdentifierFromBytes(const QByteArray &bytes);

    // Reachability flags in the customary bit values.
    enum ReachabilityFlag : quint32 {
        TransientConnection = 1u << 0,
        Reachable = 1u << 1,
        ConnectionRequired = 1u << 2,
    };
    // Reachable, and no connection has to be established first.
    static bool reachableFromFlags(quint32 flags);
    // The flags for a host: resolves the name (blocking), then asks the
    // kernel whether it has a route to any of the addresses; no packet is
    // sent. No value when the name does not resolve.
    static std::optional<quint32> reachabilityFlagsForHost(const QString &hostName);
    // Whether the host can be reached now; blocks while the name resolves.
    static bool isReachable(const QString &hostName);
};
