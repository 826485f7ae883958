#pragma once

#include "ConfigurationKeys.h"

#include <QString>

// Settings and notification names of the usage accounting (totals, plan
// usage, usage triggers) that the core's and the history stores' key lists
// do not hold.
namespace UsageAccountingKeys {
#define CORVANE_USAGE_KEY(name) inline const QString name = QStringLiteral(#name)

// The e-mail service of the usage triggers: its base address (for example
// the HTTPS address of the service's API), the sender shown as "From" and the
// server token. The token is a secret: it lives in the keychain under the
// account of the same name, never in the settings file.
CORVANE_USAGE_KEY(UsageTriggerEmailServiceAddress);
CORVANE_USAGE_KEY(UsageTriggerEmailSender);
CORVANE_USAGE_KEY(UsageTriggerEmailServerToken);

// Notifications posted by the totals.
CORVANE_USAGE_KEY(RaiseUsageMonitorInaccuracyWarning);
inline const QString &RefreshHistoryWindowsNotification = Keys::RefreshHistoryWindowsNotification;

// Where the script-error alert sends the user for help.
inline const QString SupportSiteAddress = QStringLiteral("https://www.ostrel.com/corvane/support");

#undef CORVANE_USAGE_KEY
} // namespace UsageAccountingKeys
