/*
 * Drives the launch-at-login switch through the desktop entry at LLManager::autostartEntryPath().
 * One test plants entry files and checks how they are judged, another lets a manager write and
 * remove the entry while its change signal is recorded, and a third blocks the path so that the
 * change fails. The tests share that one path on disk, so the fixture clears it before and after
 * each of them.
 */
#include "LLManager.h"
#include "LogCapture.h"
#include "NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
// ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper: the
// calling test goes on with whatever entry is on disk.
void writeEntry(const QByteArray &text)
{
    const QString path = LLManager::autostartEntryPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}
} // namespace

class LLManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { cleanUp(); }
    void TearDown() override { cleanUp(); }
    static void cleanUp()
    {
        const QString path = LLManager::autostartEntryPath();
        // The owner's rights on the folder come back first, since without them nothing inside it
        // could be removed.
        QFile::setPermissions(QFileInfo(path).absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFileInfo info(path);
        // A test may leave a folder at the entry's path. QFile::remove deletes files only, so that
        // case takes the recursive way.
        if (info.isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
};

TEST_F(LLManagerTest, TheEntryOnDiskDecides)
{
    EXPECT_TRUE(LLManager::autostartEntryPath().endsWith(
        QStringLiteral("/autostart/com.ostrel.corvane4.launchAtLoginHelper.desktop")));
    EXPECT_FALSE(LLManager::isLaunchAtLoginEnabled()); // no entry at all

    // The first entry is the accepted one. The next five each change one thing about it, so a
    // wrong answer points at that key, type or group name.
    const struct {
        QByteArray text;
        bool enabled;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=/usr/bin/corvane\n", true},
        {"[Desktop Entry]\nType=Application\nExec=/usr/bin/corvane\nHidden=true\n", false},
        {"[Desktop Entry]\nType=Application\nExec=/usr/bin/corvane\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nType=Link\nExec=/usr/bin/corvane\n", false},
        {"[Desktop Entry]\nType=Application\n", false},
        {"[Other]\nType=Application\nExec=/usr/bin/corvane\n", false},
        {"", false},
    };
    for (const auto &c : cases) {
        writeEntry(c.text);
        EXPECT_EQ(LLManager::isLaunchAtLoginEnabled(), c.enabled) << c.text.toStdString();
    }
}

TEST_F(LLManagerTest, SwitchingOnWritesAnEntryThatStartsThisProgramAndOffRemovesIt)
{
    // The space in the path makes the Exec check below cover the quoting too. The setting is
    // static and outlives the manager, hence the reset at the end.
    LLManager::setExecutablePath(QStringLiteral("/opt/Corvane 4/corvane"));
    LLManager manager;
    QList<QVariantList> changed;
    // Packs the arguments of each emission into a list, so changed.at(1).at(0) is the first
    // argument of the second signal.
    QObject::connect(&manager, &LLManager::launchAtLoginChanged, [&changed](auto... args) { changed.append(QVariantList{QVariant(args)...}); });
    manager.setLaunchAtLogin(true);
    EXPECT_TRUE(manager.launchAtLogin());
    QFile entry(LLManager::autostartEntryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"/opt/Corvane 4/corvane\"\n"))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\n")));

    manager.setLaunchAtLogin(false);
    EXPECT_FALSE(QFileInfo::exists(LLManager::autostartEntryPath()));
    EXPECT_FALSE(manager.launchAtLogin());
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).toBool(), true);
    EXPECT_EQ(changed.at(1).at(0).toBool(), false);
    LLManager::setExecutablePath({});
}

TEST_F(LLManagerTest, AFailedChangeIsPostedOrLoggedAsAsked)
{
    // A folder where the entry should be: neither writing nor removing works.
    QDir().mkpath(LLManager::autostartEntryPath() + QStringLiteral("/blocked"));
    int posted = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(LLManager::SetLaunchAtLoginFailedNotification, &observer,
                                                    [&](const Notification &) { ++posted; });
    LogCapture log;
    // The static call reports the failure by its result and one notification, and leaves the log
    // alone.
    EXPECT_FALSE(LLManager::setLaunchAtLoginEnabled(true));
    EXPECT_EQ(posted, 1);
    EXPECT_FALSE(log.contains(QStringLiteral("SMLoginItemSetEnabled failed!")));

    LLManager manager; // notifyIfSetLaunchAtLoginFailed is off after creation
    EXPECT_FALSE(manager.notifyIfSetLaunchAtLoginFailed());
    // Removal fails on the same folder, but through an instance with the flag off: the count stays
    // at 1 and the log gets the message.
    manager.setLaunchAtLogin(false);
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("SMLoginItemSetEnabled failed!")));
    // The default center outlives this test and the handler refers to the local counter, so the
    // registration has to end here.
    NotificationCenter::defaultCenter().removeObserver(&observer);
}
