#include "HttpRequest.h"

HttpRequest::HttpRequest(QString method, QString path, QHash<QByteArray, QByteArray> headers)
    : method_(std::move(method)), path_(std::move(path)), headers_(std::move(headers))
{
}

QByteArray HttpRequest::header(const QByteArray &name) const { return headers_.value(name.toLower()); }

bool HttpRequest::hasHeader(const QByteArray &name) const { return headers_.contains(name.toLower()); }

QUrl HttpRequest::url() const
{
    QUrl url;
    url.setPath(path_);
    const QByteArray host = header("host");
    if (!host.isEmpty()) {
        const QUrl withHost(QStringLiteral("http://") + QString::fromLatin1(host) + QLatin1Char('/'));
        if (withHost.isValid() && !withHost.host().isEmpty() && withHost.path() == QLatin1String("/")) {
            url.setScheme(QStringLiteral("http"));
            url.setHost(withHost.host());
            url.setPort(withHost.port());
        }
    }
    return url;
}
