#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;

// One e-mail through the transactional e-mail service's HTTP API: a JSON
// POST to <base address>/email with the server token in
// "X-Postmark-Server-Token". The answer's network error, HTTP status and
// the service's "ErrorCode" are checked; a failure is logged (never the
// token). The object lives until its request ends and then deletes itself.
// Create and use it on a thread with an event loop (the main thread).
class PostmarkEmail : public QObject
{
public:
    using Completion = std::function<void(bool sent)>;

    PostmarkEmail(const QUrl &baseAddress, const QString &serverToken);
    ~PostmarkEmail() override;

    // Sends the request and returns at once; done is told on this object's
    // thread. An absent body is left out of the request.
    void sendEmail(const QString &subject, const QString &from, const QString &to,
                   const std::optional<QString> &htmlBody, const std::optional<QString> &textBody,
                   Completion done = {});

    // The JSON text of the request, in UTF-8.
    static QByteArray requestBody(const QString &subject, const QString &from, const QString &to,
                                  const std::optional<QString> &htmlBody, const std::optional<QString> &textBody);
    // The base address with the path "/email" appended.
    static QUrl endpoint(const QUrl &baseAddress);

    static constexpr int TransferTimeoutMs = 30000;

private:
    void finish(bool sent);

    QUrl baseAddress_;
    QString serverToken_;
    QNetworkAccessManager *network_;
    Completion done_;
};
