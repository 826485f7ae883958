#include "DigestAuthenticator.h"

#include <cstdint>

// Reads the input as an Authorization header and checks it as the server
// does, the "uri" compared with the request's own path.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static DigestAuthenticator authenticator("Corvane Remote", "alice", "secret", "0123456789abcdef", 8, 300000,
                                             QByteArray(32, 's'));
    const QByteArray header(reinterpret_cast<const char *>(data), qsizetype(size));
    DigestAuthenticator::Credentials credentials;
    if (DigestAuthenticator::parse(header, &credentials))
        (void)credentials.uri.size();
    (void)authenticator.check("GET", header, [](QByteArrayView uri) { return uri == QByteArrayView("/index.html"); }, 1000);
    return 0;
}
