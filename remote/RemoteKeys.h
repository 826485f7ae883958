#pragma once

#include "ConfigurationKeys.h"

#include <QString>

// Keys and fixed texts of the remote-access server; the configuration keys are
// those of the shared key list.
namespace RemoteKeys {
// Per-target configuration keys read by the documents.
inline const QString &TargetUuid = Keys::TargetUuid;
inline const QString &TargetType = Keys::TargetType;
inline const QString &DownloadColor = Keys::DownloadColor;
inline const QString &UploadColor = Keys::UploadColor;
inline const QString &ConnectionQualityNormalCongestionColor = Keys::ConnectionQualityNormalCongestionColor;

// The realm of the digest account.
inline const QString AuthenticationRealm = QStringLiteral("Corvane Remote");
// The reason of the activity each API request runs in.
inline const QString ActivityReason = QStringLiteral("Corvane Remote");
} // namespace RemoteKeys
