#pragma once

#include "TargetKeys.h"

#include <QString>
#include <QStringList>

// Names shared by the history stores and the metadata store: notifications,
// metadata entries and error domains.
namespace UsageKeys {
#define CORVANE_USAGE_KEY(name) inline const QString name = QStringLiteral(#name)

// Metadata entries of one target (besides those the model reads, TargetKeys).
CORVANE_USAGE_KEY(MD_TotalsLastResetTimestamp);
CORVANE_USAGE_KEY(MD_UsageLastResetTimestamp);
CORVANE_USAGE_KEY(MD_AbsoluteInBytes);
CORVANE_USAGE_KEY(MD_AbsoluteOutBytes);
CORVANE_USAGE_KEY(MD_AbsoluteInPkts);
CORVANE_USAGE_KEY(MD_AbsoluteOutPkts);
CORVANE_USAGE_KEY(MD_AverageInPktSize);
CORVANE_USAGE_KEY(MD_AverageOutPktSize);
CORVANE_USAGE_KEY(MD_AveragePktSizeSampleCount);
// Which counters the absolute readings came from (an interface's name).
CORVANE_USAGE_KEY(MD_AbsoluteSource);
inline const QString &MD_DetectedMinimumLatency = TargetKeys::MD_DetectedMinimumLatency;

// Every metadata entry that holds a number; a file value of another type
// under one of these keys is not taken.
inline const QStringList NumericMetadataKeys{
    QStringLiteral("MD_TotalsLastResetTimestamp"), QStringLiteral("MD_TotalInBytes"),
    QStringLiteral("MD_TotalOutBytes"),            QStringLiteral("MD_UsageLastResetTimestamp"),
    QStringLiteral("MD_UsageAnytimeInBytes"),      QStringLiteral("MD_UsageAnytimeOutBytes"),
    QStringLiteral("MD_UsagePeakInBytes"),         QStringLiteral("MD_UsagePeakOutBytes"),
    QStringLiteral("MD_UsageOffPeakInBytes"),      QStringLiteral("MD_UsageOffPeakOutBytes"),
    QStringLiteral("MD_AbsoluteInBytes"),          QStringLiteral("MD_AbsoluteOutBytes"),
    QStringLiteral("MD_AbsoluteInPkts"),           QStringLiteral("MD_AbsoluteOutPkts"),
    QStringLiteral("MD_AverageInPktSize"),         QStringLiteral("MD_AverageOutPktSize"),
    QStringLiteral("MD_AveragePktSizeSampleCount"), QStringLiteral("MD_InboundBandwidthAutoMax"),
    QStringLiteral("MD_OutboundBandwidthAutoMax"), QStringLiteral("MD_DetectedMinimumLatency"),
};

// Posted by the application shell just before it quits and before the
// machine sleeps; every history store writes its running bucket then.
CORVANE_USAGE_KEY(ApplicationWillTerminateNotification);
CORVANE_USAGE_KEY(WorkspaceWillSleepNotification);
// Posted on the main queue after a store wrote a 5-minute row; userInfo
// "TargetUuid" names the target, so its open history window can redraw.
CORVANE_USAGE_KEY(HistoryFineGrainedTipNotification);

// Error domains of the history store.
inline const QString HistoryErrorDomain = QStringLiteral("CORVANE_HISTORY_COREDATA");
inline const QString StoreInitErrorDomain = QStringLiteral("YOUR_ERROR_DOMAIN");

#undef CORVANE_USAGE_KEY
} // namespace UsageKeys
