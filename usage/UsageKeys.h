#pragma once

#include <QString>

// Metadata entries, settings and notification names of the usage accounting
// (totals, plan usage, data logs, usage triggers) that the core's key lists
// do not hold.
namespace UsageKeys {
#define CORVANE_USAGE_KEY(name) inline const QString name = QStringLiteral(#name)

// Metadata entries of one target.
CORVANE_USAGE_KEY(MD_AbsoluteInBytes);
CORVANE_USAGE_KEY(MD_AbsoluteOutBytes);
CORVANE_USAGE_KEY(MD_AbsoluteInPkts);
CORVANE_USAGE_KEY(MD_AbsoluteOutPkts);
CORVANE_USAGE_KEY(MD_AverageInPktSize);
CORVANE_USAGE_KEY(MD_AverageOutPktSize);
CORVANE_USAGE_KEY(MD_AveragePktSizeSampleCount);
CORVANE_USAGE_KEY(MD_TotalsLastResetTimestamp);
CORVANE_USAGE_KEY(MD_UsageLastResetTimestamp);

// The e-mail service of the usage triggers: its base address (for example
// the HTTPS address of the service's API), the sender shown as "From" and the
// server token. The token is a secret: it lives in the keychain under the
// account of the same name, never in the settings file.
CORVANE_USAGE_KEY(UsageTriggerEmailServiceAddress);
CORVANE_USAGE_KEY(UsageTriggerEmailSender);
CORVANE_USAGE_KEY(UsageTriggerEmailServerToken);

// Notifications posted by the totals.
CORVANE_USAGE_KEY(RaiseUsageMonitorInaccuracyWarning);
CORVANE_USAGE_KEY(RefreshHistoryWindowsNotification);

// Where the script-error alert sends the user for help.
inline const QString SupportSiteAddress = QStringLiteral("https://www.ostrel.com/corvane/support");

#undef CORVANE_USAGE_KEY
} // namespace UsageKeys
