#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

class KTHistory;
class KTLogger;
class MonitoredTarget;

// Installs the usage library's history stores as the makers the monitored
// targets use (bandwidth and connection-quality history). Call once at start,
// on the main thread, before the targets are built.
void registerUsageServices();

// What the history and metadata stores take from the rest of the program:
// the data log each store makes, where errors meant for the user go, the
// wall clock, the data folder and whether the application is quitting.
class UsageServices
{
public:
    UsageServices() = delete;

    using LoggerMaker =
        std::function<std::shared_ptr<KTLogger>(KTHistory &history, const std::weak_ptr<MonitoredTarget> &target)>;
    // An error meant for the user: domain, code, description, failure reason.
    using ErrorReporter = std::function<void(const QString &domain, qint64 code, const QString &description,
                                             const QString &failureReason)>;
    using Clock = std::function<QDateTime()>;

    // Sets the bandwidth and connection-quality history makers.
    static void registerHistoryMakers();

    // The data log of a new history store; without a maker, the base data
    // log, which writes nothing.
    static void setLoggerMaker(LoggerMaker maker);
    static std::shared_ptr<KTLogger> makeLogger(KTHistory &history, const std::weak_ptr<MonitoredTarget> &target);

    // Called on the main queue for every error a store shows the user.
    // Without a reporter the error is only logged.
    static void setErrorReporter(ErrorReporter reporter);
    static void reportError(const QString &domain, qint64 code, const QString &description,
                            const QString &failureReason = QString());

    // The clock new stores take when they are given none (UTC now by default).
    static void setClock(Clock clock);
    static QDateTime now();

    // "$XDG_DATA_HOME/Corvane" (or ~/.local/share/Corvane); replaceable for tools.
    static QString dataDirectory();
    static void setDataDirectory(const QString &path);
    // "<data folder>/History".
    static QString historyDirectory();

    static void setApplicationIsClosing(bool closing);
    static bool applicationIsClosing();

    // Drops every hook and override.
    static void resetToDefaults();
};
