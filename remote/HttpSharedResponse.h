#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <atomic>
#include <mutex>

struct MHD_Response;

// A 200 answer made once and sent to any number of requests, from several
// server threads at once, without a copy or an allocation per request: the
// body, its strong entity tag and the server's prepared responses over those
// bytes, and, made on the first request that takes it, the gzip form with a
// tag of its own. A request naming the current tag in If-None-Match gets 304.
// Immutable once made; the bytes live until the last connection that sends
// them is done, even after this object is gone.
class HttpSharedResponse
{
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    HttpSharedResponse(QByteArray contentType, QByteArray body, Headers headers = {});
    ~HttpSharedResponse();
    HttpSharedResponse(const HttpSharedResponse &) = delete;
    HttpSharedResponse &operator=(const HttpSharedResponse &) = delete;

    const QByteArray &contentType() const { return contentType_; }
    const QByteArray &body() const { return body_; }
    const Headers &headers() const { return headers_; }
    // A strong tag that changes whenever the bytes do: "<length>-<hash>".
    const QByteArray &entityTag() const { return entityTag_; }
    // The gzip bytes, made on the first call; empty when they are not smaller.
    const QByteArray &gzipBody() const;
    // The tag of the gzip form: the body's with "-gz" inside the quotes.
    QByteArray gzipEntityTag() const;
    // Whether the gzip form has been made yet (for tests: made once, on demand).
    bool hasGzipForm() const;

    struct Selection {
        MHD_Response *response = nullptr; // owned by this object; queue it, never destroy it
        unsigned status = 200;
    };
    // The prepared answer for a request with these header values (null:
    // header absent): the gzip form when Accept-Encoding takes gzip and it is
    // smaller, and 304 instead when If-None-Match names that form's tag. A
    // null response when the server could not prepare one (out of memory).
    Selection select(const char *ifNoneMatch, const char *acceptEncoding) const;

    // Whether an Accept-Encoding value takes gzip (by name or "*", q above 0).
    static bool acceptsGzip(QByteArrayView acceptEncoding);

private:
    struct Form {
        MHD_Response *full = nullptr;
        MHD_Response *notModified = nullptr;
    };
    Form makeForm(const QByteArray &bytes, const QByteArray &tag, bool gzip) const;
    void makeGzipForm() const;

    QByteArray contentType_;
    QByteArray body_;
    Headers headers_;
    QByteArray entityTag_;
    Form identity_;
    mutable std::once_flag gzipOnce_;
    mutable QByteArray gzipBody_;
    mutable QByteArray gzipEntityTag_;
    mutable Form gzip_;
    mutable std::atomic<bool> gzipMade_{false};
};
