/*
 * Runs the sleep and appearance monitors against D-Bus services that the tests provide themselves.
 * For sleep, a fake logind on a private bus sends the signals and sees the lock being taken and
 * released, and further runs leave out logind or the bus. For appearance, a fake portal on the
 * session bus answers the first read and then sends change signals. Messages arrive through the
 * event loop, so the tests wait for conditions, and the monitors live in inner blocks so that they
 * are gone before the bus setup is undone.
 */
#include "AppearanceMonitor.h"
#include "FakeLogind.h"
#include "LogCapture.h"
#include "PrivateBus.h"
#include "SleepWakeMonitor.h"
#include "SystemAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <gtest/gtest.h>

// Sleep and wake through a logind of the test's own on a private bus.
TEST(SystemEventsTest, SleepAndWakeFollowLogindAndTheSleepLockIsHeldOnlyWhileAwake)
{
    // Declared before the fake logind and so destroyed after it, as the fake is started on this
    // bus.
    PrivateBus bus;
    QString error;
    std::unique_ptr<FakeLogind> fake = FakeLogind::startAsSystemLogind(bus, &error);
    ASSERT_TRUE(fake) << error.toStdString();
    FakeLogind &logind = *fake;

    {
        SleepWakeMonitor monitor;
        QList<QVariantList> sleeps;
    QObject::connect(&monitor, &SleepWakeMonitor::willSleep, [&sleeps](auto... args) { sleeps.append(QVariantList{QVariant(args)...}); });
        QList<QVariantList> wakes;
    QObject::connect(&monitor, &SleepWakeMonitor::didWake, [&wakes](auto... args) { wakes.append(QVariantList{QVariant(args)...}); });
        ASSERT_TRUE(monitor.start());
        // The lock is waited for rather than expected as soon as start() returns.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return monitor.holdsInhibitor(); }, 3000));
        EXPECT_EQ(logind.lastMode(), QStringLiteral("delay"));
        EXPECT_TRUE(logind.lastLockHeld());

        logind.prepareForSleep(true);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return sleeps.count() == 1; }, 3000));
        // The handlers ran; the machine may sleep now.
        EXPECT_FALSE(monitor.holdsInhibitor());
        // The monitor's own state was checked at once, but logind's side may learn of the release
        // a moment later, so this one is polled.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !logind.lastLockHeld(); }, 1000));
        EXPECT_EQ(wakes.count(), 0);

        // A repeated signal is no second sleep.
        logind.prepareForSleep(true);
        // An event that should not come cannot be waited for. The loop runs for a while instead,
        // and the count must still be 1.
        TestSupport::spin(200);
        EXPECT_EQ(sleeps.count(), 1);

        logind.prepareForSleep(false);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return wakes.count() == 1; }, 3000));
        EXPECT_TRUE(TestSupport::waitUntil([&] { return monitor.holdsInhibitor(); }, 3000));
        // One call came from start() and one from the wake; the repeated sleep signal led to none.
        EXPECT_EQ(logind.inhibitCalls(), 2);
    }
    // The environment belongs to the whole process, so the address must not stay behind for later
    // tests.
    qunsetenv("CORVANE_SYSTEM_BUS_ADDRESS");
}

TEST(SystemEventsTest, WithoutLogindTheMonitorStartsAndOnlyLogsThatThereIsNoLock)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.start());
    qputenv("CORVANE_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
    LogCapture log;
    {
        SleepWakeMonitor monitor;
        // The bus works but has no logind on it: start() still succeeds, and only the lock is
        // absent.
        EXPECT_TRUE(monitor.start());
        EXPECT_TRUE(TestSupport::waitUntil([&] { return log.containsSubstring(QStringLiteral("No sleep delay lock from logind")); },
                                           3000));
        EXPECT_FALSE(monitor.holdsInhibitor());
    }
    // Here the bus itself cannot be reached, and that makes start() return false.
    qputenv("CORVANE_SYSTEM_BUS_ADDRESS", QByteArray("unix:path=/nonexistent/corvane-bus"));
    {
        SleepWakeMonitor monitor;
        EXPECT_FALSE(monitor.start());
        EXPECT_TRUE(log.containsSubstring(QStringLiteral("Sleep and wake are not followed")));
    }
    qunsetenv("CORVANE_SYSTEM_BUS_ADDRESS");
}

namespace {
// The desktop portal's settings interface, as far as the appearance goes.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 0;
public slots:
    // The answer is a variant inside a variant, so a reader has to unwrap it twice to get at the
    // number. Other keys get an empty string.
    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        if (nameSpace == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(scheme))));
        return QDBusVariant(QVariant(QString()));
    }
};
} // namespace

TEST(SystemEventsTest, AppearanceFollowsThePortalAndFallsBackToThePaletteWithoutAPreference)
{
    // The connection has its own name and is thus separate from the default session connection, so
    // the monitor's traffic really crosses the bus. The same name closes it at the end.
    QDBusConnection portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
    if (!portalBus.isConnected())
        GTEST_SKIP() << "no session bus for a fake desktop portal";
    FakePortal portal;
    // Set before the object is exported, so the monitor's first read finds 1.
    portal.scheme = 1;
    ASSERT_TRUE(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                         QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    {
        bool paletteDark = false;
        AppearanceMonitor monitor;
        // The lambda holds a reference, so a later change of paletteDark shows in the next call
        // without another setFallback.
        monitor.setFallback([&] { return paletteDark; });
        QList<QVariantList> changes;
    QObject::connect(&monitor, &AppearanceMonitor::appearanceChanged, [&changes](auto... args) { changes.append(QVariantList{QVariant(args)...}); });
        EXPECT_EQ(monitor.colorScheme(), -1);
        monitor.start();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return monitor.colorScheme() == 1; }, 3000));
        EXPECT_TRUE(SystemAppearance::isDark());
        EXPECT_EQ(changes.count(), 1);

        const struct {
            QString nameSpace, key;
            uint value;
            int scheme;
            bool dark;
        } cases[] = {
            {QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2, 2, false},
            {QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 1, 2, false}, // not ours
            {QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 1, 2, false},
            {QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0, 0, false}, // palette decides
        };
        // Starts at 1 for the change the first read caused. Only the first and last case add to
        // it, which makes 3 in the end.
        int expected = 1;
        for (const auto &c : cases) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                             QStringLiteral("org.freedesktop.portal.Settings"),
                                                             QStringLiteral("SettingChanged"));
            signal << c.nameSpace << c.key << QVariant::fromValue(QDBusVariant(QVariant(c.value)));
            portalBus.send(signal);
            if (c.key == QLatin1String("color-scheme") && c.nameSpace == QLatin1String("org.freedesktop.appearance"))
                ++expected;
            // For the two signals that must be ignored this condition holds at once; the spin
            // after it gives a wrong change the time to arrive.
            TestSupport::waitUntil([&] { return changes.count() == expected; }, 2000);
            TestSupport::spin(50);
            EXPECT_EQ(changes.count(), expected) << c.nameSpace.toStdString() << " " << c.key.toStdString();
            EXPECT_EQ(monitor.colorScheme(), c.scheme);
            EXPECT_EQ(SystemAppearance::isDark(), c.dark);
        }
        // The scheme is 0 by now, so the palette is asked, and the answer flips without any
        // signal.
        paletteDark = true;
        EXPECT_TRUE(SystemAppearance::isDark());
    }
    // Gone with the monitor: the desktop counts as light again.
    EXPECT_FALSE(SystemAppearance::isDark());
    portalBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
}

#include "SystemEventsTest.moc"
