#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// A small blocking HTTP/1.1 client for the control point: one request per
// connection, usable from any thread (no event loop needed), bounded by a hard
// deadline and a cap on the answer's size. Only literal IP hosts are
// contacted, so no name lookup happens behind the caller's back. On a pool
// worker the exchange counts as a blocking wait (DispatchQueue::BlockingScope).
class UpnpHttpClient
{
public:
    struct Request {
        QByteArray method = "GET";
        QUrl url;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int timeoutMs = 1000;
        qint64 maxResponseBytes = 64 * 1024;
    };

    enum class Outcome {
        Completed,      // a whole answer was read (any status code)
        TimedOut,       // no complete answer before the deadline
        ConnectFailed,  // refused, unreachable, or the URL was not usable
        Malformed,      // the answer broke the protocol
        TooLarge,       // the answer was bigger than allowed
    };

    struct Response {
        Outcome outcome = Outcome::ConnectFailed;
        int statusCode = 0;
        QByteArray reasonPhrase;
        QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
        QByteArray body;
        QString error; // empty when completed
        QByteArray header(const QByteArray &lowerCaseName) const;
    };

    // Performs the request and returns within about timeoutMs.
    static Response perform(const Request &request);

    // Parses what has arrived so far. Returns Completed, Malformed or
    // TooLarge when the answer is decided; for "not yet" it returns TimedOut
    // (more data needed). atEnd tells that the peer closed the connection.
    static Outcome parse(const QByteArray &data, bool atEnd, qint64 maxBytes, Response *response);

private:
    static Outcome decodeChunked(const QByteArray &data, qsizetype start, bool atEnd, qint64 maxBytes,
                                 QByteArray *body);
};
