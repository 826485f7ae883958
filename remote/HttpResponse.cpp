/*
 * Builds the server's answers and looks after the file descriptor one may hold. The factories fill
 * one of three sources, a body in memory, a span of a file or a shared answer, and body() and
 * header() look into the shared answer when there is one. The descriptor has one owner at a time:
 * a move or takeFileDescriptor() leaves -1 behind, which tells the destructor that there is
 * nothing to close.
 */
#include "HttpResponse.h"

#include "HttpSharedResponse.h"

#include <QJsonDocument>
#include <unistd.h>
#include <utility>

HttpResponse::HttpResponse(int status, QByteArray contentType, QByteArray body) : status_(status), body_(std::move(body))
{
    if (!contentType.isEmpty())
        addHeader("Content-Type", contentType);
}

HttpResponse::~HttpResponse()
{
    if (fileDescriptor_ >= 0)
        ::close(fileDescriptor_);
}

// The moved-from response must give up its descriptor, or both destructors would close it, and the
// second close could hit an unrelated file that had got the same number.
HttpResponse::HttpResponse(HttpResponse &&other) noexcept
    : status_(other.status_), headers_(std::move(other.headers_)), body_(std::move(other.body_)),
      fileDescriptor_(std::exchange(other.fileDescriptor_, -1)), fileOffset_(other.fileOffset_),
      fileLength_(other.fileLength_), shared_(std::move(other.shared_))
{
}

HttpResponse &HttpResponse::operator=(HttpResponse &&other) noexcept
{
    // Moving onto itself would otherwise close the descriptor and then lose it.
    if (this != &other) {
        if (fileDescriptor_ >= 0)
            ::close(fileDescriptor_);
        status_ = other.status_;
        headers_ = std::move(other.headers_);
        body_ = std::move(other.body_);
        fileDescriptor_ = std::exchange(other.fileDescriptor_, -1);
        fileOffset_ = other.fileOffset_;
        fileLength_ = other.fileLength_;
        shared_ = std::move(other.shared_);
    }
    return *this;
}

HttpResponse HttpResponse::json(const QJsonObject &object)
{
    return HttpResponse(200, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact));
}

HttpResponse HttpResponse::redirect(const QString &location, bool permanent)
{
    HttpResponse response(permanent ? 301 : 302, "text/plain; charset=utf-8", QByteArray());
    response.addHeader("Location", location.toUtf8());
    return response;
}

HttpResponse HttpResponse::text(int status, const QString &message)
{
    return HttpResponse(status, "text/plain; charset=utf-8", message.toUtf8() + '\n');
}

HttpResponse HttpResponse::file(int status, int fileDescriptor, quint64 offset, quint64 length, QByteArray contentType)
{
    HttpResponse response(status, std::move(contentType), QByteArray());
    // From here the response owns the descriptor, and closes it if nobody takes it.
    response.fileDescriptor_ = fileDescriptor;
    response.fileOffset_ = offset;
    response.fileLength_ = length;
    return response;
}

HttpResponse HttpResponse::shared(std::shared_ptr<const HttpSharedResponse> response)
{
    HttpResponse result;
    result.shared_ = std::move(response);
    return result;
}

const QByteArray &HttpResponse::body() const { return shared_ ? shared_->body() : body_; }

QByteArray HttpResponse::header(const QByteArray &name) const
{
    // The response's own headers win over the shared answer's, and the first of duplicates is
    // returned.
    for (const auto &h : headers_)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    if (shared_) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            return shared_->contentType();
        if (name.compare("ETag", Qt::CaseInsensitive) == 0)
            return shared_->entityTag();
        for (const auto &h : shared_->headers())
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
    }
    return QByteArray();
}

// Appends without replacing, so a name added twice is kept twice.
void HttpResponse::addHeader(const QByteArray &name, const QByteArray &value) { headers_.append({name, value}); }

int HttpResponse::takeFileDescriptor() { return std::exchange(fileDescriptor_, -1); }
