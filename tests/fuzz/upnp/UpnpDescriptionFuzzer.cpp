#include "UpnpConstants.h"
#include "UpnpDescriptionParser.h"
#include "UpnpDeviceDescription.h"
#include "UpnpServiceDescription.h"

#include <cstdint>

// Device descriptions from a hostile network: parse, then walk the tree the
// way the gateway code does.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray document(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const auto root = UpnpDescriptionParser::parse(document, QUrl(QStringLiteral("http://192.168.1.1:5000/d.xml")), &error);
    if (!root)
        return 0;
    for (const QString &type : {UpnpConstants::WanDevice1, UpnpConstants::WanDevice2})
        for (const auto &device : root->embeddedDevicesOfType(type))
            if (const auto service = device->serviceOfType(UpnpConstants::WanCommonInterfaceConfig1))
                (void)service->controlUrl();
    if (const auto connection = root->firstEmbeddedDeviceOfType(UpnpConstants::WanConnectionDevice2))
        (void)connection->serviceOfType(UpnpConstants::WanIpConnection1);
    (void)root->usn();
    root->refreshAddressesFrom(*root);
    // A gateway that moved: the same document from another address.
    const auto moved = UpnpDescriptionParser::parse(document, QUrl(QStringLiteral("http://192.168.1.1:6000/d.xml")));
    if (moved)
        root->refreshAddressesFrom(*moved);
    return 0;
}
