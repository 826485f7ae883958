#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

// One HTTP request as the embedded server hands it to a route: the method,
// the decoded path and the request headers (names in lower case).
class HttpRequest
{
public:
    HttpRequest() = default;
    HttpRequest(QString method, QString path, QHash<QByteArray, QByteArray> headers);

    const QString &method() const { return method_; }
    const QString &path() const { return path_; }
    // The header's value, or an empty array when the request has none.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    // "http://" + the Host header + the path; the path alone without a usable Host.
    QUrl url() const;

private:
    QString method_;
    QString path_;
    QHash<QByteArray, QByteArray> headers_;
};
