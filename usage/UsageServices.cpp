/*
 * Keeps one process-wide set of replaceable hooks and connects the usage history stores to the
 * monitored targets. Setters store a hook under a single mutex; makeLogger, reportError and now
 * copy the hook out under that mutex, release it, and call the copy, with a fallback when none is
 * set. registerHistoryMakers hands over two makers that build a store from a target's identifier
 * and a weak reference to the target. An error is logged at once, while the reporter hears of it
 * later, on the main queue.
 */
#include "UsageServices.h"

#include "ConfigurationTarget.h"
#include "DispatchQueue.h"
#include "KTBandwidthHistory.h"
#include "KTConnectionQualityHistory.h"
#include "KTLogger.h"
#include "MonitoredTarget.h"
#include "MonitoredTargetServices.h"
#include "SystemLog.h"
#include "TargetKeys.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <atomic>

namespace {
struct Hooks {
    QMutex mutex;
    UsageServices::LoggerMaker loggerMaker;
    UsageServices::ErrorReporter errorReporter;
    UsageServices::Clock clock;
    QString dataDirectory;
    // Atomic because it is read and written without the mutex, unlike the other fields.
    std::atomic<bool> closing{false};
};

// The static local is built on first use, and C++ makes that construction thread-safe, so a hook
// can be set at any point of startup.
Hooks &hooks()
{
    static Hooks instance;
    return instance;
}

KTHistoryStore::Setup setupFor(MonitoredTarget &target)
{
    KTHistoryStore::Setup setup;
    // A target may have no configuration; the store then gets an empty identifier.
    const ConfigurationTargetRef configuration = target.configuration();
    setup.targetUuid = configuration ? configuration->stringValue(TargetKeys::TargetUuid) : QString();
    // Weak, so that the setup handed to a store does not keep its target alive.
    setup.target = target.weak_from_this();
    return setup;
}
} // namespace

void registerUsageServices() { UsageServices::registerHistoryMakers(); }

void UsageServices::registerHistoryMakers()
{
    MonitoredTargetServices::setBandwidthHistoryMaker(
        [](MonitoredTarget &target) -> std::shared_ptr<KTHistory> {
            return KTBandwidthHistory::create(setupFor(target));
        });
    MonitoredTargetServices::setConnectionQualityHistoryMaker(
        [](MonitoredTarget &target) -> std::shared_ptr<KTHistory> {
            return KTConnectionQualityHistory::create(setupFor(target));
        });
}

void UsageServices::setLoggerMaker(LoggerMaker maker)
{
    QMutexLocker locker(&hooks().mutex);
    hooks().loggerMaker = std::move(maker);
}

std::shared_ptr<KTLogger> UsageServices::makeLogger(KTHistory &history, const std::weak_ptr<MonitoredTarget> &target)
{
    LoggerMaker maker;
    {
        // The lock covers only the copy. QMutex is not recursive by default, so a maker that
        // called back into this class while the lock was held would deadlock.
        QMutexLocker locker(&hooks().mutex);
        maker = hooks().loggerMaker;
    }
    std::shared_ptr<KTLogger> made = maker ? maker(history, target) : nullptr;
    // A maker that returns null gets the same base logger as having no maker, so the result is
    // never null.
    return made ? made : std::make_shared<KTLogger>();
}

void UsageServices::setErrorReporter(ErrorReporter reporter)
{
    QMutexLocker locker(&hooks().mutex);
    hooks().errorReporter = std::move(reporter);
}

void UsageServices::reportError(const QString &domain, qint64 code, const QString &description,
                                const QString &failureReason)
{
    SystemLog::logf("Error Domain=%s Code=%lld \"%s\"%s%s", qUtf8Printable(domain), (long long)code,
                    qUtf8Printable(description), failureReason.isEmpty() ? "" : " ",
                    qUtf8Printable(failureReason));
    // Captures copies, because the task may run after the caller's strings are gone. The reporter
    // is looked up when the task runs, so one replaced in the meantime is not called.
    DispatchQueue::mainAsync([domain, code, description, failureReason] {
        ErrorReporter reporter;
        {
            QMutexLocker locker(&hooks().mutex);
            reporter = hooks().errorReporter;
        }
        if (reporter)
            reporter(domain, code, description, failureReason);
    });
}

void UsageServices::setClock(Clock clock)
{
    QMutexLocker locker(&hooks().mutex);
    hooks().clock = std::move(clock);
}

QDateTime UsageServices::now()
{
    Clock clock;
    {
        QMutexLocker locker(&hooks().mutex);
        clock = hooks().clock;
    }
    // A custom clock's value is returned as it is, without conversion to UTC.
    return clock ? clock() : QDateTime::currentDateTimeUtc();
}

QString UsageServices::dataDirectory()
{
    {
        QMutexLocker locker(&hooks().mutex);
        // An empty path means no override, so passing one to setDataDirectory brings the default
        // back.
        if (!hooks().dataDirectory.isEmpty())
            return hooks().dataDirectory;
    }
    // Only an absolute XDG_DATA_HOME counts; anything else means the default.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // With XDG_DATA_HOME set to "data", a relative path, the result is ~/.local/share/Corvane.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Corvane");
}

void UsageServices::setDataDirectory(const QString &path)
{
    QMutexLocker locker(&hooks().mutex);
    hooks().dataDirectory = path;
}

QString UsageServices::historyDirectory() { return dataDirectory() + QStringLiteral("/History"); }

void UsageServices::setApplicationIsClosing(bool closing) { hooks().closing = closing; }

bool UsageServices::applicationIsClosing() { return hooks().closing; }

void UsageServices::resetToDefaults()
{
    QMutexLocker locker(&hooks().mutex);
    hooks().loggerMaker = nullptr;
    hooks().errorReporter = nullptr;
    hooks().clock = nullptr;
    hooks().dataDirectory.clear();
    hooks().closing = false;
}
