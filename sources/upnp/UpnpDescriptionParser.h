#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>

class UpnpDeviceDescription;

// Reads a device description document into a tree of device descriptions.
// Hostile documents are refused with an error text: document type
// declarations (so no entity is expanded or fetched), oversized documents,
// too many devices or services, deep nesting and overlong texts. Service URLs
// are made absolute against URLBase or the document's own URL and are kept
// only when they point to the host the document came from.
class UpnpDescriptionParser
{
public:
    static constexpr qsizetype MaxDocumentBytes = 256 * 1024;
    static constexpr int MaxElementDepth = 64;
    static constexpr int MaxDevices = 64;
    static constexpr int MaxServices = 256;
    static constexpr qsizetype MaxTextLength = 2048;

    static std::shared_ptr<UpnpDeviceDescription> parse(const QByteArray &document, const QUrl &descriptionUrl,
                                                        QString *error = nullptr);

    // ref made absolute against base; an empty URL when the result is not an
    // http URL on the description's host.
    static QUrl resolve(const QUrl &base, const QString &ref, const QUrl &descriptionUrl);
    // The same host (and scheme http), ports may differ.
    static bool sameHost(const QUrl &a, const QUrl &b);
};
