/*
 * Resolves a name in two steps: the default table is searched first, then the name itself has to
 * pass as a monitor address.
 */
#include "DashboardEndpoints.h"

#include "DefaultInternetEndpoints.h"
#include "MonitorAddress.h"

QString DashboardEndpoints::addressForName(const QString &name)
{
    for (const DefaultInternetEndpoints::Endpoint &endpoint : DefaultInternetEndpoints::table())
        if (endpoint.name == name)
            return endpoint.hostName;
    return MonitorAddress::isValid(name) ? name : QString();
}
