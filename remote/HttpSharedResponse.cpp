/*
 * Prepares libmicrohttpd responses over one block of bytes, so that answering a request comes down
 * to choosing a pointer. The constructor builds the uncompressed form, a 200 and a 304 response
 * under one tag; the first request that takes gzip builds the compressed form under a once flag.
 * select() picks the form first and only then compares If-None-Match with the tag of that form.
 * The gzip members are the only state written after construction, and call_once orders that write
 * before select() reads them.
 */
#include "HttpSharedResponse.h"

#include "GzipEncoder.h"
#include "HttpRequest.h"

#include <QHashFunctions>

#include <optional>

#include <microhttpd.h>

namespace {
// The response's own reference to the bytes, dropped when the server lets
// go of its last use of the response.
void releaseBytes(void *bytes) { delete static_cast<QByteArray *>(bytes); }

// The heap-held QByteArray keeps a reference to the bytes until releaseBytes() runs, so the buffer
// pointer stays valid even when the HttpSharedResponse goes first.
MHD_Response *responseOver(const QByteArray &bytes)
{
    auto *held = new QByteArray(bytes); // shares the data, copies nothing
    MHD_Response *response = MHD_create_response_from_buffer_with_free_callback_cls(
        size_t(held->size()), const_cast<char *>(held->constData()), &releaseBytes, held);
    // Without a response nothing will call releaseBytes(), so the holder is freed here and the
    // caller gets null.
    if (!response)
        delete held;
    return response;
}

// The q value of one Accept-Encoding entry's parameters (1 without one).
double qualityOf(QByteArrayView parameters)
{
    // Each turn cuts off one parameter: for "level=1; q=0.5" the first turn passes over level=1,
    // the second reads 0.5.
    while (!parameters.isEmpty()) {
        const qsizetype semicolon = parameters.indexOf(';');
        const QByteArrayView parameter = (semicolon < 0 ? parameters : parameters.first(semicolon)).trimmed();
        parameters = semicolon < 0 ? QByteArrayView() : parameters.sliced(semicolon + 1);
        if (parameter.size() >= 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=') {
            bool ok = false;
            const double q = parameter.sliced(2).toDouble(&ok);
            // A q that is not a number counts as 0, so a malformed entry declines the coding.
            return ok ? q : 0.0;
        }
    }
    return 1.0;
}
} // namespace

HttpSharedResponse::HttpSharedResponse(QByteArray contentType, QByteArray body, Headers headers)
    : contentType_(std::move(contentType)), body_(std::move(body)), headers_(std::move(headers))
{
    // The fixed seed 0 keeps Qt's per-process hash seed out of the tag, so equal bodies in
    // separate objects get equal tags.
    const size_t hash = qHashBits(body_.constData(), size_t(body_.size()), 0);
    entityTag_ = '"' + QByteArray::number(body_.size(), 16) + '-' + QByteArray::number(quint64(hash), 16) + '"';
    identity_ = makeForm(body_, entityTag_, false);
}

HttpSharedResponse::~HttpSharedResponse()
{
    // Connections still sending keep their own references to the responses.
    for (const Form *form : {&identity_, &gzip_}) {
        if (form->full)
            MHD_destroy_response(form->full);
        if (form->notModified)
            MHD_destroy_response(form->notModified);
    }
}

HttpSharedResponse::Form HttpSharedResponse::makeForm(const QByteArray &bytes, const QByteArray &tag, bool gzip) const
{
    Form form;
    form.full = responseOver(bytes);
    form.notModified = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    // The 304 repeats the tag, Vary and extra headers of the 200; the headers that describe a body
    // go on the full response alone.
    for (MHD_Response *response : {form.full, form.notModified}) {
        if (!response)
            continue;
        MHD_add_response_header(response, "ETag", tag.constData());
        MHD_add_response_header(response, "Vary", "Accept-Encoding");
        for (const auto &header : headers_)
            MHD_add_response_header(response, header.first.constData(), header.second.constData());
    }
    if (form.full) {
        if (!contentType_.isEmpty())
            MHD_add_response_header(form.full, "Content-Type", contentType_.constData());
        if (gzip)
            MHD_add_response_header(form.full, "Content-Encoding", "gzip");
    }
    return form;
}

void HttpSharedResponse::makeGzipForm() const
{
    QByteArray compressed = GzipEncoder::compress(body_);
    // Otherwise gzipBody_ stays empty, which select() takes as "no gzip form". The gzip header and
    // trailer alone take 18 bytes, so "{}" is sent as it is.
    if (!compressed.isEmpty() && compressed.size() < body_.size()) {
        gzipBody_ = std::move(compressed);
        gzipEntityTag_ = gzipEntityTag();
        gzip_ = makeForm(gzipBody_, gzipEntityTag_, true);
    }
    // Set even when no smaller form came out. The release store pairs with the acquire load in
    // hasGzipForm().
    gzipMade_.store(true, std::memory_order_release);
}

const QByteArray &HttpSharedResponse::gzipBody() const
{
    // Threads that arrive during the first call wait here, so gzip_ and gzipEntityTag_ are
    // complete too once this returns.
    std::call_once(gzipOnce_, [this] { makeGzipForm(); });
    return gzipBody_;
}

QByteArray HttpSharedResponse::gzipEntityTag() const
{
    QByteArray tag = entityTag_;
    tag.insert(tag.size() - 1, "-gz");
    return tag;
}

bool HttpSharedResponse::hasGzipForm() const { return gzipMade_.load(std::memory_order_acquire); }

HttpSharedResponse::Selection HttpSharedResponse::select(const char *ifNoneMatch, const char *acceptEncoding) const
{
    const Form *form = &identity_;
    const QByteArray *tag = &entityTag_;
    // gzipBody() comes last because it may compress; clients that do not take gzip never cause
    // that work.
    if (acceptEncoding && acceptsGzip(QByteArrayView(acceptEncoding)) && !gzipBody().isEmpty()) {
        form = &gzip_;
        tag = &gzipEntityTag_;
    }
    if (ifNoneMatch && HttpRequest::entityTagListMatches(QByteArrayView(ifNoneMatch), *tag))
        return {form->notModified, 304};
    return {form->full, 200};
}

bool HttpSharedResponse::acceptsGzip(QByteArrayView acceptEncoding)
{
    // A gzip entry outranks "*" wherever it stands: "gzip;q=0, *" gives gzip 0 and any 1, and the
    // answer is no. Of repeated entries the last counts.
    std::optional<double> gzip, any;
    while (!acceptEncoding.isEmpty()) {
        const qsizetype comma = acceptEncoding.indexOf(',');
        const QByteArrayView entry = comma < 0 ? acceptEncoding : acceptEncoding.first(comma);
        acceptEncoding = comma < 0 ? QByteArrayView() : acceptEncoding.sliced(comma + 1);
        const qsizetype semicolon = entry.indexOf(';');
        const QByteArrayView coding = (semicolon < 0 ? entry : entry.first(semicolon)).trimmed();
        const double q = semicolon < 0 ? 1.0 : qualityOf(entry.sliced(semicolon + 1));
        if (coding.compare(QByteArrayView("gzip"), Qt::CaseInsensitive) == 0 ||
            coding.compare(QByteArrayView("x-gzip"), Qt::CaseInsensitive) == 0)
            gzip = q;
        else if (coding == QByteArrayView("*"))
            any = q;
    }
    if (gzip)
        return *gzip > 0;
    return any && *any > 0;
}
