/*
 * Tests the settings store against real files: what it reads, what it writes and when, and what it
 * does with a file it cannot read. Most checks go past the store and look at the disk, either with
 * PropertyList::readFile or with a second UserDefaults on the same path. That separates what the
 * store holds in memory from what would be there after a restart. The last test depends on the
 * order of its steps, since each one starts from the values the steps before it left.
 */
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
        // A registered default answers value() but does not count as contained, so callers can
        // tell a stored setting from a fallback.
        EXPECT_FALSE(d.contains("RefreshInterval"));
        d.setValue("RemotePort", qint64(8080));
    }
    const QVariantMap onDisk = PropertyList::readFile(path).toMap();
    EXPECT_FALSE(onDisk.contains("RefreshInterval"));
    EXPECT_EQ(onDisk.value("RemotePort").toLongLong(), 8080);

    UserDefaults again(path); // a new process reads the same file
    EXPECT_EQ(again.value("RemotePort").toLongLong(), 8080);
    // An invalid QVariant removes the key. The reload then drops what is in memory, so the check
    // below shows that the removal reached the file.
    again.setValue("RemotePort", QVariant());
    again.reload();
    EXPECT_FALSE(again.value("RemotePort").isValid());
}

namespace {
// With depth 2 and array tags the value of x is two arrays, one inside the other. RemotePort comes
// first, so a reader that gave up midway but kept what it had would still answer 8.
QByteArray nested(int depth, const QByteArray &open, const QByteArray &close)
{
    return QByteArray("<?xml version=\"1.0\"?><plist><dict><key>RemotePort</key><integer>8</integer><key>x</key>") +
           open.repeated(depth) + close.repeated(depth) + "</dict></plist>";
}
} // namespace

TEST(UserDefaults, ACorruptFileIsKeptAsideAndTheStoreStartsEmpty)
{
    QVariantList deep = {qint64(1)};
    // Each pass wraps the list once more, so after 1000 passes the number 1 sits inside 1001
    // lists.
    for (int i = 0; i < 1000; ++i)
        deep = {QVariant(deep)};
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"truncated", "<?xml version=\"1.0\"?><plist><dict><key>RemotePort</key><integer>8"},
        {"arrays nested 50,000 deep", nested(50000, "<array>", "</array>")},
        {"dictionaries nested 50,000 deep", nested(50000, "<dict><key>k</key>", "</dict>")},
        {"a NUL byte in a string",
         QByteArray("<?xml version=\"1.0\"?><plist><dict><key>RemotePort</key><integer>8</integer><key>n</key>"
                    "<string>a") + '\0' + QByteArray("b</string></dict></plist>")},
        {"binary, nested 1,000 deep",
         PropertyList::toData(QVariantMap{{"RemotePort", qint64(8)}, {"x", deep}}, PropertyList::Format::Binary)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = TestSupport::tempPath("ud-corrupt");
        const QString path = dir + "/d.plist";
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        LogCapture log;
        UserDefaults d(path);
        EXPECT_FALSE(d.value("RemotePort").isValid());
        EXPECT_TRUE(log.containsSubstring("could not be read"));
        const QStringList files = QDir(dir).entryList(QDir::Files);
        // Just one file means that the original was renamed rather than copied, and that opening
        // the store did not write a new d.plist.
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(files.first().startsWith("d.plist.corrupt-"));
        QFile kept(dir + "/" + files.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.bytes) << "the kept copy is the file as it was";
        d.setValue("RemotePort", qint64(9000));
        EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 2); // the kept copy survives the next write
        UserDefaults again(path);
        EXPECT_EQ(again.value("RemotePort").toLongLong(), 9000);
    }
}

// Setting what the file already holds writes nothing; anything else is
// written at once, and a value whose write failed is written by the next set.
TEST(UserDefaults, SettingTheHeldValueAgainWritesNothing)
{
    // The test does not create this subfolder, so the first setValue has to. Being a level of its
    // own, it can later be swapped for a file.
    const QString dir = TestSupport::tempPath("ud-same") + "/sub";
    const QString path = dir + "/d.plist";
    UserDefaults d(path);
    d.setValue("RemotePort", qint64(8080));
    d.setValue("Name", QStringLiteral("Corvane"));
    // Bytes the store itself would not write. They replace the file behind its back, and if they
    // are still there after a setValue, nothing was written.
    const QByteArray marker = PropertyList::toData(QVariantMap{{"Marker", true}}, PropertyList::Format::Xml);
    const auto markFile = [&] {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(marker);
    };
    const auto fileIsMarker = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && file.readAll() == marker;
    };
    // The steps build on each other: RemotePort goes from 8080 to 8080.0 and then to 8081. The
    // real number counts as a change because its type differs, though the figure is equal.
    const struct {
        const char *what;
        const char *key;
        QVariant value;
        bool written;
    } steps[] = {
        {"the same number", "RemotePort", qint64(8080), false},
        {"the same text", "Name", QStringLiteral("Corvane"), false},
        {"removing a key that is not there", "Missing", QVariant(), false},
        {"the same figure as a real number", "RemotePort", 8080.0, true},
        {"another number", "RemotePort", qint64(8081), true},
        {"a list, even an equal one", "List", QVariantList{qint64(1)}, true},
        {"the same list again", "List", QVariantList{qint64(1)}, true},
        {"removing a key", "Name", QVariant(), true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        markFile();
        d.setValue(step.key, step.value);
        EXPECT_EQ(!fileIsMarker(), step.written);
        // For a removal both sides are invalid QVariants, so the same comparison also proves that
        // the key is gone from the file.
        if (step.written)
            EXPECT_EQ(PropertyList::readFile(path).toMap().value(step.key), step.value);
    }

    // The folder is a file for a moment: the write fails, and the next set
    // of that same value writes it.
    ASSERT_TRUE(QDir(dir).removeRecursively());
    {
        // With a plain file at the folder's path, d.plist cannot be created below it.
        QFile blocker(dir);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    d.setValue("RemotePort", qint64(9090));
    ASSERT_TRUE(QFile::remove(dir));
    // The store was already given 9090 once, so comparing with that alone would skip this write.
    // It has to remember that the value did not reach the disk, and to create the folder again.
    d.setValue("RemotePort", qint64(9090));
    EXPECT_EQ(PropertyList::readFile(path).toMap().value("RemotePort").toLongLong(), 9090);
}
