#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

class HttpSharedResponse;

// One answer of the embedded server: a status, headers and either a body in
// memory, a span of an open file or an answer made once for many requests. Move-only: a file response owns its
// descriptor until the server takes it over.
class HttpResponse
{
public:
    HttpResponse() = default;
    HttpResponse(int status, QByteArray contentType, QByteArray body);
    ~HttpResponse();
    HttpResponse(HttpResponse &&other) noexcept;
    HttpResponse &operator=(HttpResponse &&other) noexcept;
    HttpResponse(const HttpResponse &) = delete;
    HttpResponse &operator=(const HttpResponse &) = delete;

    static HttpResponse json(const QJsonObject &object);
    // 302 Found (or 301 Moved Permanently) to the location.
    static HttpResponse redirect(const QString &location, bool permanent);
    // A short plain-text answer such as "404 Not Found".
    static HttpResponse text(int status, const QString &message);
    // The bytes [offset, offset + length) of the open file; takes the descriptor.
    static HttpResponse file(int status, int fileDescriptor, quint64 offset, quint64 length, QByteArray contentType);
    // The prepared answer, sent as it is (200, or 304 for a request that names its tag).
    static HttpResponse shared(std::shared_ptr<const HttpSharedResponse> response);

    int status() const { return status_; }
    void setStatus(int status) { status_ = status; }
    void addHeader(const QByteArray &name, const QByteArray &value);
    QByteArray header(const QByteArray &name) const;
    const QList<QPair<QByteArray, QByteArray>> &headers() const { return headers_; }
    // A shared answer's body is its own (shared, not copied).
    const QByteArray &body() const;

    bool isShared() const { return shared_ != nullptr; }
    const std::shared_ptr<const HttpSharedResponse> &sharedResponse() const { return shared_; }

    bool isFile() const { return fileDescriptor_ >= 0; }
    quint64 fileOffset() const { return fileOffset_; }
    quint64 fileLength() const { return fileLength_; }
    // Hands the descriptor over to the caller, who closes it from now on.
    int takeFileDescriptor();

private:
    int status_ = 200;
    QList<QPair<QByteArray, QByteArray>> headers_;
    QByteArray body_;
    int fileDescriptor_ = -1;
    quint64 fileOffset_ = 0;
    quint64 fileLength_ = 0;
    std::shared_ptr<const HttpSharedResponse> shared_;
};
