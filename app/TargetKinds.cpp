#include "TargetKinds.h"

#include "MonitoredTargetFactory.h"
#include "SystemLog.h"
#include "TargetKeys.h"

// Each library registers its own kinds and makers. A line below that is
// commented out belongs to a library that does not provide its registration
// function yet: enable it when the library lands. Until then targets of that
// kind are not built (the application logs them and goes on).
//
// #include "LocalTargetKind.h"               // localnet:  registerLocalTargetKind()
// #include "UpnpTargetKind.h"                // upnp:      registerUpnpTargetKind()
// #include "SnmpTargetKind.h"                // snmp:      registerSnmpTargetKind()
// #include "ConnectionQualityTargetKind.h"   // quality:   registerConnectionQualityTargetKind()
// #include "UsageServices.h"                 // usage:     registerUsageServices(), registerUsageAccountingServices()

void TargetKinds::registerAll()
{
    // TO ENABLE: registerLocalTargetKind();
    // TO ENABLE: registerUpnpTargetKind();
    // TO ENABLE: registerSnmpTargetKind();
    // TO ENABLE: registerConnectionQualityTargetKind();
    // TO ENABLE: registerUsageServices();
    // TO ENABLE: registerUsageAccountingServices();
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
