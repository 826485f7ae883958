#pragma once

#include "HttpRequest.h"
#include "HttpResponse.h"

#include <QString>
#include <optional>

// Serves the files below one folder for the request paths below a base path:
// no path may leave the folder (".." segments, symbolic links pointing out),
// answers carry a cache age and validators, and single byte ranges are
// honoured when allowed.
class StaticFileHandler
{
public:
    StaticFileHandler(QString basePath, QString folder, std::optional<QString> indexFileName, int cacheAgeSeconds,
                      bool allowRangeRequests);

    const QString &basePath() const { return basePath_; }
    const QString &folder() const { return folder_; }
    // Whether the request path lies below the base path.
    bool takes(const QString &path) const;
    HttpResponse handle(const HttpRequest &request) const;

    // A "Range" header against a file of the given size.
    struct ByteRange {
        enum class Kind { Whole, Part, Unsatisfiable } kind = Kind::Whole;
        quint64 first = 0;
        quint64 last = 0; // inclusive
    };
    // Malformed headers and lists of several ranges give Whole (the whole file is sent).
    static ByteRange parseRange(const QByteArray &header, quint64 size);
    static QByteArray contentTypeForFileName(const QString &fileName);

private:
    QString basePath_;
    QString folder_;
    QString canonicalFolder_;
    std::optional<QString> indexFileName_;
    int cacheAgeSeconds_;
    bool allowRangeRequests_;
};
