/*
 * Feeds arbitrary bytes to the SOAP response parser and reads one argument back as a number; a
 * crash is the failure.
 */
#include "UpnpSoapResponse.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const UpnpSoapResponse response = UpnpSoapResponse::parse(body, QStringLiteral("GetTotalBytesReceived"));
    (void)response.arguments().value(QStringLiteral("NewTotalBytesReceived")).toDouble();
    return 0;
}
