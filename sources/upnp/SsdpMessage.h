#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// One SSDP datagram: a search answer ("HTTP/1.1 200 OK"), an announcement
// (NOTIFY) or a search request (M-SEARCH), with its header fields.
class SsdpMessage
{
public:
    enum class Kind { Invalid, SearchResponse, Notify, Search };

    static constexpr qsizetype MaxDatagramBytes = 8192;

    static SsdpMessage parse(const QByteArray &datagram);
    // The M-SEARCH request the control point sends.
    static QByteArray searchRequest(const QString &hostAndPort, int mx, const QString &searchTarget,
                                    const QString &userAgent);

    Kind kind() const { return kind_; }
    bool isValid() const { return kind_ != Kind::Invalid; }
    // Header value by case-insensitive name; empty when missing.
    QString header(const QString &name) const;
    QString location() const { return header(QStringLiteral("location")); }
    QString usn() const { return header(QStringLiteral("usn")); }
    // ST of an answer, NT of an announcement.
    QString target() const;
    bool isByeBye() const;
    // The "uuid:..." part of the USN, or an empty text.
    QString udn() const;

private:
    Kind kind_ = Kind::Invalid;
    QList<QPair<QString, QString>> headers_; // names in lower case
};
