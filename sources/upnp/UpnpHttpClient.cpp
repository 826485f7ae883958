/*
 * Sends one HTTP request over a fresh TCP connection and reads the answer until it can be judged.
 * perform() collects the raw bytes and, after each read, has parse() go over the whole buffer
 * again from the start, with decodeChunked() handling chunked bodies. Between these methods
 * Outcome::TimedOut means "not decided yet": it keeps the read loop going and becomes a real
 * timeout only when the deadline has passed. Nothing is kept between calls, so requests on
 * different threads do not affect each other.
 */
#include "UpnpHttpClient.h"

#include "DispatchQueue.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>

namespace {
constexpr qsizetype MaxHeaderBytes = 16 * 1024;
// Counts the status line too, which leaves room for 99 header lines.
constexpr int MaxHeaderLines = 100;

QByteArray requestTarget(const QUrl &url)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    return target;
}

bool parseHex(const QByteArray &text, qint64 *value)
{
    const QByteArray trimmed = text.trimmed();
    // Fifteen hex digits are 60 bits, so the result cannot overflow a qint64 or turn negative.
    // Leading zeros count towards the limit.
    if (trimmed.isEmpty() || trimmed.size() > 15)
        return false;
    qint64 result = 0;
    for (char c : trimmed) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // For "1A": 0 * 16 + 1 = 1, then 1 * 16 + 10 = 26.
        result = result * 16 + digit;
    }
    *value = result;
    return true;
}
} // namespace

// Compares names exactly, so the argument must be in lower case, as parse() stores them. The first
// of several equal headers wins, and a missing header looks the same as an empty one.
QByteArray UpnpHttpClient::Response::header(const QByteArray &lowerCaseName) const
{
    for (const auto &h : headers)
        if (h.first == lowerCaseName)
            return h.second;
    return QByteArray();
}

// Decodes from the first chunk on each call and fills body only on completion. For
// "4\r\nabcd\r\n0\r\n\r\n" it reads size 4, takes "abcd", skips the line end, then reads size 0
// and finishes with a body of 4 bytes.
UpnpHttpClient::Outcome UpnpHttpClient::decodeChunked(const QByteArray &data, qsizetype pos, bool atEnd,
                                                      qint64 maxBytes, QByteArray *body)
{
    QByteArray out;
    for (;;) {
        const qsizetype lineEnd = data.indexOf("\r\n", pos);
        if (lineEnd < 0) {
            // A size line is short, so more than 1024 bytes without a line end are refused instead
            // of being collected until the deadline.
            if (data.size() - pos > 1024)
                return Outcome::Malformed;
            return atEnd ? Outcome::Malformed : Outcome::TimedOut;
        }
        QByteArray sizeText = data.mid(pos, lineEnd - pos);
        // Anything after a semicolon is a chunk extension and is ignored.
        const qsizetype semicolon = sizeText.indexOf(';');
        if (semicolon >= 0)
            sizeText.truncate(semicolon);
        qint64 size = 0;
        if (!parseHex(sizeText, &size))
            return Outcome::Malformed;
        pos = lineEnd + 2;
        if (size == 0) {
            // Trailers end with an empty line; accept their absence at close.
            const qsizetype end = data.indexOf("\r\n", pos);
            if (end < 0)
                return atEnd ? (out.swap(*body), Outcome::Completed) : Outcome::TimedOut;
            out.swap(*body);
            return Outcome::Completed;
        }
        // Checked against the announced size, before the data is there, so an oversized chunk
        // fails at once.
        if (out.size() + size > maxBytes)
            return Outcome::TooLarge;
        // The 2 extra bytes are the line end that closes the chunk's data.
        if (data.size() - pos < size + 2)
            return atEnd ? Outcome::Malformed : Outcome::TimedOut;
        out.append(data.constData() + pos, size);
        pos += size;
        if (data.mid(pos, 2) != "\r\n")
            return Outcome::Malformed;
        pos += 2;
    }
}

UpnpHttpClient::Outcome UpnpHttpClient::parse(const QByteArray &data, bool atEnd, qint64 maxBytes,
                                              Response *response)
{
    qsizetype headerEnd = data.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (data.size() > MaxHeaderBytes)
            return Outcome::Malformed;
        return atEnd ? Outcome::Malformed : Outcome::TimedOut;
    }
    if (headerEnd > MaxHeaderBytes)
        return Outcome::Malformed;

    // The split leaves a carriage return at the end of lines, which the trimming below removes.
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    if (lines.isEmpty() || lines.size() > MaxHeaderLines)
        return Outcome::Malformed;
    const QByteArray statusLine = lines.first().trimmed();
    if (!statusLine.startsWith("HTTP/1."))
        return Outcome::Malformed;
    const QList<QByteArray> statusParts = statusLine.split(' ');
    if (statusParts.size() < 2)
        return Outcome::Malformed;
    bool ok = false;
    const int status = statusParts.at(1).toInt(&ok);
    if (!ok || status < 100 || status > 999 || statusParts.at(1).size() != 3)
        return Outcome::Malformed;
    response->statusCode = status;
    // Finds the second space. In "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, so the
    // phrase starts at 13; without a second space it stays empty.
    const qsizetype reasonStart = statusLine.indexOf(' ', statusLine.indexOf(' ') + 1);
    response->reasonPhrase = reasonStart > 0 ? statusLine.mid(reasonStart + 1) : QByteArray();
    // The same response is passed in again after each read, so headers from the previous round
    // would pile up without this.
    response->headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return Outcome::Malformed;
        response->headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }

    const qsizetype bodyStart = headerEnd + 4;
    // Tested before Content-Length, because chunked framing takes precedence when an answer
    // carries both.
    if (response->header("transfer-encoding").toLower().contains("chunked"))
        return decodeChunked(data, bodyStart, atEnd, maxBytes, &response->body);

    const QByteArray lengthText = response->header("content-length");
    if (!lengthText.isEmpty()) {
        const qint64 length = lengthText.toLongLong(&ok);
        if (!ok || length < 0)
            return Outcome::Malformed;
        if (length > maxBytes)
            return Outcome::TooLarge;
        if (data.size() - bodyStart < length)
            return atEnd ? Outcome::Malformed : Outcome::TimedOut;
        // Bytes beyond the announced length are ignored.
        response->body = data.mid(bodyStart, length);
        return Outcome::Completed;
    }
    if (status == 204 || status == 304 || (status >= 100 && status < 200)) {
        response->body.clear();
        return Outcome::Completed;
    }
    // No framing: the body runs to the end of the connection.
    if (data.size() - bodyStart > maxBytes)
        return Outcome::TooLarge;
    // Only the close marks the end of such a body, so until then it may still be incomplete.
    if (!atEnd)
        return Outcome::TimedOut;
    response->body = data.mid(bodyStart);
    return Outcome::Completed;
}

UpnpHttpClient::Response UpnpHttpClient::perform(const Request &request)
{
    Response response;
    // One deadline covers connecting, sending and receiving; each wait below gets only what
    // remains of it. The minimum of 1 also turns a zero or negative timeout into a very short one.
    const QDeadlineTimer deadline(qMax(1, request.timeoutMs));
    const QHostAddress host(request.url.host());
    if (!request.url.isValid() || request.url.scheme() != QLatin1String("http") || host.isNull()) {
        response.outcome = Outcome::ConnectFailed;
        response.error = QStringLiteral("unusable URL %1").arg(request.url.toString());
        return response;
    }
    const quint16 port = quint16(request.url.port(80));
    // The exchange waits on the peer: the pool may run other queues meanwhile.
    const DispatchQueue::BlockingScope waiting;

    QByteArray wire = request.method + ' ' + requestTarget(request.url) + " HTTP/1.1\r\n";
    // An IPv6 address needs brackets, or its colons would run into the one before the port.
    const QString hostText = host.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QStringLiteral("[%1]").arg(host.toString())
                                 : host.toString();
    wire += "HOST: " + hostText.toLatin1() + ':' + QByteArray::number(port) + "\r\n";
    for (const auto &h : request.headers)
        wire += h.first + ": " + h.second + "\r\n";
    // A POST without a body still states a length of 0, so the peer does not wait for one.
    if (!request.body.isEmpty() || request.method == "POST")
        wire += "CONTENT-LENGTH: " + QByteArray::number(request.body.size()) + "\r\n";
    wire += "CONNECTION: close\r\n\r\n";
    wire += request.body;

    QTcpSocket socket;
    // Zero means no limit on the socket's own buffer. The size is limited in the read loop
    // instead.
    socket.setReadBufferSize(0);
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
        const bool timedOut = deadline.hasExpired() || socket.error() == QAbstractSocket::SocketTimeoutError;
        response.outcome = timedOut ? Outcome::TimedOut : Outcome::ConnectFailed;
        response.error = timedOut ? QStringLiteral("connection timed out") : socket.errorString();
        socket.abort();
        return response;
    }
    socket.write(wire);
    // One wait may cover only part of the request, so it repeats until the socket has nothing left
    // to send.
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())))) {
            response.outcome = deadline.hasExpired() ? Outcome::TimedOut : Outcome::ConnectFailed;
            response.error = deadline.hasExpired() ? QStringLiteral("request timed out") : socket.errorString();
            socket.abort();
            return response;
        }
    }

    // Headers, framing and chunk overhead may add to the body's own cap.
    const qint64 rawCap = request.maxResponseBytes + MaxHeaderBytes + 64 * 1024;
    QByteArray received;
    for (;;) {
        received += socket.readAll();
        // Bytes that came in after readAll() keep this false, so they are read in the next round
        // before the answer is judged as final.
        const bool atEnd = socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0;
        // With the default limit of 65536 the cap is 65536 + 16384 + 65536 = 147456 bytes.
        if (received.size() > rawCap) {
            response.outcome = Outcome::TooLarge;
            break;
        }
        const Outcome state = parse(received, atEnd, request.maxResponseBytes, &response);
        if (state != Outcome::TimedOut) {
            response.outcome = state;
            break;
        }
        if (atEnd) {
            response.outcome = Outcome::Malformed;
            break;
        }
        // Checked after parsing, so an answer that is already complete counts even when the
        // deadline has just passed.
        if (deadline.hasExpired()) {
            response.outcome = Outcome::TimedOut;
            break;
        }
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (socket.state() == QAbstractSocket::ConnectedState && deadline.hasExpired()) {
                response.outcome = Outcome::TimedOut;
                break;
            }
            // Closed by the peer (or an error): parse what we have once more.
        }
    }
    socket.abort();
    switch (response.outcome) {
    case Outcome::Completed:
        response.error.clear();
        break;
    case Outcome::TimedOut:
        response.error = QStringLiteral("no answer within %1 ms").arg(request.timeoutMs);
        break;
    case Outcome::Malformed:
        response.error = QStringLiteral("malformed HTTP answer");
        break;
    case Outcome::TooLarge:
        response.error = QStringLiteral("HTTP answer larger than %1 bytes").arg(request.maxResponseBytes);
        break;
    case Outcome::ConnectFailed:
        break;
    }
    // Status code and headers may still be filled in after a failure, so callers must look at the
    // outcome first.
    if (response.outcome != Outcome::Completed)
        response.body.clear();
    return response;
}
