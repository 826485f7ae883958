/*
 * Sends a service action to the gateway as an HTTP POST and turns whatever happens into a result
 * code and a readable report. The named getters all end up in call(), and each way out of call()
 * passes through finish(), which records the outcome. Two mutexes divide the work: callMutex_ is
 * held for a whole exchange so that requests do not overlap, while stateMutex_ is held only
 * briefly around the URL and the report, so reading those does not wait for the network.
 */
#include "UpnpSoapAction.h"

#include "DispatchQueue.h"
#include "UpnpConstants.h"
#include "UpnpControlPoint.h"
#include "UpnpHttpClient.h"
#include "UpnpSoapResponse.h"

#include <QDeadlineTimer>

UpnpSoapAction::UpnpSoapAction(const QString &serviceType, const QUrl &controlUrl)
    : serviceType_(serviceType), controlUrl_(controlUrl), timeoutMs_(UpnpConstants::SoapTimeoutMs)
{
}

QUrl UpnpSoapAction::controlUrl() const
{
    QMutexLocker locker(&stateMutex_);
    return controlUrl_;
}

void UpnpSoapAction::setControlUrl(const QUrl &url)
{
    QMutexLocker locker(&stateMutex_);
    controlUrl_ = url;
}

std::optional<QString> UpnpSoapAction::errorReport() const
{
    QMutexLocker locker(&stateMutex_);
    return errorReport_;
}

int UpnpSoapAction::finish(int result, const std::optional<QString> &report)
{
    QMutexLocker locker(&stateMutex_);
    // A zero result drops the old report, whatever is passed in. The result is handed back so that
    // call() can record and return in one statement.
    errorReport_ = result == 0 ? std::nullopt : report;
    lastResult_.store(result);
    return result;
}

QByteArray UpnpSoapAction::requestBody(const QString &serviceType, const QString &actionName,
                                       const QList<QPair<QString, QString>> &inputs)
{
    QByteArray body = "<?xml version=\"1.0\"?>\r\n"
                      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>";
    // The service type and the input values are escaped, so a value a&b travels as a&amp;b. Action
    // and argument names are written as they are and must therefore be valid XML names. Inputs
    // keep the order of the caller's list.
    body += "<u:" + actionName.toUtf8() + " xmlns:u=\"" + serviceType.toHtmlEscaped().toUtf8() + "\">";
    for (const auto &input : inputs)
        body += '<' + input.first.toUtf8() + '>' + input.second.toHtmlEscaped().toUtf8() + "</"
                + input.first.toUtf8() + '>';
    body += "</u:" + actionName.toUtf8() + "></s:Body></s:Envelope>\r\n";
    return body;
}

int UpnpSoapAction::call(const QString &actionName, const QList<QPair<QString, QString>> &inputs,
                         const QStringList &outputNames, QMap<QString, QString> *outputs)
{
    // A time-out of zero or less is raised to 1 ms.
    const int timeout = qMax(1, timeoutMs_.load());
    const QDeadlineTimer deadline(timeout);
    // Waiting for a running call counts against this call's own time-out,
    // and is a wait on the gateway like the call itself.
    bool locked = false;
    {
        const DispatchQueue::BlockingScope waiting;
        // A negative time would make tryLock() wait for ever, hence the floor of 0, which means a
        // single attempt.
        locked = callMutex_.tryLock(int(qMax<qint64>(0, deadline.remainingTime())));
    }
    // This return happens without callMutex_, so it can record its result while the other call is
    // still running; finish() needs only stateMutex_.
    if (!locked)
        return finish(NoAnswer, QStringLiteral("%1: no answer within %2 ms (another call is still running)")
                                    .arg(actionName).arg(timeout));
    // Releases the mutex on every return below. finish() has run by then, so the outcome is
    // recorded before a waiting call can start.
    struct Unlock {
        QMutex *m;
        ~Unlock() { m->unlock(); }
    } unlock{&callMutex_};

    // Read after the wait, so an address changed in the meantime is used. A change made from here
    // on affects only later calls.
    const QUrl url = controlUrl();
    if (!url.isValid() || url.isEmpty())
        return finish(NotConnected, QStringLiteral("%1: the service has no usable control URL").arg(actionName));

    UpnpHttpClient::Request request;
    request.method = "POST";
    request.url = url;
    // With a time-out of 1000 ms and 400 ms spent waiting for the mutex, the request gets 600 ms.
    // At least 1 ms is passed on even if the deadline has just expired.
    request.timeoutMs = int(qMax<qint64>(1, deadline.remainingTime()));
    request.maxResponseBytes = UpnpConstants::MaxSoapResponseBytes;
    // SOAPACTION is the service type, a hash sign and the action name inside double quotes, for
    // example "urn:schemas-upnp-org:service:WANIPConnection:1#GetExternalIPAddress". The quotes
    // are part of the header value.
    request.headers = {
        {"CONTENT-TYPE", "text/xml; charset=\"utf-8\""},
        {"SOAPACTION", '"' + serviceType_.toUtf8() + '#' + actionName.toUtf8() + '"'},
        {"USER-AGENT", UpnpControlPoint::userAgent().toUtf8()},
    };
    request.body = requestBody(serviceType_, actionName, inputs);
    const UpnpHttpClient::Response response = UpnpHttpClient::perform(request);

    switch (response.outcome) {
    case UpnpHttpClient::Outcome::Completed:
        break;
    case UpnpHttpClient::Outcome::TimedOut:
        return finish(NoAnswer, QStringLiteral("%1: no answer within %2 ms").arg(actionName).arg(timeout));
    case UpnpHttpClient::Outcome::ConnectFailed:
        return finish(NotConnected, QStringLiteral("%1: %2").arg(actionName, response.error));
    case UpnpHttpClient::Outcome::TooLarge:
        return finish(AnswerTooLarge, QStringLiteral("%1: %2").arg(actionName, response.error));
    case UpnpHttpClient::Outcome::Malformed:
        return finish(UnreadableAnswer, QStringLiteral("%1: %2").arg(actionName, response.error));
    }

    // Parsed before the status is checked, because UPnP devices send their fault details in the
    // body of an HTTP 500 answer and the report should include them.
    const UpnpSoapResponse answer = UpnpSoapResponse::parse(response.body, actionName);
    if (response.statusCode != 200) {
        QString report = QStringLiteral("%1: HTTP %2").arg(actionName).arg(response.statusCode);
        if (answer.kind() == UpnpSoapResponse::Kind::Fault)
            report += QStringLiteral(", UPnP error %1 %2").arg(answer.upnpErrorCode()).arg(answer.faultText());
        // HTTP 500 becomes -500, which cannot collide with the positive failure codes. A status of
        // 0 must not be negated, as the result would be 0 and read as success.
        return finish(response.statusCode > 0 ? -response.statusCode : UnreadableAnswer, report);
    }
    if (answer.kind() != UpnpSoapResponse::Kind::Success)
        return finish(UnreadableAnswer, QStringLiteral("%1: unreadable answer (%2)")
                                            .arg(actionName, answer.kind() == UpnpSoapResponse::Kind::Fault
                                                                 ? QStringLiteral("fault with success status")
                                                                 : answer.error()));
    // Missing names are collected instead of stopping at the first, so the report lists them all
    // and the arguments that did arrive are still handed over. Presence is checked even when
    // outputs is null.
    QStringList missing;
    for (const QString &name : outputNames) {
        const auto it = answer.arguments().constFind(name);
        if (it == answer.arguments().constEnd()) {
            missing.append(name);
            continue;
        }
        if (outputs)
            outputs->insert(name, it.value());
    }
    if (!missing.isEmpty())
        return finish(UnreadableAnswer,
                      QStringLiteral("%1: answer lacks %2").arg(actionName, missing.join(QStringLiteral(", "))));
    return finish(0, std::nullopt);
}

int UpnpSoapAction::singleOutput(const QString &action, const QString &argument, QString &value)
{
    QMap<QString, QString> outputs;
    const int result = call(action, {}, {argument}, &outputs);
    // Without the argument in the answer, value keeps its earlier text, so the caller has to look
    // at the result before using it.
    if (outputs.contains(argument))
        value = outputs.value(argument);
    return result;
}

int UpnpSoapAction::getTotalBytesReceived(QString &value)
{
    return singleOutput(QStringLiteral("GetTotalBytesReceived"), QStringLiteral("NewTotalBytesReceived"), value);
}

int UpnpSoapAction::getTotalBytesSent(QString &value)
{
    return singleOutput(QStringLiteral("GetTotalBytesSent"), QStringLiteral("NewTotalBytesSent"), value);
}

int UpnpSoapAction::getTotalPacketsReceived(QString &value)
{
    return singleOutput(QStringLiteral("GetTotalPacketsReceived"), QStringLiteral("NewTotalPacketsReceived"), value);
}

int UpnpSoapAction::getTotalPacketsSent(QString &value)
{
    return singleOutput(QStringLiteral("GetTotalPacketsSent"), QStringLiteral("NewTotalPacketsSent"), value);
}

int UpnpSoapAction::getExternalIpAddress(QString &value)
{
    return singleOutput(QStringLiteral("GetExternalIPAddress"), QStringLiteral("NewExternalIPAddress"), value);
}

int UpnpSoapAction::getCommonLinkProperties(QString &accessType, QString &upstream, QString &downstream,
                                            QString &linkStatus)
{
    // The same names serve for the request and for picking out the answers. If only the access
    // type arrives, it is written, the other three texts stay unchanged and the result is
    // UnreadableAnswer.
    const QString a = QStringLiteral("NewWANAccessType"), u = QStringLiteral("NewLayer1UpstreamMaxBitRate"),
                  d = QStringLiteral("NewLayer1DownstreamMaxBitRate"), l = QStringLiteral("NewPhysicalLinkStatus");
    QMap<QString, QString> outputs;
    const int result = call(QStringLiteral("GetCommonLinkProperties"), {}, {a, u, d, l}, &outputs);
    if (outputs.contains(a)) accessType = outputs.value(a);
    if (outputs.contains(u)) upstream = outputs.value(u);
    if (outputs.contains(d)) downstream = outputs.value(d);
    if (outputs.contains(l)) linkStatus = outputs.value(l);
    return result;
}

int UpnpSoapAction::getStatusInfo(QString &connectionStatus, QString &lastConnectionError, QString &uptime)
{
    const QString s = QStringLiteral("NewConnectionStatus"), e = QStringLiteral("NewLastConnectionError"),
                  u = QStringLiteral("NewUptime");
    // A local map keeps partial answers apart from the caller's texts. Each text is overwritten
    // only if its argument arrived, and the uptime is passed on as text without conversion.
    QMap<QString, QString> outputs;
    const int result = call(QStringLiteral("GetStatusInfo"), {}, {s, e, u}, &outputs);
    if (outputs.contains(s)) connectionStatus = outputs.value(s);
    if (outputs.contains(e)) lastConnectionError = outputs.value(e);
    if (outputs.contains(u)) uptime = outputs.value(u);
    return result;
}
