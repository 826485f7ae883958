#include "LogCapture.h"
#include "PropertyList.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(UserDefaults, RegisteredDefaultsAnswerButAreNeverWritten)
{
    const QString path = TestSupport::tempPath("ud") + "/d.plist";
    {
        UserDefaults d(path);
        d.registerDefaults({{"RefreshInterval", qint64(1000)}});
        EXPECT_EQ(d.value("RefreshInterval").toLongLong(), 1000);
        EXPECT_FALSE(d.contains("RefreshInterval"));
        d.setValue("RemotePort", qint64(8080));
    }
    const QVariantMap onDisk = PropertyList::readFile(path).toMap();
    EXPECT_FALSE(onDisk.contains("RefreshInterval"));
    EXPECT_EQ(onDisk.value("RemotePort").toLongLong(), 8080);

    UserDefaults again(path); // a new process reads the same file
    EXPECT_EQ(again.value("RemotePort").toLongLong(), 8080);
    again.setValue("RemotePort", QVariant());
    again.reload();
    EXPECT_FALSE(again.value("RemotePort").isValid());
}

TEST(UserDefaults, ACorruptFileIsKeptAsideAndTheStoreStartsEmpty)
{
    const QString dir = TestSupport::tempPath("ud-corrupt");
    const QString path = dir + "/d.plist";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?><plist><dict><key>RemotePort</key><integer>8");
    }
    LogCapture log;
    UserDefaults d(path);
    EXPECT_FALSE(d.value("RemotePort").isValid());
    EXPECT_TRUE(log.containsSubstring("could not be read"));
    const QStringList files = QDir(dir).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().startsWith("d.plist.corrupt-"));
    d.setValue("RemotePort", qint64(9000));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 2); // the kept copy survives the next write
}
