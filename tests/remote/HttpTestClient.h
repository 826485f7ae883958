#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

// An HTTP client for the tests: runs curl against the server under test and
// returns the last answer's status, headers (names in lower case) and body.
class HttpTestClient
{
public:
    struct Result {
        int status = 0;
        QMap<QByteArray, QByteArray> headers;
        QByteArray body;
        QString error; // curl's own failure, empty when an answer arrived

        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
        QJsonObject json() const;
        bool isJsonObject() const;
    };

    // GET (or the method given by -X / -I in the extra arguments) of the URL, path kept as is.
    static Result get(const QString &url, const QStringList &extraArguments = {});
    static Result head(const QString &url, const QStringList &extraArguments = {});

    // The parameters of a "WWW-Authenticate: Digest ..." header.
    static QMap<QString, QString> digestChallenge(const QByteArray &header);
    // An "Authorization" header value for the challenge.
    static QString digestAuthorization(const QMap<QString, QString> &challenge, const QString &user,
                                       const QString &password, const QString &method, const QString &uri,
                                       quint32 nonceCount, const QString &clientNonce);
};
