#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <mutex>
#include <vector>

struct Notification {
    QString name;
    QPointer<QObject> object; // the sender, when one was given
    QVariantMap userInfo;
};

// Named notifications between subsystems. post() delivers synchronously, on
// the posting thread, to every observer registered for that name at the time
// of the post. An observer tied to a QObject is removed when that object is
// destroyed and is never called afterwards.
class NotificationCenter
{
public:
    using Token = quint64;
    using Handler = std::function<void(const Notification &)>;

    static NotificationCenter &defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // observer may be null: the registration then lives until removed by token.
    Token addObserver(const QString &name, QObject *observer, Handler handler);
    void removeObserver(Token token);
    void removeObserver(QObject *observer);
    void removeObserver(QObject *observer, const QString &name);

    void post(const QString &name, QObject *sender = nullptr, const QVariantMap &userInfo = {});

    int observerCount(const QString &name) const;

private:
    struct Entry {
        Token token;
        QString name;
        bool tiedToObject;
        QPointer<QObject> observer;
        std::shared_ptr<Handler> handler;
    };
    mutable std::mutex mutex;
    std::vector<Entry> entries;
    Token nextToken = 1;
};
