/*
 * Finds a target's prepared answers by exact UUID, with the shared empty object for an unknown
 * one; the references returned point into this set and last only as long as it does.
 */
#include "RemoteDocumentSet.h"

RemoteDocumentSet::RemoteDocumentSet(Documents documents) : documents_(std::move(documents)) {}

const std::shared_ptr<const HttpSharedResponse> &RemoteDocumentSet::latestDetails(const QString &uuid) const
{
    const auto it = documents_.targets.constFind(uuid);
    return it == documents_.targets.cend() ? documents_.emptyObject : it->latestDetails;
}

const std::shared_ptr<const HttpSharedResponse> &RemoteDocumentSet::latestGraphData(const QString &uuid) const
{
    const auto it = documents_.targets.constFind(uuid);
    return it == documents_.targets.cend() ? documents_.emptyObject : it->latestGraphData;
}
