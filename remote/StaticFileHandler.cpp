/*
 * Maps a request path to a regular file below one folder and answers with the whole file, one byte
 * range, 304 or an error. handle() first checks the path as text, then resolves links and compares
 * the real location with the folder, and only then opens the file. Size, validators and sent bytes
 * all come from that one descriptor. The members are set in the constructor and only read
 * afterwards.
 */
#include "StaticFileHandler.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <QTimeZone>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The time is moved to UTC first because 'GMT' is literal text in the format; the C locale keeps
// day and month names English whatever the system language.
QByteArray httpDate(const QDateTime &time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

std::optional<QDateTime> parseHttpDate(const QByteArray &text)
{
    QDateTime time = QLocale::c().toDateTime(QString::fromLatin1(text).trimmed(),
                                             QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    if (!time.isValid())
        return std::nullopt;
    // The quoted 'GMT' sets no zone, so the parsed time counts as local; this relabels the same
    // clock time as UTC without shifting it.
    time.setTimeZone(QTimeZone::utc());
    return time;
}

bool parseNumber(const QByteArray &text, quint64 *value)
{
    // Nineteen digits always fit in 64 bits (the limit is 18446744073709551615), so the conversion
    // below cannot overflow.
    if (text.isEmpty() || text.size() > 19)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    bool ok = false;
    *value = text.toULongLong(&ok);
    return ok;
}
} // namespace

StaticFileHandler::StaticFileHandler(QString basePath, QString folder, std::optional<QString> indexFileName,
                                     int cacheAgeSeconds, bool allowRangeRequests)
    : basePath_(std::move(basePath)), folder_(std::move(folder)), indexFileName_(std::move(indexFileName)),
      cacheAgeSeconds_(cacheAgeSeconds), allowRangeRequests_(allowRangeRequests)
{
    // With the slash, a base path "/web" becomes "/web/" and does not take "/website".
    if (!basePath_.endsWith(QLatin1Char('/')))
        basePath_ += QLatin1Char('/');
    // Resolved once; the result is empty when the folder does not exist, and handle() then answers
    // 404 for as long as this handler lives.
    canonicalFolder_ = QFileInfo(folder_).canonicalFilePath();
}

bool StaticFileHandler::takes(const QString &path) const { return path.startsWith(basePath_); }

// Splits the value at the first dash: no first number means a suffix length, no last number means
// up to the end. For a file of 1000 bytes, "bytes=200-299" gives 200 to 299 and "bytes=200-" gives
// 200 to 999.
StaticFileHandler::ByteRange StaticFileHandler::parseRange(const QByteArray &header, quint64 size)
{
    ByteRange whole;
    const QByteArray value = header.trimmed();
    if (!value.startsWith("bytes="))
        return whole;
    const QByteArray ranges = value.mid(6).trimmed();
    if (ranges.contains(','))
        return whole;
    const int dash = ranges.indexOf('-');
    if (dash < 0)
        return whole;
    const QByteArray firstText = ranges.left(dash).trimmed();
    const QByteArray lastText = ranges.mid(dash + 1).trimmed();
    ByteRange range;
    range.kind = ByteRange::Kind::Part;
    if (firstText.isEmpty()) {
        quint64 suffix = 0;
        if (!parseNumber(lastText, &suffix))
            return whole;
        if (suffix == 0 || size == 0)
            return ByteRange{ByteRange::Kind::Unsatisfiable};
        // Of 1000 bytes, "bytes=-200" gives 800 to 999; "bytes=-5000" is longer than the file and
        // gives 0 to 999.
        range.first = suffix >= size ? 0 : size - suffix;
        range.last = size - 1;
        return range;
    }
    quint64 first = 0;
    if (!parseNumber(firstText, &first))
        return whole;
    // Guards the unsigned subtraction, which would wrap to a huge number for an empty file.
    quint64 last = size == 0 ? 0 : size - 1;
    if (!lastText.isEmpty()) {
        if (!parseNumber(lastText, &last))
            return whole;
        if (last < first)
            return whole; // not a valid range: ignored
    }
    // An empty file always ends here, so size - 1 below cannot wrap.
    if (first >= size)
        return ByteRange{ByteRange::Kind::Unsatisfiable};
    range.first = first;
    range.last = std::min(last, size - 1);
    return range;
}

QByteArray StaticFileHandler::contentTypeForFileName(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    static const QHash<QString, QByteArray> types{
        {QStringLiteral("html"), "text/html; charset=utf-8"},
        {QStringLiteral("htm"), "text/html; charset=utf-8"},
        {QStringLiteral("css"), "text/css; charset=utf-8"},
        {QStringLiteral("js"), "text/javascript; charset=utf-8"},
        {QStringLiteral("mjs"), "text/javascript; charset=utf-8"},
        {QStringLiteral("json"), "application/json"},
        {QStringLiteral("map"), "application/json"},
        {QStringLiteral("txt"), "text/plain; charset=utf-8"},
        {QStringLiteral("svg"), "image/svg+xml"},
        {QStringLiteral("png"), "image/png"},
        {QStringLiteral("jpg"), "image/jpeg"},
        {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("ico"), "image/x-icon"},
        {QStringLiteral("webp"), "image/webp"},
        {QStringLiteral("woff"), "font/woff"},
        {QStringLiteral("woff2"), "font/woff2"},
        {QStringLiteral("webmanifest"), "application/manifest+json"},
    };
    return types.value(suffix, "application/octet-stream");
}

HttpResponse StaticFileHandler::handle(const HttpRequest &request) const
{
    const QString &path = request.path();
    if (!takes(path))
        return HttpResponse::text(404, QStringLiteral("404 Not Found"));
    if (canonicalFolder_.isEmpty())
        return HttpResponse::text(404, QStringLiteral("404 Not Found"));

    // Walk the segments below the base path; none may step out of the folder.
    const QStringList segments = path.mid(basePath_.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &segment : segments) {
        // Empty segments are already dropped by the split. A null character would cut the name
        // short in the C call that opens the file.
        if (segment == QLatin1String("..") || segment == QLatin1String(".") || segment.contains(QChar(0)))
            return HttpResponse::text(400, QStringLiteral("400 Bad Request"));
    }
    QString relative = segments.join(QLatin1Char('/'));
    const bool folderPath = relative.isEmpty() || path.endsWith(QLatin1Char('/'));
    QString candidate = canonicalFolder_ + QLatin1Char('/') + relative;
    if (folderPath || QFileInfo(candidate).isDir()) {
        if (!indexFileName_)
            return HttpResponse::text(404, QStringLiteral("404 Not Found"));
        candidate += QLatin1Char('/') + *indexFileName_;
    }

    // Symbolic links are followed only while they stay inside the folder.
    const QString canonical = QFileInfo(candidate).canonicalFilePath();
    if (canonical.isEmpty())
        return HttpResponse::text(404, QStringLiteral("404 Not Found"));
    // The slash keeps a sibling such as "/srv/web-old" from passing as part of "/srv/web".
    if (!canonical.startsWith(canonicalFolder_ + QLatin1Char('/')))
        return HttpResponse::text(403, QStringLiteral("403 Forbidden"));

    // O_NOFOLLOW makes the open fail if the last component has become a link since the path was
    // resolved.
    const int fd = ::open(QFile::encodeName(canonical).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return HttpResponse::text(errno == ENOENT ? 404 : 403, errno == ENOENT ? QStringLiteral("404 Not Found")
                                                                              : QStringLiteral("403 Forbidden"));
    struct stat info {};
    // The descriptor is examined, not the path, so a file replaced meanwhile cannot mix its size
    // with another's bytes.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return HttpResponse::text(404, QStringLiteral("404 Not Found"));
    }
    const quint64 size = quint64(info.st_size);
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec, QTimeZone::utc());
    // Size, seconds and nanoseconds in hex: 1000 bytes changed at second 4096 and 10 nanoseconds
    // give "3e8-1000-a".
    const QByteArray etag = "\"" + QByteArray::number(size, 16) + '-' + QByteArray::number(qint64(info.st_mtim.tv_sec), 16) +
                            '-' + QByteArray::number(qint64(info.st_mtim.tv_nsec), 16) + "\"";
    const QByteArray lastModified = httpDate(modified);
    const QByteArray contentType = contentTypeForFileName(canonical);

    auto addValidators = [&](HttpResponse &response) {
        response.addHeader("Cache-Control", "max-age=" + QByteArray::number(cacheAgeSeconds_));
        response.addHeader("Last-Modified", lastModified);
        response.addHeader("ETag", etag);
        if (allowRangeRequests_)
            response.addHeader("Accept-Ranges", "bytes");
        response.addHeader("X-Content-Type-Options", "nosniff");
    };

    // Conditional requests: an unchanged file is answered with 304.
    bool notModified = false;
    // If-None-Match decides alone; the date is read only when that header is absent.
    if (request.hasHeader("if-none-match")) {
        notModified = HttpRequest::entityTagListMatches(request.header("if-none-match"), etag);
    } else if (request.hasHeader("if-modified-since")) {
        const auto since = parseHttpDate(request.header("if-modified-since"));
        // Both times have whole seconds, so an unchanged file compares equal; a date that does not
        // parse leads to the full answer.
        notModified = since && modified <= *since;
    }
    // No body follows, so the descriptor is closed here; the 206 and 200 answers hand theirs to
    // HttpResponse::file() instead.
    if (notModified) {
        ::close(fd);
        HttpResponse response(304, QByteArray(), QByteArray());
        addValidators(response);
        return response;
    }

    ByteRange range;
    if (allowRangeRequests_ && request.hasHeader("range")) {
        bool rangeApplies = true;
        if (request.hasHeader("if-range")) {
            const QByteArray ifRange = request.header("if-range").trimmed();
            // The tag must match as a whole, so a weak "W/" tag never does; a date must equal the
            // Last-Modified text exactly. Otherwise the range stays Whole and the full file is
            // sent.
            if (ifRange.startsWith('"') || ifRange.startsWith("W/"))
                rangeApplies = ifRange == etag;
            else
                rangeApplies = ifRange == lastModified;
        }
        if (rangeApplies)
            range = parseRange(request.header("range"), size);
    }
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        ::close(fd);
        HttpResponse response = HttpResponse::text(416, QStringLiteral("416 Range Not Satisfiable"));
        response.addHeader("Content-Range", "bytes */" + QByteArray::number(size));
        return response;
    }
    if (range.kind == ByteRange::Kind::Part) {
        // The last position is inclusive, hence the + 1: 200 to 299 is 100 bytes.
        HttpResponse response = HttpResponse::file(206, fd, range.first, range.last - range.first + 1, contentType);
        response.addHeader("Content-Range", "bytes " + QByteArray::number(range.first) + '-' +
                                                QByteArray::number(range.last) + '/' + QByteArray::number(size));
        addValidators(response);
        return response;
    }
    HttpResponse response = HttpResponse::file(200, fd, 0, size, contentType);
    addValidators(response);
    return response;
}
