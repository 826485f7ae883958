#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// The body of a SOAP control answer, read defensively: a success answer
// gives the output arguments by name; a fault gives the UPnP error code and
// description. Anything else is unreadable. Document type declarations are
// refused, so no entity is ever expanded or fetched.
class UpnpSoapResponse
{
public:
    enum class Kind { Unreadable, Success, Fault };

    static constexpr qsizetype MaxArguments = 64;
    static constexpr qsizetype MaxValueLength = 4096;

    static UpnpSoapResponse parse(const QByteArray &body, const QString &actionName);

    Kind kind() const { return kind_; }
    const QMap<QString, QString> &arguments() const { return arguments_; }
    int upnpErrorCode() const { return upnpErrorCode_; }
    QString faultText() const { return faultText_; }
    QString error() const { return error_; }

private:
    Kind kind_ = Kind::Unreadable;
    QMap<QString, QString> arguments_;
    int upnpErrorCode_ = 0;
    QString faultText_;
    QString error_;
};
