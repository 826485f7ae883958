#pragma once

#include <QString>

// Keys and fixed texts of the remote-access server that the shared key list
// does not hold.
namespace RemoteKeys {
// Per-target configuration keys read by the documents.
inline const QString TargetUuid = QStringLiteral("TargetUuid");
inline const QString TargetType = QStringLiteral("TargetType");
inline const QString DownloadColor = QStringLiteral("DownloadColor");
inline const QString UploadColor = QStringLiteral("UploadColor");
inline const QString ConnectionQualityNormalCongestionColor = QStringLiteral("ConnectionQualityNormalCongestionColor");

// The realm of the digest account.
inline const QString AuthenticationRealm = QStringLiteral("Corvane Remote");
// The reason of the activity each API request runs in.
inline const QString ActivityReason = QStringLiteral("Corvane Remote");
} // namespace RemoteKeys
