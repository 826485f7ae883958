#pragma once

#include "HttpSharedResponse.h"

#include <QHash>
#include <QString>
#include <memory>

// Every document of the remote-access API as of one published snapshot,
// written once and shared by all requests until the next publish replaces
// the set. Immutable; any thread may read it.
class RemoteDocumentSet
{
public:
    struct TargetDocuments {
        std::shared_ptr<const HttpSharedResponse> latestDetails;
        std::shared_ptr<const HttpSharedResponse> latestGraphData;
    };
    struct Documents {
        quint64 version = 0; // counts the publishes of one server
        std::shared_ptr<const HttpSharedResponse> metadata;
        std::shared_ptr<const HttpSharedResponse> configuration;
        std::shared_ptr<const HttpSharedResponse> usageMonitorData;
        std::shared_ptr<const HttpSharedResponse> emptyObject; // "{}", for a UUID that names no target
        QHash<QString, TargetDocuments> targets;               // by "TargetUuid", compared exactly
    };

    explicit RemoteDocumentSet(Documents documents);

    quint64 version() const { return documents_.version; }
    const std::shared_ptr<const HttpSharedResponse> &metadata() const { return documents_.metadata; }
    const std::shared_ptr<const HttpSharedResponse> &configuration() const { return documents_.configuration; }
    const std::shared_ptr<const HttpSharedResponse> &usageMonitorData() const { return documents_.usageMonitorData; }
    // The empty object for a UUID that names no target.
    const std::shared_ptr<const HttpSharedResponse> &latestDetails(const QString &uuid) const;
    const std::shared_ptr<const HttpSharedResponse> &latestGraphData(const QString &uuid) const;
    int targetCount() const { return int(documents_.targets.size()); }

private:
    Documents documents_;
};
