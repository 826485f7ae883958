/*
 * Compares a target's data usage with user-defined thresholds and runs a notification, an e-mail
 * or a script when one is exceeded. The triggers are loaded from the configuration into triggers_;
 * checkAllTriggers() works on a copy, and each trigger that is due passes through fireTrigger() to
 * its action. A fired mark, written back to the configuration, keeps a trigger quiet until reset()
 * clears it. Notifications and scripts are marked at once, e-mails only after a successful answer,
 * so the e-mails in flight and a reset counter are tracked as well. mutex_ guards this shared
 * state and is released before actions run or the configuration is written.
 */
#include "KTPlanUsageTriggers.h"

#include "CommandExecutor.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DesktopNotifications.h"
#include "DispatchQueue.h"
#include "Keychain.h"
#include "KTTotals.h"
#include "MonitoredTarget.h"
#include "PostmarkEmail.h"
#include "SystemLog.h"
#include "UsageAccountingKeys.h"
#include "UsageKeys.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <atomic>
#include <kainjow/mustache.hpp>

namespace {
QMutex hooksMutex;
// Must be called with hooksMutex held, since it hands out a reference to the shared presenter.
KTPlanUsageTriggers::AlertPresenter &alertPresenter()
{
    static KTPlanUsageTriggers::AlertPresenter presenter;
    return presenter;
}
// Ten minutes, in milliseconds (600000). Atomic because the setter and a firing trigger may be on
// different threads.
std::atomic<int> scriptTimeLimit{10 * 60 * 1000};

// Type 0 means one quota for all hours; any other value means separate peak and off-peak quotas.
bool quotaIsSplit() { return Configuration::getInteger(Keys::UsageMonitorQuotaType) != 0; }
// Only the value 1 selects off-peak, so a trigger with no period counts as peak.
bool forPeak(const QVariantMap &trigger) { return trigger.value(Keys::UsageTriggerPeriod).toLongLong() != 1; }

// Ends in a space when there is a description and is empty otherwise, so callers can put it
// directly in front of the next word.
QString descriptionPrefix(MonitoredTarget &target)
{
    const ConfigurationTargetRef config = target.configuration();
    const QString description = config ? config->stringValue(Keys::TargetDescription) : QString();
    return description.isEmpty() ? QString() : description + QLatin1Char(' ');
}

void presentAlert(const QString &message, const QString &informative)
{
    KTPlanUsageTriggers::AlertPresenter presenter;
    {
        QMutexLocker locker(&hooksMutex);
        // Copied under the lock and called outside it, so a presenter that blocks on a dialog or
        // replaces itself does not hold up or deadlock setAlertPresenter().
        presenter = alertPresenter();
    }
    if (presenter)
        presenter(message, informative);
    else
        SystemLog::log(message + QLatin1Char(' ') + informative);
}
} // namespace

// alive_ exists for the e-mail callbacks, which hold a weak reference to it: when this object is
// destroyed the reference expires and a late answer is ignored.
KTPlanUsageTriggers::KTPlanUsageTriggers() : alive_(std::make_shared<bool>(true)) { loadFromConfiguration(); }

KTPlanUsageTriggers::~KTPlanUsageTriggers() = default;

// ---------------------------------------------------------------- the list

void KTPlanUsageTriggers::loadFromConfiguration()
{
    // Built aside and swapped in under the lock, so other threads see either the old list or the
    // complete new one. Entries that are not dictionaries are left out.
    QVariantList loaded;
    for (const QVariant &entry : Configuration::getObject(Keys::UsageTriggers).toList())
        if (entry.canConvert<QVariantMap>())
            loaded.append(entry.toMap());
    QMutexLocker locker(&mutex_);
    triggers_ = loaded;
}

void KTPlanUsageTriggers::writeTriggersToConfiguration()
{
    QVariantList copy;
    {
        // Only the copy is made under the lock; Configuration::set() runs without it, so nothing
        // that call sets off meets a held mutex_.
        QMutexLocker locker(&mutex_);
        copy = triggers_;
    }
    Configuration::set(Keys::UsageTriggers, copy);
}

QVariantList KTPlanUsageTriggers::triggers() const
{
    QMutexLocker locker(&mutex_);
    return triggers_;
}

// The caller must hold mutex_, and the index is good only while it stays held. With duplicate
// uuids the first match wins.
int KTPlanUsageTriggers::indexOf(const QString &uuid) const
{
    for (int i = 0; i < triggers_.size(); ++i)
        if (triggers_.at(i).toMap().value(Keys::UsageTriggerUuid).toString() == uuid)
            return i;
    return -1;
}

void KTPlanUsageTriggers::markFired(const QString &uuid)
{
    {
        QMutexLocker locker(&mutex_);
        // Looked up again by uuid because the list may have been reloaded since the caller took
        // its copy. A trigger that has gone is ignored and nothing is written.
        const int index = indexOf(uuid);
        if (index < 0)
            return;
        // toMap() returns a copy, so the changed dictionary has to be stored back into the list.
        QVariantMap trigger = triggers_.at(index).toMap();
        trigger.insert(Keys::UsageTriggerHasFired, true);
        triggers_[index] = trigger;
    }
    writeTriggersToConfiguration();
}

void KTPlanUsageTriggers::reset()
{
    {
        QMutexLocker locker(&mutex_);
        // An e-mail sent before this point may be answered after it. The new generation tells its
        // callback not to mark the trigger that has just been cleared here.
        ++resetGeneration_;
        for (QVariant &entry : triggers_) {
            QVariantMap trigger = entry.toMap();
            trigger.insert(Keys::UsageTriggerHasFired, false);
            entry = trigger;
        }
    }
    writeTriggersToConfiguration();
}

// ---------------------------------------------------------------- figures

double KTPlanUsageTriggers::currentUsageBytes(const QVariantMap &trigger, MonitoredTarget &target)
{
    // With a single quota the trigger's own period is ignored, here as well as in
    // maximumUsageBytes(); the two must choose alike or the percentage would mix different
    // figures.
    if (!quotaIsSplit())
        return target.currentAnytimeUsageBytes();
    return forPeak(trigger) ? target.currentPeakUsageBytes() : target.currentOffPeakUsageBytes();
}

double KTPlanUsageTriggers::maximumUsageBytes(const QVariantMap &trigger)
{
    const QString key = !quotaIsSplit() ? Keys::UsageMonitorAnytimeQuota
        : forPeak(trigger)              ? Keys::UsageMonitorPeakQuota
                                        : Keys::UsageMonitorOffPeakQuota;
    // The quota is configured in units of 1024³ bytes: a setting of 10 gives 10737418240.
    return Configuration::getDouble(key) * 1024.0 * 1024.0 * 1024.0;
}

double KTPlanUsageTriggers::currentUsagePercent(const QVariantMap &trigger, MonitoredTarget &target)
{
    const double usage = currentUsageBytes(trigger, target);
    const double quota = maximumUsageBytes(trigger);
    // Without a quota the result is 0 instead of a division by zero. 5 GB used of 20 GB gives 25.
    return usage != 0 && quota != 0 ? usage / quota * 100.0 : 0.0;
}

QString KTPlanUsageTriggers::thresholdText(const QVariantMap &trigger)
{
    // Indexed by the stored unit, so the order must match the unit values
    // checkIfTriggerNeedsFiring() switches on, or the text would name another unit than the one
    // compared.
    static const char *const units[] = {"GB", "MB", "%"};
    const qint64 unit = trigger.value(Keys::UsageTriggerThresholdUnit).toLongLong();
    const QString label = unit >= 0 && unit < 3 ? QString::fromLatin1(units[unit]) : QString();
    // Format 'g' with 15 digits leaves out trailing zeros: value 80 with unit 2 reads ">80%", and
    // 1.5 with unit 0 reads ">1.5GB".
    return QStringLiteral(">%1%2").arg(QString::number(trigger.value(Keys::UsageTriggerThresholdValue).toDouble(), 'g', 15),
                                      label);
}

QString KTPlanUsageTriggers::periodWord(const QVariantMap &trigger)
{
    return forPeak(trigger) ? QStringLiteral("Peak") : QStringLiteral("Off-Peak");
}

// ---------------------------------------------------------------- checking and firing

bool KTPlanUsageTriggers::checkIfTriggerNeedsFiring(const QVariantMap &trigger, MonitoredTarget &target) const
{
    // Any value that converts to true counts as fired. A missing mark converts to 0 and false, so
    // a new trigger can fire.
    if (trigger.value(Keys::UsageTriggerHasFired).toLongLong() == 1 || trigger.value(Keys::UsageTriggerHasFired).toBool())
        return false;
    double usage = 0;
    // Usage is converted to the trigger's unit before comparing: 629145600 bytes become 600 for a
    // megabyte trigger and exceed a threshold of 500. An unknown unit never fires.
    switch (trigger.value(Keys::UsageTriggerThresholdUnit).toLongLong()) {
    case Gigabytes: usage = currentUsageBytes(trigger, target) / (1024.0 * 1024.0 * 1024.0); break;
    case Megabytes: usage = currentUsageBytes(trigger, target) / (1024.0 * 1024.0); break;
    case Percent: usage = currentUsagePercent(trigger, target); break;
    default: return false;
    }
    // Strictly greater, in line with the ">" in thresholdText(): usage exactly at the threshold
    // does not fire.
    return usage > trigger.value(Keys::UsageTriggerThresholdValue).toDouble();
}

void KTPlanUsageTriggers::checkAllTriggers(MonitoredTarget &target)
{
    // Iterates over a copy because firing marks entries in triggers_ and takes mutex_ itself.
    const QVariantList current = triggers();
    for (const QVariant &entry : current) {
        const QVariantMap trigger = entry.toMap();
        const QString uuid = trigger.value(Keys::UsageTriggerUuid).toString();
        {
            QMutexLocker locker(&mutex_);
            // An e-mail trigger stays unmarked until the service answers, so without this test
            // each check in the meantime would send another message.
            if (emailsInFlight_.contains(uuid))
                continue;
        }
        if (checkIfTriggerNeedsFiring(trigger, target))
            fireTrigger(uuid, target);
    }
}

void KTPlanUsageTriggers::fireTrigger(const QString &uuid, MonitoredTarget &target)
{
    QVariantMap trigger;
    {
        // Fetched afresh by uuid, so the action uses the trigger as it is now, and one that has
        // been removed since the check does nothing.
        QMutexLocker locker(&mutex_);
        const int index = indexOf(uuid);
        if (index < 0)
            return;
        trigger = triggers_.at(index).toMap();
    }
    switch (trigger.value(Keys::UsageTriggerAction).toLongLong()) {
    case Notification:
        triggerRaiseNotification(trigger, target);
        break;
    case Email:
        // The mark follows the service's answer.
        triggerSendEmail(trigger, target);
        // Returns instead of breaking, to get past markFired() below.
        return;
    case Script:
        triggerExecuteScript(trigger, target);
        break;
    default:
        // An unknown action is still marked as fired, so it does not come up again at every check.
        break;
    }
    // A script is marked as soon as it is handed over; its later result does not change the mark,
    // so a failing script is not repeated before the next reset().
    markFired(uuid);
}

// ---------------------------------------------------------------- notification

QString KTPlanUsageTriggers::notificationTitle(const QVariantMap &trigger, MonitoredTarget &target)
{
    // arg() is applied to the literal alone and the description is joined on afterwards, so a "%1"
    // typed into a description stays as it is.
    QString title = descriptionPrefix(target) + QStringLiteral("Usage %1").arg(thresholdText(trigger));
    if (quotaIsSplit())
        title += QStringLiteral(" (%1)").arg(periodWord(trigger));
    return title;
}

QString KTPlanUsageTriggers::notificationText(const QVariantMap &trigger, MonitoredTarget &target)
{
    // The three-argument arg() fills all places in one pass, so a percent sign within one value is
    // not taken for a placeholder. The percentage has one decimal, for example "25.0".
    QString text = descriptionPrefix(target)
        + QStringLiteral("usage reached %1 / %2 or %3% of")
              .arg(KTTotals::totalAsFormattedString(currentUsageBytes(trigger, target)),
                   KTTotals::totalAsFormattedString(maximumUsageBytes(trigger)),
                   QString::asprintf("%0.1f", currentUsagePercent(trigger, target)));
    text += quotaIsSplit() ? QStringLiteral(" %1 quota.").arg(periodWord(trigger)) : QStringLiteral(" quota.");
    return text;
}

void KTPlanUsageTriggers::triggerRaiseNotification(const QVariantMap &trigger, MonitoredTarget &target)
{
    DesktopNotifications::notify(notificationTitle(trigger, target), notificationText(trigger, target));
}

// ---------------------------------------------------------------- e-mail

QString KTPlanUsageTriggers::emailSubject(const QVariantMap &trigger, MonitoredTarget &target)
{
    QString subject = QStringLiteral("Corvane Usage Alert: ") + descriptionPrefix(target)
        + QStringLiteral("Usage %1").arg(thresholdText(trigger));
    if (quotaIsSplit())
        subject += QStringLiteral(" (%1)").arg(periodWord(trigger));
    return subject;
}

QVariantMap KTPlanUsageTriggers::emailTemplateValues(const QVariantMap &trigger, MonitoredTarget &target)
{
    const ConfigurationTargetRef config = target.configuration();
    const QString description = config ? config->stringValue(Keys::TargetDescription) : QString();
    QVariantMap values{
        {QStringLiteral("targetDescription"), description.isEmpty() ? QStringLiteral("(no description)") : description},
        {QStringLiteral("triggerThreshold"), thresholdText(trigger)},
        {QStringLiteral("detailsBody"), QString()},
        {QStringLiteral("currentUsage"), KTTotals::totalAsFormattedString(currentUsageBytes(trigger, target))},
        {QStringLiteral("totalQuota"), KTTotals::totalAsFormattedString(maximumUsageBytes(trigger))},
        {QStringLiteral("currentPercent"), QString::asprintf("%0.1f", currentUsagePercent(trigger, target))},
    };
    // Set only with split quotas; in Mustache an absent key counts as false, so a template can
    // leave out the period on that basis.
    if (quotaIsSplit())
        values.insert(QStringLiteral("peakOffPeak"), periodWord(trigger));
    return values;
}

// Loads the template from the application's Qt resources. An empty optional means it could not be
// opened, parsed or rendered; the reason has been logged by then.
std::optional<QString> KTPlanUsageTriggers::renderEmailTemplate(const QString &name, const QVariantMap &values)
{
    QFile file(QStringLiteral(":/email/%1.mustache").arg(name));
    if (!file.open(QIODevice::ReadOnly)) {
        SystemLog::log(QStringLiteral("Unable to read the e-mail template %1").arg(name));
        return std::nullopt;
    }
    kainjow::mustache::mustache renderer(file.readAll().toStdString());
    // Syntax errors show up right after construction, while errors during rendering are only known
    // after render(), hence the second check below.
    if (!renderer.is_valid()) {
        SystemLog::log(QStringLiteral("Unable to render the e-mail template %1: %2")
                           .arg(name, QString::fromStdString(renderer.error_message())));
        return std::nullopt;
    }
    kainjow::mustache::data context;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        context.set(it.key().toStdString(), it.value().toString().toStdString());
    const std::string rendered = renderer.render(context);
    if (!renderer.is_valid()) {
        SystemLog::log(QStringLiteral("Unable to render the e-mail template %1: %2")
                           .arg(name, QString::fromStdString(renderer.error_message())));
        return std::nullopt;
    }
    return QString::fromStdString(rendered);
}

// Gives a service only when address, sender and token are all present. The token is read last, so
// the keychain is not consulted while the plain settings are incomplete.
std::optional<KTPlanUsageTriggers::EmailService> KTPlanUsageTriggers::emailService()
{
    EmailService service;
    service.baseAddress = Configuration::getString(UsageAccountingKeys::UsageTriggerEmailServiceAddress).trimmed();
    service.sender = Configuration::getString(UsageAccountingKeys::UsageTriggerEmailSender).trimmed();
    if (service.baseAddress.isEmpty() || service.sender.isEmpty())
        return std::nullopt;
    service.serverToken = Keychain::instance().readSecret(UsageAccountingKeys::UsageTriggerEmailServerToken).value_or(QString());
    if (service.serverToken.isEmpty())
        return std::nullopt;
    return service;
}

bool KTPlanUsageTriggers::setEmailServerToken(const QString &token)
{
    // An empty token deletes the secret instead of storing an empty one.
    if (token.isEmpty())
        return Keychain::instance().deleteSecret(UsageAccountingKeys::UsageTriggerEmailServerToken);
    return Keychain::instance().writeSecret(UsageAccountingKeys::UsageTriggerEmailServerToken, token);
}

// True means that sending has started, not that the message arrived; the outcome comes to the
// callback. On false the trigger stays unfired, so it is tried again at the next check once the
// settings are complete.
bool KTPlanUsageTriggers::triggerSendEmail(const QVariantMap &trigger, MonitoredTarget &target)
{
    const QString uuid = trigger.value(Keys::UsageTriggerUuid).toString();
    const QString recipient = trigger.value(Keys::UsageTriggerEmailTo).toString().trimmed();
    const std::optional<EmailService> service = emailService();
    if (!service || recipient.isEmpty()) {
        QMutexLocker locker(&mutex_);
        // A trigger that cannot be sent comes back here at every check while it is over its
        // threshold; remembering its uuid keeps that to one log line. The same set serves the
        // address check below.
        if (!emailServiceMissingLogged_.contains(uuid)) {
            emailServiceMissingLogged_.insert(uuid);
            SystemLog::log(service ? QStringLiteral("Usage trigger e-mail not sent: the trigger has no recipient")
                                   : QStringLiteral("Usage trigger e-mail not sent: the e-mail service's address, "
                                                    "sender and token are not all set"));
        }
        return false;
    }
    const QUrl base(service->baseAddress);
    if (!base.isValid() || base.scheme().isEmpty() || base.host().isEmpty()) {
        QMutexLocker locker(&mutex_);
        if (!emailServiceMissingLogged_.contains(uuid)) {
            emailServiceMissingLogged_.insert(uuid);
            SystemLog::log(QStringLiteral("Usage trigger e-mail not sent: the e-mail service's address is not valid"));
        }
        return false;
    }

    const QVariantMap values = emailTemplateValues(trigger, target);
    const std::optional<QString> html = renderEmailTemplate(QStringLiteral("usageTriggerHtmlEmail"), values);
    const std::optional<QString> text = renderEmailTemplate(QStringLiteral("usageTriggerPlainTextEmail"), values);

    quint64 generation = 0;
    {
        QMutexLocker locker(&mutex_);
        // Must come before sendEmail(): if the answer were handled first, its remove() would find
        // nothing and this insert would then block the trigger for good.
        emailsInFlight_.insert(uuid);
        // Remembered for comparison in the callback. If it is 3 here and reset() raises it to 4
        // before the answer, the success belongs to the earlier round and the trigger stays free
        // to fire.
        generation = resetGeneration_;
    }
    const std::weak_ptr<bool> alive = alive_;
    auto *email = new PostmarkEmail(base, service->serverToken);
    email->sendEmail(emailSubject(trigger, target), service->sender, recipient, html, text,
                     [this, alive, uuid, generation](bool sent) {
                         // Has to precede any use of this, which may already be destroyed when the
                         // answer arrives.
                         if (!alive.lock())
                             return;
                         bool sameGeneration = false;
                         {
                             QMutexLocker locker(&mutex_);
                             // Removed whatever the outcome, so that a failed send can be tried
                             // again.
                             emailsInFlight_.remove(uuid);
                             sameGeneration = generation == resetGeneration_;
                         }
                         // A failed send leaves the trigger unfired: the next check tries again.
                         if (sent && sameGeneration)
                             markFired(uuid);
                     });
    return true;
}

// ---------------------------------------------------------------- script

QStringList KTPlanUsageTriggers::scriptCommand(const QString &scriptText)
{
    // Without this, split() would return one empty word for empty text and the caller would take
    // it for a path.
    if (scriptText.isEmpty())
        return {};
    // Splits at every single space and keeps empty parts; quotes have no special meaning.
    // "/opt/run.sh a  b" with two spaces gives the path and the arguments "a", "" and "b".
    return scriptText.split(QLatin1Char(' '));
}

void KTPlanUsageTriggers::setAlertPresenter(AlertPresenter presenter)
{
    QMutexLocker locker(&hooksMutex);
    alertPresenter() = std::move(presenter);
}

int KTPlanUsageTriggers::scriptTimeLimitMs() { return scriptTimeLimit; }
// Applies to scripts triggered from now on; one already started keeps the limit it was given.
void KTPlanUsageTriggers::setScriptTimeLimitMs(int milliseconds) { scriptTimeLimit = milliseconds; }

void KTPlanUsageTriggers::triggerExecuteScript(const QVariantMap &trigger, MonitoredTarget &)
{
    const QString scriptText = trigger.value(Keys::UsageTriggerScriptFilename).toString();
    QStringList words = scriptCommand(scriptText);
    if (words.isEmpty())
        return;
    // The first word is the program and the rest are its arguments. Text that begins with a space
    // gives an empty path, which is reported below.
    const QString path = words.takeFirst();
    const QStringList arguments = words;
    const int limit = scriptTimeLimitMs();

    // Captures only values and not this, so the script may outlive the triggers object. The caller
    // does not wait for it.
    DispatchQueue::globalAsync([scriptText, path, arguments, limit] {
        QString startError;
        const QFileInfo info(path);
        if (path.isEmpty())
            startError = QStringLiteral("The script's path is empty.");
        else if (!info.exists())
            startError = QStringLiteral("The file \u201c%1\u201d doesn\u2019t exist.").arg(path);
        else if (!info.isFile() || !info.isExecutable())
            startError = QStringLiteral("The file \u201c%1\u201d is not an executable program.").arg(path);

        CommandExecutor executor;
        if (startError.isEmpty()) {
            executor.executeCommand(path, arguments, limit);
            // No exit code, no timeout and no output, but an error text, is taken to mean that the
            // program never started. A script that ran and exited with a non-zero code does not
            // get here; its result is only logged.
            if (!executor.exitCode() && !executor.timedOut() && executor.resultString().isEmpty()
                && !executor.errorString().isEmpty())
                startError = executor.errorString();
        }
        const QString result = executor.resultString();
        const QString error = startError.isEmpty() ? executor.errorString() : startError;
        const std::optional<int> exitCode = executor.exitCode();
        const bool timedOut = executor.timedOut();

        // Back to the main thread, since the presenter may show a window. Everything needed is
        // passed by value, as the executor is gone by the time this runs.
        DispatchQueue::mainAsync([scriptText, startError, result, error, exitCode, timedOut, limit] {
            if (!startError.isEmpty())
                presentAlert(QStringLiteral("Usage Trigger Script error."),
                             QStringLiteral("Your usage trigger script returned an error.\n\n%1\nThis may be due to "
                                            "the script itself, or you could be trying to execute a command that "
                                            "requires privilaged access. For more information, see %2.")
                                 .arg(startError, UsageAccountingKeys::SupportSiteAddress));
            SystemLog::log(QStringLiteral("Executed command '%1'").arg(scriptText));
            SystemLog::log(QStringLiteral("Usage Trigger result: %1").arg(result));
            SystemLog::log(QStringLiteral("Usage Trigger error: %1").arg(error));
            // Exactly one outcome is logged: the exit code, the timeout, or an abnormal end. A
            // start error gets no line here because the alert has already reported it.
            if (exitCode)
                SystemLog::log(QStringLiteral("Usage Trigger exit status: %1").arg(*exitCode));
            else if (timedOut)
                SystemLog::log(QStringLiteral("Usage Trigger script killed after %1 ms").arg(limit));
            else if (startError.isEmpty())
                SystemLog::log(QStringLiteral("Usage Trigger script ended abnormally"));
        });
    });
}
