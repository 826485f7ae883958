/*
 * Keeps a list of named registrations and calls the matching ones, in order of registration, on
 * the thread that posts. One mutex guards the list, but handlers run with it released, so a
 * handler may itself add, remove or post. For this, a post first copies the matching entries and
 * then checks each one again just before its call. Registrations tied to a dead object stay in the
 * list until the next post of whatever name clears them out.
 */
#include "NotificationCenter.h"

#include <algorithm>

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString &name, QObject *observer, Handler handler)
{
    std::lock_guard<std::mutex> guard(mutex);
    const Token token = nextToken++;
    // Whether an object was given is stored apart from the pointer, because the QPointer turns
    // null when the object dies; without the flag a dead registration would look like one made
    // without an object.
    entries.push_back(Entry{token, name, observer != nullptr, QPointer<QObject>(observer),
                            std::make_shared<Handler>(std::move(handler))});
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard<std::mutex> guard(mutex);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [token](const Entry &e) { return e.token == token; }),
                  entries.end());
}

void NotificationCenter::removeObserver(QObject *observer)
{
    if (!observer)
        return;
    std::lock_guard<std::mutex> guard(mutex);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [observer](const Entry &e) { return e.tiedToObject && e.observer == observer; }),
                  entries.end());
}

void NotificationCenter::removeObserver(QObject *observer, const QString &name)
{
    if (!observer)
        return;
    std::lock_guard<std::mutex> guard(mutex);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const Entry &e) {
                                     return e.tiedToObject && e.observer == observer && e.name == name;
                                 }),
                  entries.end());
}

void NotificationCenter::post(const QString &name, QObject *sender, const QVariantMap &userInfo)
{
    struct Delivery {
        Token token;
        bool tiedToObject;
        QPointer<QObject> observer;
        // Shared with the entry, so the function outlives its own registration when a handler
        // removes itself while running.
        std::shared_ptr<Handler> handler;
    };
    std::vector<Delivery> deliveries;
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Registrations whose object is gone are dropped here.
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const Entry &e) { return e.tiedToObject && e.observer.isNull(); }),
                      entries.end());
        // The copy fixes who gets this post: an observer added by one of its handlers waits for
        // the next one.
        for (const Entry &e : entries)
            if (e.name == name)
                deliveries.push_back(Delivery{e.token, e.tiedToObject, e.observer, e.handler});
    }
    const Notification notification{name, QPointer<QObject>(sender), userInfo};
    for (const Delivery &delivery : deliveries) {
        // An earlier handler may have destroyed this object since the copy was made.
        if (delivery.tiedToObject && delivery.observer.isNull())
            continue;
        {
            // An observer removed by an earlier handler of this post is skipped.
            std::lock_guard<std::mutex> guard(mutex);
            const bool stillRegistered = std::any_of(entries.begin(), entries.end(),
                                                     [&](const Entry &e) { return e.token == delivery.token; });
            if (!stillRegistered)
                continue;
        }
        (*delivery.handler)(notification);
    }
}

int NotificationCenter::observerCount(const QString &name) const
{
    std::lock_guard<std::mutex> guard(mutex);
    return int(std::count_if(entries.begin(), entries.end(), [&](const Entry &e) {
        // Dead registrations that no post has cleared yet are left out of the count.
        return e.name == name && (!e.tiedToObject || !e.observer.isNull());
    }));
}
