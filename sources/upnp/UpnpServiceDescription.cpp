/*
 * Keeps the identity and URLs of one gateway service together with the action object that calls
 * it. Type and identifier are constant and read without a lock, while the mutex guards the URLs,
 * which a newer description may replace. The action object has its own copy of the control URL, so
 * a refresh has to update both places.
 */
#include "UpnpServiceDescription.h"

#include "UpnpSoapAction.h"

UpnpServiceDescription::UpnpServiceDescription(const QString &serviceType, const QString &serviceId,
                                               const QUrl &controlUrl, const QUrl &scpdUrl, const QUrl &eventSubUrl)
    : serviceType_(serviceType), serviceId_(serviceId), controlUrl_(controlUrl), scpdUrl_(scpdUrl),
      eventSubUrl_(eventSubUrl), soapAction_(std::make_shared<UpnpSoapAction>(serviceType, controlUrl))
{
}

QUrl UpnpServiceDescription::controlUrl() const
{
    QMutexLocker locker(&mutex_);
    return controlUrl_;
}

QUrl UpnpServiceDescription::scpdUrl() const
{
    QMutexLocker locker(&mutex_);
    return scpdUrl_;
}

QUrl UpnpServiceDescription::eventSubUrl() const
{
    QMutexLocker locker(&mutex_);
    return eventSubUrl_;
}

void UpnpServiceDescription::refreshUrlsFrom(const UpnpServiceDescription &fresh)
{
    const QUrl control = fresh.controlUrl();
    {
        QMutexLocker locker(&mutex_);
        controlUrl_ = control;
        scpdUrl_ = fresh.scpdUrl();
        eventSubUrl_ = fresh.eventSubUrl();
    }
    soapAction_->setControlUrl(control);
}

bool UpnpServiceDescription::typeSatisfies(const QString &serviceType, const QString &wantedType)
{
    if (serviceType == wantedType)
        return true;
    // Splits off the version after the last colon. Asked for "...:WANIPConnection:2", a service of
    // version 1 has the same prefix but fails 1 >= 2. A version that is not a number fails too,
    // unless both texts are identical.
    const qsizetype a = serviceType.lastIndexOf(QLatin1Char(':'));
    const qsizetype b = wantedType.lastIndexOf(QLatin1Char(':'));
    if (a <= 0 || b <= 0 || serviceType.left(a) != wantedType.left(b))
        return false;
    bool okA = false, okB = false;
    const int have = serviceType.mid(a + 1).toInt(&okA);
    const int want = wantedType.mid(b + 1).toInt(&okB);
    return okA && okB && have >= want;
}
