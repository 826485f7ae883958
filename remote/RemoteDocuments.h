#pragma once

#include "KTColor.h"
#include "RemoteSnapshotStore.h"

#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

// The JSON documents of the remote-access API, built afresh for each request
// from the latest published snapshot. Callable from any thread at once; the
// sample series are read under their own locks, nothing else is locked.
class RemoteDocuments
{
public:
    static constexpr qint64 DATA_POINTS = 60;
    // A "TargetUuid" inside a request path (matched without regard to case).
    static inline const QString UUID_REGEX =
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");

    RemoteDocuments(std::shared_ptr<const RemoteSnapshotStore> store, QString applicationVersion,
                    QString applicationBuild);

    QJsonObject getMetadata() const;
    QJsonObject getConfiguration() const;
    QJsonObject getLatestDetails(const QString &path) const;
    QJsonObject getLatestGraphData(const QString &path) const;
    QJsonObject getUsageMonitorData() const;

    // The target's colour setting under the key ("DownloadColor",
    // "UploadColor", "ConnectionQualityNormalCongestionColor"), or none.
    static std::optional<KTColor> getColorFromConfiguration(const RemoteTargetSnapshot &target, const QString &key);

    // The document itself when it can be written as JSON (every number
    // finite), else the error document.
    static QJsonObject answer(QJsonObject document);
    static bool canBeWrittenAsJson(const QJsonObject &document);
    static QJsonObject errorDocument();
    // The colour as "#RRGGBB", or the fallback name when there is none.
    static QString colorText(const std::optional<KTColor> &color, const QString &fallback);

private:
    const RemoteTargetSnapshot *targetForPath(const RemoteSnapshot &snapshot, const QString &path) const;

    std::shared_ptr<const RemoteSnapshotStore> store_;
    QString applicationVersion_;
    QString applicationBuild_;
};
