/*
 * Checks that KeyValueStore keeps its values in a property list file that several stores can
 * share. Writes go through setValue(), and synchronize() brings in what others have written. A
 * second store object or a direct PropertyList write plays the other program, and damaged bytes
 * are put straight into the file to see what survives.
 */
#include "KeyValueStore.h"
#include "LogCapture.h"
#include "PropertyList.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
// A small nested dictionary like those kept per device; the name tells one entry from another when
// the values are compared.
QVariantMap offer(const QString &name)
{
    return {{QStringLiteral("deviceName"), name}, {QStringLiteral("ipAddress"), QStringLiteral("192.0.2.7")}};
}
} // namespace

TEST(KeyValueStoreTest, WritesAPrivateFileAndReadsItBackInAnotherStore)
{
    const QString path = TestSupport::tempPath(QStringLiteral("kvs-private")) + QStringLiteral("/store.plist");
    KeyValueStore store(path);
    ASSERT_TRUE(store.synchronize()); // no file yet: empty, no error
    EXPECT_TRUE(store.dictionary(QStringLiteral("NewDevices")).isEmpty());
    // The file is examined right after this call, so setValue() itself must have written it.
    ASSERT_TRUE(store.setValue(QStringLiteral("NewDevices"), QVariantMap{{QStringLiteral("mac"), offer("mac")}}));

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type bits from st_mode. 0600 leaves reading and writing to the owner
    // and nothing to group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A separate object shares no memory with the first, so a value found here has come through
    // the file.
    KeyValueStore other(path);
    ASSERT_TRUE(other.synchronize());
    EXPECT_EQ(other.dictionary(QStringLiteral("NewDevices")).value(QStringLiteral("mac")).toMap(), offer("mac"));
    // Removing a key.
    ASSERT_TRUE(other.setValue(QStringLiteral("NewDevices"), QVariant()));
    // This store wrote the key itself, so it has to take the removal from the file over what it
    // held.
    ASSERT_TRUE(store.synchronize());
    EXPECT_FALSE(store.value(QStringLiteral("NewDevices")).isValid());
}

TEST(KeyValueStoreTest, ADamagedFileKeepsTheLastGoodContentsAndIsLeftInPlace)
{
    const QString path = TestSupport::tempPath(QStringLiteral("kvs-damaged")) + QStringLiteral("/store.plist");
    KeyValueStore store(path);
    // Good contents must be in place first, or there would be nothing to keep when the reads below
    // fail.
    ASSERT_TRUE(store.setValue(QStringLiteral("EnabledDevices"), QVariantMap{{QStringLiteral("a"), offer("a")}}));
    // Three kinds of damage: XML that breaks off, bytes that are no property list, and a
    // well-formed list whose root is an array where a dictionary is needed. The length 9 is given
    // because the second starts with a zero byte, at which a plain C string would end.
    for (const QByteArray &damage : {QByteArray("<?xml version=\"1.0\"?><plist><dict><key>x"), QByteArray("\x00\x01garbage", 9),
                                     QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damage);
        file.close();
        EXPECT_FALSE(store.synchronize()) << damage.toStdString();
        EXPECT_FALSE(store.lastError().isEmpty());
        // Still the one entry "a" in each round: a failed read must not empty or half replace what
        // is in memory.
        EXPECT_EQ(store.dictionary(QStringLiteral("EnabledDevices")).size(), 1);
        QFile again(path);
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        EXPECT_EQ(again.readAll(), damage);
    }
}

TEST(KeyValueStoreTest, AnnouncesChangesByOtherProgramsButNotItsOwnWrites)
{
    const QString path = TestSupport::tempPath(QStringLiteral("kvs-watch")) + QStringLiteral("/sub/store.plist");
    KeyValueStore store(path);
    store.watch();
    QList<QVariantList> changes;
    // Takes whatever arguments the signal carries; the test only counts the calls.
    QObject::connect(&store, &KeyValueStore::externalChange, [&changes](auto... args) { changes.append(QVariantList{QVariant(args)...}); });

    ASSERT_TRUE(store.setValue(QStringLiteral("NewDevices"), QVariantMap{{QStringLiteral("own"), offer("own")}}));
    // Leaves time for a late announcement to arrive; a check straight after the write could pass
    // before one was delivered.
    TestSupport::spin(300);
    EXPECT_EQ(changes.count(), 0);

    // Another program replaces the file (an atomic write, as ours are).
    ASSERT_TRUE(PropertyList::writeFileAtomically(
        path, QVariantMap{{QStringLiteral("NewDevices"), QVariantMap{{QStringLiteral("b"), offer("b")}}}}));
    // At least one, since a single replacement may be announced more than once.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return changes.count() >= 1; }, 3000));
    ASSERT_TRUE(store.synchronize());
    EXPECT_TRUE(store.dictionary(QStringLiteral("NewDevices")).contains(QStringLiteral("b")));

    // And again: the watch follows the replaced file.
    const int before = int(changes.count());
    ASSERT_TRUE(PropertyList::writeFileAtomically(
        path, QVariantMap{{QStringLiteral("NewDevices"), QVariantMap{{QStringLiteral("c"), offer("c")}}}}));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return changes.count() > before; }, 3000));
}
