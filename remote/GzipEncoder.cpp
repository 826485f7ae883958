/*
 * Compresses in a single deflate call and decompresses piecewise through a stack buffer. Each call
 * sets up and ends its own zlib stream, so calls share no state. Failure gives an empty array,
 * which decompress() also returns for a valid stream of no data.
 */
#include "GzipEncoder.h"

#include <zlib.h>

namespace {
// zlib's window size with 16 added: a gzip header and trailer instead of zlib's own.
constexpr int GzipWindowBits = 15 + 16;
} // namespace

QByteArray GzipEncoder::compress(QByteArrayView data, int level)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, GzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    // deflateBound() is the worst case, so one Z_FINISH call has room to complete.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return QByteArray();
    out.truncate(written);
    // Gives back the memory reserved for the worst case.
    out.squeeze();
    return out;
}

QByteArray GzipEncoder::decompress(QByteArrayView gzip)
{
    z_stream stream{};
    if (inflateInit2(&stream, GzipWindowBits) != Z_OK)
        return QByteArray();
    QByteArray out;
    char buffer[16384];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gzip.data()));
    stream.avail_in = uInt(gzip.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_OK || result == Z_STREAM_END)
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        // Room left in the buffer means no output is pending, so more input would be needed. A
        // full buffer may hide further output and gets another round.
        if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
            result = Z_DATA_ERROR; // the stream ends before its trailer
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}
