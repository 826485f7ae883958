#include "UpnpHttpClient.h"

#include <cstdint>

// The first byte picks whether the peer has closed; the rest is the answer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray answer(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    UpnpHttpClient::Response response;
    UpnpHttpClient::parse(answer, data[0] & 1, 4096, &response);
    if (response.body.size() > 4096)
        __builtin_trap();
    return 0;
}
