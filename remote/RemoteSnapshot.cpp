/*
 * Finds a target by linear scan; the returned pointer lives only as long as the snapshot.
 */
#include "RemoteSnapshot.h"

const RemoteTargetSnapshot *RemoteSnapshot::targetForUuid(const QString &uuid) const
{
    if (uuid.isEmpty())
        return nullptr;
    for (const RemoteTargetSnapshot &target : targets)
        if (target.uuid == uuid)
            return &target;
    return nullptr;
}
