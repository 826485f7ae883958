/*
 * Each request is one curl process: the body comes from its standard output, the status and
 * headers from a file it dumps them to, and a failure from its exit code and error output. The
 * digest helpers work apart from that. One turns a challenge header into a map, the other computes
 * the answer to that map, and the caller hands the result back to a request as an extra argument.
 */
#include "HttpTestClient.h"

#include "LogCapture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

QJsonObject HttpTestClient::Result::json() const { return QJsonDocument::fromJson(body).object(); }

// Tells an empty object from a body that does not parse; json() gives an empty object for both.
bool HttpTestClient::Result::isJsonObject() const
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    return error.error == QJsonParseError::NoError && document.isObject();
}

HttpTestClient::Result HttpTestClient::get(const QString &url, const QStringList &extraArguments)
{
    Result result;
    // A new name for each call, so requests running side by side do not read each other's headers.
    const QString headerFile =
        TestSupport::tempPath(QStringLiteral("curl")) + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // These options keep curl from rewriting "/../" in the path, expanding brackets or going
    // through a proxy. Its own limit of 20 s ends before the 30 s wait below, so a slow server
    // normally shows up as curl's error.
    QStringList arguments{QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--path-as-is"),
                          QStringLiteral("--globoff"), QStringLiteral("--noproxy"), QStringLiteral("*"),
                          QStringLiteral("--max-time"), QStringLiteral("20"), QStringLiteral("--dump-header"), headerFile};
    arguments += extraArguments;
    arguments += url;
    QProcess curl;
    curl.start(QStringLiteral("curl"), arguments);
    if (!curl.waitForFinished(30000)) {
        curl.kill();
        curl.waitForFinished();
        result.error = QStringLiteral("curl did not finish");
        return result;
    }
    result.body = curl.readAllStandardOutput();
    if (curl.exitCode() != 0)
        result.error = QString::fromUtf8(curl.readAllStandardError()).trimmed();

    QFile file(headerFile);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QByteArray all = file.readAll();
    // The last header block is the final answer (digest runs have two).
    const QList<QByteArray> blocks = all.split('\n');
    QList<QByteArray> current;
    for (QByteArray line : blocks) {
        line = line.trimmed();
        // A status line starts a new block and drops the one before: a 401 followed by a 200
        // leaves status 200 and only its headers.
        if (line.startsWith("HTTP/")) {
            current.clear();
            result.headers.clear();
            const QList<QByteArray> parts = line.split(' ');
            result.status = parts.size() > 1 ? parts[1].toInt() : 0;
            continue;
        }
        // Only the first colon splits, so a value may hold more of them. A repeated name keeps its
        // last value.
        const int colon = line.indexOf(':');
        if (colon > 0)
            result.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return result;
}

HttpTestClient::Result HttpTestClient::head(const QString &url, const QStringList &extraArguments)
{
    return get(url, QStringList{QStringLiteral("--head")} + extraArguments);
}

QMap<QString, QString> HttpTestClient::digestChallenge(const QByteArray &header)
{
    QMap<QString, QString> values;
    const QString text = QString::fromLatin1(header);
    static const QRegularExpression pair(QStringLiteral("(\\w+)=(?:\"([^\"]*)\"|([^,\\s]+))"));
    auto it = pair.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        // Group 2 is a quoted value, as in qop="auth", and group 3 a bare one, as in
        // algorithm=MD5.
        values.insert(match.captured(1).toLower(), match.captured(2).isNull() ? match.captured(3) : match.captured(2));
    }
    return values;
}

QString HttpTestClient::digestAuthorization(const QMap<QString, QString> &challenge, const QString &user,
                                            const QString &password, const QString &method, const QString &uri,
                                            quint32 nonceCount, const QString &clientNonce)
{
    auto md5 = [](const QString &text) {
        return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
    };
    const QString realm = challenge.value(QStringLiteral("realm"));
    const QString nonce = challenge.value(QStringLiteral("nonce"));
    // Eight hexadecimal digits: 1 becomes 00000001 and 26 becomes 0000001a. The same text goes
    // into the hash and the header, or the server computes another response.
    const QString nc = QStringLiteral("%1").arg(nonceCount, 8, 16, QLatin1Char('0'));
    const QString ha1 = md5(user + QLatin1Char(':') + realm + QLatin1Char(':') + password);
    const QString ha2 = md5(method + QLatin1Char(':') + uri);
    const QString response = md5(ha1 + QLatin1Char(':') + nonce + QLatin1Char(':') + nc + QLatin1Char(':') +
                                 clientNonce + QStringLiteral(":auth:") + ha2);
    QString header = QStringLiteral("Digest username=\"%1\", realm=\"%2\", nonce=\"%3\", uri=\"%4\", "
                                    "algorithm=MD5, response=\"%5\", qop=auth, nc=%6, cnonce=\"%7\"")
                         .arg(user, realm, nonce, uri, response, nc, clientNonce);
    // Echoed only if the challenge carried it.
    if (challenge.contains(QStringLiteral("opaque")))
        header += QStringLiteral(", opaque=\"%1\"").arg(challenge.value(QStringLiteral("opaque")));
    return header;
}
