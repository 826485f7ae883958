#pragma once

#include "KTUsageTriggers.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

class MonitoredTarget;

// The usage triggers of the usage-monitor target, loaded from the setting
// "UsageTriggers": when the plan usage passes a trigger's threshold (GB, MB
// or percent of the quota) the trigger fires once, showing a notification,
// sending an e-mail or running a script, and stays fired until the next
// usage reset or until it is edited.
//
// The checks and the actions start on the main queue. The e-mail request
// and the script run in the background; neither the main thread nor the
// polls wait for them.
class KTPlanUsageTriggers : public KTUsageTriggers
{
public:
    enum Unit { Gigabytes = 0, Megabytes = 1, Percent = 2 };
    enum Action { Notification = 0, Email = 1, Script = 2 };

    KTPlanUsageTriggers();
    ~KTPlanUsageTriggers() override;

    void loadFromConfiguration();
    void writeTriggersToConfiguration();
    QVariantList triggers() const;

    // Every 30 s from the main window, for the target that has these triggers.
    void checkAllTriggers(MonitoredTarget &target);
    bool checkIfTriggerNeedsFiring(const QVariantMap &trigger, MonitoredTarget &target) const;
    void fireTrigger(const QString &triggerUuid, MonitoredTarget &target);
    // Clears every fired mark (the usage was reset).
    void reset();

    // The usage, the quota (bytes) and the usage in percent that the trigger
    // compares: the anytime figures for a one-quota plan, otherwise those of
    // the trigger's own period ("UsageTriggerPeriod" 0 peak, 1 off-peak).
    static double currentUsageBytes(const QVariantMap &trigger, MonitoredTarget &target);
    static double maximumUsageBytes(const QVariantMap &trigger);
    static double currentUsagePercent(const QVariantMap &trigger, MonitoredTarget &target);

    // ">50GB", ">500MB", ">90%".
    static QString thresholdText(const QVariantMap &trigger);
    // "Peak" or "Off-Peak".
    static QString periodWord(const QVariantMap &trigger);
    static QString notificationTitle(const QVariantMap &trigger, MonitoredTarget &target);
    static QString notificationText(const QVariantMap &trigger, MonitoredTarget &target);
    static QString emailSubject(const QVariantMap &trigger, MonitoredTarget &target);
    static QVariantMap emailTemplateValues(const QVariantMap &trigger, MonitoredTarget &target);
    // The template "usageTriggerHtmlEmail" (values escaped as HTML) or
    // "usageTriggerPlainTextEmail" rendered with the values; none when the
    // template is missing or does not render.
    static std::optional<QString> renderEmailTemplate(const QString &name, const QVariantMap &values);
    // The script text split at single spaces: the executable, then its arguments.
    static QStringList scriptCommand(const QString &scriptText);

    // The e-mail service (base address, sender, keychain token); none until
    // all three are set.
    struct EmailService {
        QString baseAddress;
        QString sender;
        QString serverToken;
    };
    static std::optional<EmailService> emailService();
    // Keeps the server token in the keychain (an empty token removes it).
    static bool setEmailServerToken(const QString &token);

    // How the script-error alert reaches the user. The application installs
    // a modal alert; without one the alert's texts are logged. Called on the
    // main queue.
    using AlertPresenter = std::function<void(const QString &message, const QString &informativeText)>;
    static void setAlertPresenter(AlertPresenter presenter);
    // How long a trigger script may run before it is killed.
    static int scriptTimeLimitMs();
    static void setScriptTimeLimitMs(int milliseconds);

private:
    void triggerRaiseNotification(const QVariantMap &trigger, MonitoredTarget &target);
    // False when the e-mail could not be started (the trigger stays unfired).
    bool triggerSendEmail(const QVariantMap &trigger, MonitoredTarget &target);
    void triggerExecuteScript(const QVariantMap &trigger, MonitoredTarget &target);
    void markFired(const QString &triggerUuid);
    int indexOf(const QString &triggerUuid) const;

    mutable QMutex mutex_;
    QVariantList triggers_;
    QSet<QString> emailsInFlight_;
    QSet<QString> emailServiceMissingLogged_;
    quint64 resetGeneration_ = 0;
    std::shared_ptr<bool> alive_;
};
