/*
 * Posts one e-mail as JSON and reduces the reply to a single true or false. sendEmail() keeps the
 * callback, builds URL and body with the two static helpers and starts the POST; the finished
 * handler later reads the answer, logs the outcome and calls finish(), which reports it and
 * schedules deletion. The callback has one slot and finish() ends the object's life, so an object
 * must be created with new and used for one sendEmail() call.
 */
#include "PostmarkEmail.h"

#include "SystemLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

PostmarkEmail::PostmarkEmail(const QUrl &baseAddress, const QString &serverToken)
    : baseAddress_(baseAddress), serverToken_(serverToken), network_(new QNetworkAccessManager(this))
{
}

PostmarkEmail::~PostmarkEmail() = default;

QUrl PostmarkEmail::endpoint(const QUrl &baseAddress)
{
    QUrl url = baseAddress;
    QString path = url.path();
    // Base paths "/v1" and "/v1//" both become "/v1/email"; an empty path or "/" becomes "/email".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/email"));
    return url;
}

QByteArray PostmarkEmail::requestBody(const QString &subject, const QString &from, const QString &to,
                                      const std::optional<QString> &htmlBody, const std::optional<QString> &textBody)
{
    QJsonObject object{
        {QStringLiteral("From"), from},
        {QStringLiteral("To"), to},
        {QStringLiteral("Subject"), subject},
    };
    // Presence is tested, not content: an empty string that is set still goes into the request.
    if (htmlBody)
        object.insert(QStringLiteral("HtmlBody"), *htmlBody);
    if (textBody)
        object.insert(QStringLiteral("TextBody"), *textBody);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void PostmarkEmail::sendEmail(const QString &subject, const QString &from, const QString &to,
                              const std::optional<QString> &htmlBody, const std::optional<QString> &textBody,
                              Completion done)
{
    done_ = std::move(done);
    const QByteArray body = requestBody(subject, from, to, htmlBody, textBody);

    QNetworkRequest request(endpoint(baseAddress_));
    request.setRawHeader("Content-Length", QByteArray::number(qint64(body.size())));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("X-Postmark-Server-Token", serverToken_.toUtf8());
    request.setTransferTimeout(TransferTimeoutMs);
    // A redirect is not followed, so the token header is not sent on to another address; the 3xx
    // status then counts as a failure below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply *reply = network_->post(request, body);
    const QString recipient = to;
    connect(reply, &QNetworkReply::finished, this, [this, reply, recipient] {
        // The reply is still emitting its signal here, so it may only be deleted later, from the
        // event loop.
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray answer = reply->readAll();
        // Status 0 means that no HTTP answer arrived. A status such as 422 also sets error(), but
        // it passes on so that the service's own message can be logged.
        if (reply->error() != QNetworkReply::NoError && status == 0) {
            SystemLog::log(QStringLiteral("Usage trigger e-mail to %1 was not sent: %2")
                               .arg(recipient, reply->errorString()));
            finish(false);
            return;
        }
        // An answer that is not JSON gives an empty object and error code 0, so the HTTP status
        // alone decides.
        const QJsonObject result = QJsonDocument::fromJson(answer).object();
        const int errorCode = result.value(QStringLiteral("ErrorCode")).toInt(0);
        if (status < 200 || status > 299 || errorCode != 0) {
            const QString message = result.value(QStringLiteral("Message")).toString();
            SystemLog::log(QStringLiteral("Usage trigger e-mail to %1 was not sent: HTTP status %2, error code %3%4")
                               .arg(recipient)
                               .arg(status)
                               .arg(errorCode)
                               .arg(message.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(message)));
            finish(false);
            return;
        }
        SystemLog::log(QStringLiteral("Usage trigger e-mail sent to %1").arg(recipient));
        finish(true);
    });
}

void PostmarkEmail::finish(bool sent)
{
    // Emptying done_ before the call means the callback cannot run a second time, even if it leads
    // back here.
    const Completion done = std::move(done_);
    done_ = nullptr;
    if (done)
        done(sent);
    deleteLater();
}
