#pragma once

#include <QObject>
#include <QString>

// Launching Corvane at login: an XDG autostart entry in the user's
// configuration folder ($XDG_CONFIG_HOME/autostart), named after the login
// helper's identifier. The entry on disk is the truth; nothing is cached.
class LLManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
public:
    explicit LLManager(QObject *parent = nullptr);

    static inline const QString HelperIdentifier = QStringLiteral("com.ostrel.corvane4.launchAtLoginHelper");
    static inline const QString SetLaunchAtLoginFailedNotification =
        QStringLiteral("LLManagerSetLaunchAtLoginFailedNotification");

    // YES when the entry exists, is an application entry and is not hidden or disabled.
    static bool isLaunchAtLoginEnabled();
    // Notifies on failure.
    static bool setLaunchAtLoginEnabled(bool enabled);
    static bool setLaunchAtLoginEnabled(bool enabled, bool notifyOnFailure);
    static QString autostartEntryPath();
    // The program the entry starts (this executable unless set otherwise; tests).
    static void setExecutablePath(const QString &path);

    bool launchAtLogin() const { return isLaunchAtLoginEnabled(); }
    void setLaunchAtLogin(bool enabled);
    bool notifyIfSetLaunchAtLoginFailed() const { return notifyIfSetLaunchAtLoginFailed_; }
    void setNotifyIfSetLaunchAtLoginFailed(bool notify) { notifyIfSetLaunchAtLoginFailed_ = notify; }

signals:
    void launchAtLoginChanged(bool enabled);

private:
    bool notifyIfSetLaunchAtLoginFailed_ = false;
};
