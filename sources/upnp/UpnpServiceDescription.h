#pragma once

#include <QMutex>
#include <QString>
#include <QUrl>
#include <memory>

class UpnpSoapAction;

// One service of a device description: its type, identifier and URLs (made
// absolute against the description's base), and its SOAP action object.
class UpnpServiceDescription
{
public:
    UpnpServiceDescription(const QString &serviceType, const QString &serviceId, const QUrl &controlUrl,
                           const QUrl &scpdUrl, const QUrl &eventSubUrl);

    QString serviceType() const { return serviceType_; }
    QString serviceId() const { return serviceId_; }
    QUrl controlUrl() const;
    QUrl scpdUrl() const;
    QUrl eventSubUrl() const;
    // The action object; the same object for the whole life of the service.
    std::shared_ptr<UpnpSoapAction> soapAction() const { return soapAction_; }

    // Takes over the URLs of a fresh description of the same service.
    void refreshUrlsFrom(const UpnpServiceDescription &fresh);

    // True when serviceType is the wanted type or a later version of it
    // ("...:WANIPConnection:2" serves a request for "...:WANIPConnection:1").
    static bool typeSatisfies(const QString &serviceType, const QString &wantedType);

private:
    const QString serviceType_;
    const QString serviceId_;
    mutable QMutex mutex_;
    QUrl controlUrl_;
    QUrl scpdUrl_;
    QUrl eventSubUrl_;
    std::shared_ptr<UpnpSoapAction> soapAction_;
};
