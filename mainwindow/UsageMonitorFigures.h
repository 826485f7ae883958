#pragma once

#include <QString>

// The figures the usage monitor shows, as of its last refresh: what the
// remote-access service reports for it.
struct UsageMonitorFigures {
    QString targetDescription;
    float daysRemaining = -1; // with their fraction; -1 without an automatic reset
    float hoursRemaining = 0; // 24 x the fractional part of the days
    double maximumAnytimeQuotaBytes = 0;
    double maximumPeakQuotaBytes = 0;
    double maximumOffPeakQuotaBytes = 0;
    double currentAnytimeUsageDownloadBytes = 0;
    double currentAnytimeUsageUploadBytes = 0;
    double currentPeakUsageDownloadBytes = 0;
    double currentPeakUsageUploadBytes = 0;
    double currentOffPeakUsageDownloadBytes = 0;
    double currentOffPeakUsageUploadBytes = 0;
};
