#pragma once

#include "HttpSharedResponse.h"
#include "KTColor.h"
#include "RemoteDocumentSet.h"
#include "RemoteSnapshot.h"

#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

// The JSON documents of the remote-access API and the one place they are
// built. serialise() writes every document of a published snapshot once, on
// the publishing thread; the server's requests then send those bytes. The
// sample series are read under their own locks, nothing else is locked.
class RemoteDocuments
{
public:
    static constexpr qint64 DATA_POINTS = 60;
    // A "TargetUuid" inside a request path (matched without regard to case).
    static inline const QString UUID_REGEX =
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");

    RemoteDocuments(QString applicationVersion, QString applicationBuild);

    QJsonObject getMetadata() const;
    QJsonObject getConfiguration(const RemoteSnapshot &snapshot) const;
    // The empty object for no target.
    QJsonObject getLatestDetails(const RemoteTargetSnapshot *target) const;
    QJsonObject getLatestGraphData(const RemoteTargetSnapshot *target) const;
    QJsonObject getUsageMonitorData(const RemoteSnapshot &snapshot) const;

    // Every document of the snapshot, written once; the metadata document is
    // the one given, or written anew without one.
    std::shared_ptr<const RemoteDocumentSet> serialise(const RemoteSnapshot &snapshot,
                                                       std::shared_ptr<const HttpSharedResponse> metadata = nullptr,
                                                       quint64 version = 0) const;
    // The document as the API sends it: compact JSON with its entity tag,
    // revalidated by the client at every use (Cache-Control: no-cache).
    static std::shared_ptr<const HttpSharedResponse> serialised(const QJsonObject &document);

    // The first piece of the path that has the form of a UUID, in any letter
    // case; empty when there is none.
    static QString uuidInPath(const QString &path);
    // The target named by that piece, compared exactly; none without one.
    static const RemoteTargetSnapshot *targetForPath(const RemoteSnapshot &snapshot, const QString &path);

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
    QString applicationVersion_;
    QString applicationBuild_;
    std::shared_ptr<const HttpSharedResponse> emptyObject_;
};
