/*
 * Plays a UPnP gateway over local HTTP, so that a client can be tested against known answers.
 * Requests arrive in handle() on the HTTP server's thread; it serves the description for its path
 * and takes everything else as a SOAP call, answered by the action named in the request. Tests
 * switch the mode, counters and failing action from their own thread meanwhile, so these are
 * atomics or guarded by the mutex.
 */
#pragma once

#include "FakeHttpServer.h"
#include "UpnpTestDocuments.h"

#include <QMutex>
#include <QUrl>
#include <atomic>
#include <memory>

// An in-process gateway on 127.0.0.1 for tests: serves a description and
// answers the counter and status actions; its behaviour can be switched to
// silence, error statuses or garbage.
class FakeGateway
{
public:
    // Affects SOAP calls only: the description is served in each mode, so a client can discover
    // the gateway and then see it fail.
    enum class Mode { Normal, Silent, ErrorStatus, Garbage };

    // The server's thread may call handle() as soon as server_ is constructed. It is the last
    // member, so the state handle() reads is initialised by then.
    explicit FakeGateway(bool version2 = false)
        : version2_(version2), server_([this](const QByteArray &request) { return handle(request); })
    {
    }

    QString location() const { return QString::fromLatin1(server_.baseUrl() + "/rootDesc.xml"); }
    QUrl locationUrl() const { return QUrl(location()); }
    QByteArray description() const
    {
        return version2_ ? UpnpTestDocuments::gatewayVersion2() : UpnpTestDocuments::gatewayVersion1();
    }
    void setMode(Mode mode) { mode_.store(mode); }
    void setCounters(qint64 inBytes, qint64 outBytes)
    {
        inBytes_.store(inBytes);
        outBytes_.store(outBytes);
    }
    // Makes one action answer with a 501 fault while the others go on working. The name is the
    // bare action, such as GetTotalBytesSent, and replaces the previous one.
    void setFailingAction(const QByteArray &action)
    {
        QMutexLocker l(&mutex_);
        failingAction_ = action;
    }
    // Counts requests other than those for the description, including the ones that Silent leaves
    // unanswered, as the count rises before the mode is examined.
    int soapRequests() const { return soapRequests_.load(); }
    const FakeHttpServer &server() const { return server_; }

private:
    std::optional<QByteArray> handle(const QByteArray &request)
    {
        if (request.startsWith("GET /rootDesc.xml"))
            return FakeHttpServer::answer(200, description());
        ++soapRequests_;
        const Mode mode = mode_.load();
        if (mode == Mode::Silent)
            return std::nullopt;
        // The length matches the seven bytes sent, so the HTTP exchange completes and the trouble
        // shows only when the body is parsed as XML.
        if (mode == Mode::Garbage)
            return QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n<<<<<<<");
        // The action stands between '#' and the closing quote of the SOAPAction header. With '#'
        // at 100 and the quote at 118, this takes 118 - 100 - 1 = 17 characters from 101:
        // GetTotalBytesSent.
        const qsizetype hash = request.indexOf('#');
        const QByteArray action = request.mid(hash + 1, request.indexOf('"', hash) - hash - 1);
        {
            QMutexLocker l(&mutex_);
            if (mode == Mode::ErrorStatus || action == failingAction_)
                return FakeHttpServer::answer(500, UpnpTestDocuments::soapFault(501, "Action Failed"));
        }
        // Only the connection service changes its URN with the gateway version; the counters and
        // link properties stay with the common interface service at version 1.
        const QByteArray common = "urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1";
        const QByteArray ip = version2_ ? "urn:schemas-upnp-org:service:WANIPConnection:2"
                                        : "urn:schemas-upnp-org:service:WANIPConnection:1";
        QByteArray body;
        if (action == "GetTotalBytesReceived")
            body = UpnpTestDocuments::soapSuccess(action, common, "<NewTotalBytesReceived>" + QByteArray::number(inBytes_.load()) + "</NewTotalBytesReceived>");
        else if (action == "GetTotalBytesSent")
            body = UpnpTestDocuments::soapSuccess(action, common, "<NewTotalBytesSent>" + QByteArray::number(outBytes_.load()) + "</NewTotalBytesSent>");
        else if (action == "GetTotalPacketsReceived")
            body = UpnpTestDocuments::soapSuccess(action, common, "<NewTotalPacketsReceived>11</NewTotalPacketsReceived>");
        else if (action == "GetTotalPacketsSent")
            body = UpnpTestDocuments::soapSuccess(action, common, "<NewTotalPacketsSent>22</NewTotalPacketsSent>");
        else if (action == "GetCommonLinkProperties")
            body = UpnpTestDocuments::soapSuccess(action, common,
                "<NewWANAccessType>Cable</NewWANAccessType><NewLayer1UpstreamMaxBitRate>10000000</NewLayer1UpstreamMaxBitRate>"
                "<NewLayer1DownstreamMaxBitRate>50000000</NewLayer1DownstreamMaxBitRate><NewPhysicalLinkStatus>Up</NewPhysicalLinkStatus>");
        else if (action == "GetExternalIPAddress")
            body = UpnpTestDocuments::soapSuccess(action, ip, "<NewExternalIPAddress>203.0.113.7</NewExternalIPAddress>");
        else if (action == "GetStatusInfo")
            body = UpnpTestDocuments::soapSuccess(action, ip,
                "<NewConnectionStatus>Connected</NewConnectionStatus><NewLastConnectionError>ERROR_NONE</NewLastConnectionError><NewUptime>42</NewUptime>");
        else
            return FakeHttpServer::answer(500, UpnpTestDocuments::soapFault(401, "Invalid Action"));
        return FakeHttpServer::answer(200, body);
    }

    const bool version2_;
    std::atomic<Mode> mode_{Mode::Normal};
    std::atomic<qint64> inBytes_{1000};
    std::atomic<qint64> outBytes_{2000};
    std::atomic<int> soapRequests_{0};
    QMutex mutex_;
    QByteArray failingAction_;
    FakeHttpServer server_; // last: its thread stops before the state above goes
};
