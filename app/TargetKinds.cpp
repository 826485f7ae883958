#include "TargetKinds.h"

#include "AppServices.h"
#include "ConnectionQualityMonitoredTarget.h"
#include "KTMetadataStore.h"
#include "LocalMonitoredTarget.h"
#include "MonitoredTargetFactory.h"
#include "RemoteAccessBridge.h"
#include "SnmpMonitoredTarget.h"
#include "SystemLog.h"
#include "TargetKeys.h"
#include "UpnpMonitoredTarget.h"
#include "UsageAccountingServices.h"
#include "UsageServices.h"

// Each library registers its own kinds and makers; this is the one place
// the application calls them, before any target is built.
void TargetKinds::registerAll()
{
    LocalMonitoredTarget::registerKind();
    UpnpMonitoredTarget::registerKind();
    SnmpMonitoredTarget::registerKind();
    registerConnectionQualityTargetKind();
    // The history stores first: the accounting services hook the data log into them.
    registerUsageServices();
    registerUsageAccountingServices();
    AppServices::setMetadataMaker([] { return std::make_unique<KTMetadataStore>(); });
    AppServices::setRemoteServerMaker([] { return std::make_unique<RemoteAccessBridge>(); });

    const QStringList kinds = registeredKinds();
    SystemLog::log(QStringLiteral("Corvane: target kinds available: %1")
                       .arg(kinds.isEmpty() ? QStringLiteral("none") : kinds.join(QStringLiteral(", "))));
}

QStringList TargetKinds::registeredKinds()
{
    QStringList kinds;
    for (const QString &type :
         {TargetKeys::TypeSnmp, TargetKeys::TypeUpnp, TargetKeys::TypeLocal, TargetKeys::TypeConnectionQuality})
        if (MonitoredTargetFactory::isRegistered(type))
            kinds << type;
    return kinds;
}
