/*
 * Exercises posting and the end of observation on local NotificationCenter objects, so no
 * registration carries over between tests. Handlers only bump counters or note what they saw, and
 * the checks read those after the post. Covered are the delivering thread, the ways a registration
 * ends, and a removal made while a post is under way.
 */
#include "DispatchQueue.h"
#include "NotificationCenter.h"

#include <QThread>
#include <gtest/gtest.h>
#include <memory>

TEST(NotificationCenter, DeliversSynchronouslyOnThePostingThreadWithUserInfo)
{
    NotificationCenter center;
    QObject observer;
    QThread *deliveredOn = nullptr;
    QVariantMap received;
    int calls = 0;
    center.addObserver(QStringLiteral("PreferencesChanged"), &observer, [&](const Notification &n) {
        deliveredOn = QThread::currentThread();
        received = n.userInfo;
        ++calls;
    });
    // Adds 100 rather than 1, so a delivery under the wrong name would show up as 101 calls.
    center.addObserver(QStringLiteral("Other"), &observer, [&](const Notification &) { calls += 100; });

    DispatchQueue queue(QStringLiteral("poster"));
    QThread *posterThread = nullptr;
    // The block notes its own thread, and the handler must have run on that same one, whichever
    // thread the queue uses.
    queue.sync([&] {
        posterThread = QThread::currentThread();
        center.post(QStringLiteral("PreferencesChanged"), nullptr, {{QStringLiteral("softReload"), true}});
        EXPECT_EQ(calls, 1); // already delivered when post returns
    });
    EXPECT_EQ(deliveredOn, posterThread);
    EXPECT_EQ(received.value(QStringLiteral("softReload")).toBool(), true);
}

TEST(NotificationCenter, RemovedOrDestroyedObserversAreNotCalled)
{
    NotificationCenter center;
    int a = 0, b = 0, c = 0;
    auto doomed = std::make_unique<QObject>();
    QObject keeper;
    center.addObserver(QStringLiteral("N"), doomed.get(), [&](const Notification &) { ++a; });
    const auto token = center.addObserver(QStringLiteral("N"), nullptr, [&](const Notification &) { ++b; });
    center.addObserver(QStringLiteral("N"), &keeper, [&](const Notification &) { ++c; });
    center.post(QStringLiteral("N"));
    // Two registrations end in different ways, one by the death of its object and one by its
    // token. The second post therefore raises only c, to 2.
    doomed.reset();
    center.removeObserver(token);
    center.post(QStringLiteral("N"));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    center.removeObserver(&keeper);
    center.post(QStringLiteral("N"));
    EXPECT_EQ(c, 2);
    EXPECT_EQ(center.observerCount(QStringLiteral("N")), 0);
}

TEST(NotificationCenter, AnObserverRemovedDuringAPostIsSkipped)
{
    NotificationCenter center;
    QObject first, second;
    int secondCalls = 0;
    // Relies on delivery in the order of registration: the first handler drops the second
    // observer, which was still registered when the post began.
    center.addObserver(QStringLiteral("N"), &first, [&](const Notification &) { center.removeObserver(&second); });
    center.addObserver(QStringLiteral("N"), &second, [&](const Notification &) { ++secondCalls; });
    center.post(QStringLiteral("N"));
    EXPECT_EQ(secondCalls, 0);
}
