#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QUrl>

// One HTTP request as the embedded server hands it to a route: the method,
// the decoded path and the request headers, looked up by name without regard
// to case. The server's requests look their headers up in the connection on
// demand, so a request that reads none copies none.
class HttpRequest
{
public:
    // The value of the named header in the source, or null when it has none.
    using HeaderLookup = const char *(*)(const void *source, const char *name);

    HttpRequest() = default;
    HttpRequest(QString method, QString path, QHash<QByteArray, QByteArray> headers);
    HttpRequest(QString method, QString path, HeaderLookup lookup, const void *source);

    const QString &method() const { return method_; }
    const QString &path() const { return path_; }
    // The header's value, or an empty array when the request has none.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    // "http://" + the Host header + the path; the path alone without a usable Host.
    QUrl url() const;

    // Whether an If-None-Match list ("*" or entity tags, weak ones included)
    // names the tag, compared as that header compares them (W/ ignored).
    static bool entityTagListMatches(QByteArrayView list, QByteArrayView tag);

private:
    QString method_;
    QString path_;
    QHash<QByteArray, QByteArray> headers_;
    HeaderLookup lookup_ = nullptr;
    const void *source_ = nullptr;
};
