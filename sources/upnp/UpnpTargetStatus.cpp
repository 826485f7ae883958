/*
 * Answers with the first condition that applies; later ones are not examined.
 */
#include "UpnpTargetStatus.h"

#include "UpnpDeviceDescription.h"
#include "VQUPnPDevice.h"

UpnpTargetStatus UpnpTargetStatus::evaluate(bool enabled, int ssdpStatus, bool hostReachable, const VQUPnPDevice *device)
{
    if (!enabled)
        return {7, QStringLiteral("Disabled")};
    if (ssdpStatus == 0)
        return {5, QStringLiteral("UPnP not available")};
    if (!hostReachable)
        return {6, QStringLiteral("Device is not reachable")};
    // Has to come before hasError(), which goes through both pointers. A device without a
    // description also counts as still being looked for.
    if (!device || !device->controlPointDevice())
        return {3, QStringLiteral("Looking for device...")};
    if (device->controlPointDevice()->hasError())
        return {5, QStringLiteral("Device not responding")};
    return {0, QStringLiteral("Good response received")};
}
