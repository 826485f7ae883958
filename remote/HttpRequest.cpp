/*
 * Reads one request's headers through the lookup callback when there is one, else from the stored
 * hash, rebuilds the request's URL from the Host header and compares entity tag lists.
 */
#include "HttpRequest.h"

HttpRequest::HttpRequest(QString method, QString path, QHash<QByteArray, QByteArray> headers)
    : method_(std::move(method)), path_(std::move(path)), headers_(std::move(headers))
{
}

// The source is kept as a bare pointer, so it must outlive the header reads.
HttpRequest::HttpRequest(QString method, QString path, HeaderLookup lookup, const void *source)
    : method_(std::move(method)), path_(std::move(path)), lookup_(lookup), source_(source)
{
}

QByteArray HttpRequest::header(const QByteArray &name) const
{
    if (lookup_) {
        const char *value = lookup_(source_, name.constData());
        return value ? QByteArray(value) : QByteArray();
    }
    // Only the asked name is lowered, so the hash's keys must already be lower case.
    return headers_.value(name.toLower());
}

bool HttpRequest::hasHeader(const QByteArray &name) const
{
    if (lookup_)
        return lookup_(source_, name.constData()) != nullptr;
    return headers_.contains(name.toLower());
}

QUrl HttpRequest::url() const
{
    QUrl url;
    url.setPath(path_);
    const QByteArray host = header("host");
    if (!host.isEmpty()) {
        const QUrl withHost(QStringLiteral("http://") + QString::fromLatin1(host) + QLatin1Char('/'));
        // A Host that carries more than host and port is dropped: "a/b" parses with the path
        // "/b/", not "/".
        if (withHost.isValid() && !withHost.host().isEmpty() && withHost.path() == QLatin1String("/")) {
            url.setScheme(QStringLiteral("http"));
            url.setHost(withHost.host());
            url.setPort(withHost.port());
        }
    }
    return url;
}

bool HttpRequest::entityTagListMatches(QByteArrayView list, QByteArrayView tag)
{
    if (tag.startsWith("W/"))
        tag = tag.sliced(2);
    while (!list.isEmpty()) {
        const qsizetype comma = list.indexOf(',');
        QByteArrayView entry = (comma < 0 ? list : list.first(comma)).trimmed();
        list = comma < 0 ? QByteArrayView() : list.sliced(comma + 1);
        if (entry == QByteArrayView("*"))
            return true;
        if (entry.startsWith("W/"))
            entry = entry.sliced(2);
        // An empty entry, as in "a,,b", does not match, not even an empty tag.
        if (!entry.isEmpty() && entry == tag)
            return true;
    }
    return false;
}
