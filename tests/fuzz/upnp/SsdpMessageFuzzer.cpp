/*
 * Parses arbitrary bytes as an SSDP message, then calls three accessors even on malformed input.
 */
#include "SsdpMessage.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const SsdpMessage message = SsdpMessage::parse(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    (void)message.udn();
    (void)message.location();
    (void)message.isByeBye();
    return 0;
}
