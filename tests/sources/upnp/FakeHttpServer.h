#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

// A tiny HTTP peer on 127.0.0.1 for tests, on its own thread: reads each
// request and answers with what the handler returns. A handler answering
// nullopt keeps the connection open without a word (a frozen device).
class FakeHttpServer
{
public:
    using Handler = std::function<std::optional<QByteArray>(const QByteArray &request)>;

    explicit FakeHttpServer(Handler handler);
    ~FakeHttpServer();

    quint16 port() const { return port_; }
    QByteArray baseUrl() const;
    QList<QByteArray> requests() const;

    // A complete answer with the given status, content type and body.
    static QByteArray answer(int status, const QByteArray &body, const QByteArray &contentType = "text/xml");

private:
    void run();

    Handler handler_;
    int listenFd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    mutable QMutex mutex_;
    QList<QByteArray> requests_;
    std::thread thread_;
};
