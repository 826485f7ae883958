#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The gzip form (RFC 1952) of a block of bytes, made with zlib in one pass.
class GzipEncoder
{
public:
    // The compressed bytes; empty when zlib fails.
    static QByteArray compress(QByteArrayView data, int level = DefaultLevel);
    // The bytes of a gzip stream, for tests and tools; empty when it does not decode.
    static QByteArray decompress(QByteArrayView gzip);

    static constexpr int DefaultLevel = 6;
};
