/*
 * Runs the metadata store against real property list files in temporary folders. The store keeps
 * one entry per target UUID in memory; an ordinary set changes just that copy, while immediate
 * sets, deletions, cleanups and the store's own end bring it to the file. The tests therefore
 * compare two views, the store's answers and the file read back separately. Damaged files and a
 * background write that arrives late are covered as well, since both could cost the user his
 * totals.
 */
#include "KTMetadataStore.h"

#include "ConfigurationTarget.h"
#include "DispatchQueue.h"
#include "LogCapture.h"
#include "PropertyList.h"
#include "ReferenceDate.h"
#include "TargetKeys.h"
#include "UsageKeys.h"
#include "UsageServices.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {
const QString uuidA = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString uuidB = QStringLiteral("22222222-2222-4222-8222-222222222222");
const QString uuidC = QStringLiteral("33333333-3333-4333-8333-333333333333");

// Entries are found by UUID, not by object, so two calls with the same UUID reach the same entry.
ConfigurationTargetRef target(const QString &uuid)
{
    return ConfigurationTarget::create({{TargetKeys::TargetUuid, uuid}});
}

// Creates the folder as well, since tests call this before a store has made one. A failed
// assertion leaves only this helper, not the calling test. The file is opened without text mode so
// that damaged content lands byte for byte.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Reads the file anew at each call, past the store's memory. Anything but a dictionary comes back
// as an empty map, so an empty result alone does not prove that the file is there.
QVariantMap fileContents(const QString &path) { return PropertyList::readFile(path).toMap(); }
} // namespace

class MetadataStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { path = TestSupport::tempPath("metadata") + "/Corvane/Metadata.plist"; }
    // The clock is fixed to a known instant, so the stamp of a new entry can be compared exactly.
    // The interval is left at 0 by the tests that ask for their writes themselves; the test of the
    // first tick passes a short one.
    std::unique_ptr<KTMetadataStore> open(int intervalMs = 0)
    {
        return std::make_unique<KTMetadataStore>(path, [] { return created; }, intervalMs);
    }
    // Finds the copies of damaged files by their prefix, because the rest of the name varies.
    QStringList asideFiles() const
    {
        return QDir(QFileInfo(path).absolutePath()).entryList({"Metadata.plist.corrupt-*"}, QDir::Files);
    }

    static inline const QDateTime created = QDateTime(QDate(2024, 3, 10), QTime(12, 0), QTimeZone::utc());
    QString path;
};

TEST_F(MetadataStoreTest, DefaultFileLivesInTheDataDirectory)
{
    // The expected paths are built from the environment variable at run time, so the test run has
    // to set it.
    EXPECT_EQ(KTMetadataStore::defaultFilename(), qEnvironmentVariable("XDG_DATA_HOME") + "/Corvane/Metadata.plist");
    EXPECT_EQ(UsageServices::historyDirectory(), qEnvironmentVariable("XDG_DATA_HOME") + "/Corvane/History");
}

TEST_F(MetadataStoreTest, FirstTickCreatesTheFolderAndAnEmptyFile)
{
    auto store = open(30);
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFileInfo::exists(path); }));
    // The type is checked first, because an unreadable file would also pass the test for an empty
    // map.
    EXPECT_EQ(PropertyList::readFile(path).metaType().id(), QMetaType::QVariantMap);
    EXPECT_TRUE(fileContents(path).isEmpty());
}

// The first set for an unknown target creates its entry together with the reset stamp, which is
// why the entry has two keys after one set.
TEST_F(MetadataStoreTest, SetCreatesTheEntryStampedAndGetAnswersByKey)
{
    auto store = open();
    store->set(TargetKeys::MD_TotalInBytes, qint64(1234), target(uuidA), false);
    EXPECT_EQ(store->get(TargetKeys::MD_TotalInBytes, target(uuidA)).toLongLong(), 1234);
    EXPECT_DOUBLE_EQ(store->get(UsageKeys::MD_TotalsLastResetTimestamp, target(uuidA)).toDouble(),
                     ReferenceDate::toSeconds(created));
    EXPECT_FALSE(store->get(TargetKeys::MD_TotalOutBytes, target(uuidA)).isValid());
    // Asking for an unknown target gives an invalid value and creates nothing; the size of 1 at
    // the end confirms it.
    EXPECT_FALSE(store->get(TargetKeys::MD_TotalInBytes, target(uuidB)).isValid());
    EXPECT_EQ(store->get(target(uuidA)).size(), 2);

    // An invalid value removes the key and keeps the entry.
    store->set(TargetKeys::MD_TotalInBytes, QVariant(), target(uuidA), false);
    EXPECT_FALSE(store->get(TargetKeys::MD_TotalInBytes, target(uuidA)).isValid());
    EXPECT_TRUE(store->metadata().contains(uuidA));
    // No "TargetUuid", no entry.
    store->set(TargetKeys::MD_TotalInBytes, 1, ConfigurationTarget::create(), false);
    // A target without a UUID and a null target are both ignored, since there is no key to file
    // the value under.
    store->set(TargetKeys::MD_TotalInBytes, 1, nullptr, false);
    EXPECT_EQ(store->metadata().size(), 1);
}

// The immediate set writes the file and the ordinary one after it stays in memory. The value 99
// must be missing from the file until write() is called.
TEST_F(MetadataStoreTest, OnlyImmediateWritesReachTheFileBeforeTheNextTick)
{
    auto store = open();
    store->set(TargetKeys::MD_UsageAnytimeInBytes, 0.0, target(uuidA), true);
    store->set(TargetKeys::MD_TotalInBytes, qint64(99), target(uuidA), false);
    // Killed now: the file holds what was written at once, not the later value.
    const QVariantMap entry = fileContents(path).value(uuidA).toMap();
    EXPECT_TRUE(entry.contains(TargetKeys::MD_UsageAnytimeInBytes));
    EXPECT_FALSE(entry.contains(TargetKeys::MD_TotalInBytes));
    EXPECT_TRUE(store->write());
    EXPECT_EQ(fileContents(path).value(uuidA).toMap().value(TargetKeys::MD_TotalInBytes).toLongLong(), 99);
    EXPECT_TRUE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files) == QStringList{"Metadata.plist"})
        << "no temporary file is left behind";
}

// None of the values is set as immediate, so they reach the second store only through the write at
// the first one's destruction. The inner block makes sure that this happens before the file is
// opened again.
TEST_F(MetadataStoreTest, ValuesSurviveARestartAsNumbersOfEitherKind)
{
    {
        auto store = open();
        // 5000000000 is above the 32-bit limit of 4294967296, so a narrower number on the way to
        // the file and back would show.
        store->set(TargetKeys::MD_TotalInBytes, qint64(5000000000), target(uuidA), false);
        store->set(TargetKeys::MD_InboundBandwidthAutoMax, 1250.5, target(uuidA), false);
        // A key the program does not know has to survive the round trip, or a file shared with a
        // newer version would lose data.
        store->set("SomethingNewer", "kept", target(uuidA), false);
    } // the store writes once more as it goes
    auto store = open();
    EXPECT_EQ(store->get(TargetKeys::MD_TotalInBytes, target(uuidA)).toLongLong(), 5000000000);
    EXPECT_DOUBLE_EQ(store->get(TargetKeys::MD_InboundBandwidthAutoMax, target(uuidA)).toDouble(), 1250.5);
    EXPECT_EQ(store->get("SomethingNewer", target(uuidA)).toString(), "kept");
}

// Entries without a matching target are dropped, but targets without an entry do not gain one: B
// is in the list and still absent afterwards. The sets were not immediate, so the file's content
// comes from the cleanup's own write.
TEST_F(MetadataStoreTest, CleanupDropsEntriesOfRemovedTargetsAndWritesAtOnce)
{
    auto store = open();
    store->set(TargetKeys::MD_TotalInBytes, 1, target(uuidA), false);
    store->set(TargetKeys::MD_TotalInBytes, 3, target(uuidC), false);
    LogCapture log;
    store->cleanupWithConfigurationTargets({target(uuidA), target(uuidB)});
    EXPECT_EQ(log.lines(),
              QStringList{"Removing metadata entry that is no longer attached to a configuration target: " + uuidC});
    EXPECT_EQ(fileContents(path).keys(), QStringList{uuidA});
    EXPECT_EQ(store->metadata().keys(), QStringList{uuidA});
}

TEST_F(MetadataStoreTest, DeleteRemovesAnEntryAndWritesOnlyWhenThereWasOne)
{
    auto store = open();
    store->deleteEntry(target(uuidA));
    EXPECT_FALSE(QFileInfo::exists(path)) << "nothing to delete, nothing written";
    store->set(TargetKeys::MD_TotalInBytes, 1, target(uuidA), false);
    store->set(TargetKeys::MD_TotalInBytes, 2, target(uuidB), false);
    store->deleteEntry(target(uuidA));
    // The write covers the whole map, so B's value reaches the file along with A's removal.
    EXPECT_EQ(fileContents(path).keys(), QStringList{uuidB});
}

TEST_F(MetadataStoreTest, AnUnwritableFolderIsLoggedAndTheValuesKept)
{
    const QString blocker = QFileInfo(path).absolutePath();
    // The file is made under a temporary name first, which also creates the parent folder. Its
    // presence keeps rmpath, which removes empty parents too, from taking that folder away before
    // the rename.
    writeFile(blocker + ".tmp", "x");
    QDir().rmpath(blocker);
    QFile::rename(blocker + ".tmp", blocker); // a file where the folder should be
    auto store = open();
    LogCapture log;
    // An immediate write that fails is logged in two steps, the folder and then the file, and the
    // value stays readable from memory for a later attempt.
    store->set(TargetKeys::MD_TotalInBytes, 7, target(uuidA), true);
    EXPECT_TRUE(log.contains("Error: Create folder failed " + blocker));
    EXPECT_TRUE(log.contains("Error: Failed to write metadata file."));
    EXPECT_EQ(store->get(TargetKeys::MD_TotalInBytes, target(uuidA)).toInt(), 7);
}

TEST_F(MetadataStoreTest, ADamagedFileIsKeptAsideAndItsReadableEntriesKept)
{
    // A complete, valid entry, used as the one that must survive the damage placed after it.
    const auto entry = [](qint64 total) {
        return QByteArray("<dict><key>MD_TotalInBytes</key><integer>") + QByteArray::number(total) +
               "</integer><key>MD_TotalsLastResetTimestamp</key><real>700000000.5</real></dict>";
    };
    const QByteArray header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>";
    struct Case {
        const char *name;
        QByteArray bytes;
        QStringList kept;         // entries read back
        QStringList keysOfFirst;  // keys of the first kept entry
    };
    // Damage costs the smallest unit that can be given up. A count with text in it loses that key
    // and keeps its neighbor, a broken second entry is lost whole while the first stays, and a
    // wrong root leaves nothing. The array case cuts the 6 characters of the dict tag off the
    // header. The deep nesting would exhaust the stack of a reader that recurses without a limit.
    const QList<Case> cases{
        {"garbage", QByteArray(300, char(0x01)), {}, {}},
        {"truncated after the first entry",
         header + "<key>" + uuidA.toUtf8() + "</key>" + entry(10) + "<key>" + uuidB.toUtf8() + "</key><dict><key>MD_To",
         {uuidA}, {"MD_TotalInBytes", "MD_TotalsLastResetTimestamp"}},
        {"a root that is not a dictionary", header.left(header.size() - 6) + "<array><integer>1</integer></array></plist>",
         {}, {}},
        {"an entry that is not a dictionary",
         header + "<key>" + uuidA.toUtf8() + "</key>" + entry(10) + "<key>" + uuidB.toUtf8() +
             "</key><string>oops</string></dict></plist>",
         {uuidA}, {"MD_TotalInBytes", "MD_TotalsLastResetTimestamp"}},
        {"an entry nested 50,000 deep",
         header + "<key>" + uuidA.toUtf8() + "</key>" + entry(10) + "<key>" + uuidB.toUtf8() + "</key><dict><key>x</key>" +
             QByteArray("<array>").repeated(50000) + QByteArray("</array>").repeated(50000) + "</dict></dict></plist>",
         {uuidA}, {"MD_TotalInBytes", "MD_TotalsLastResetTimestamp"}},
        {"a NUL byte in an entry's string",
         header + "<key>" + uuidA.toUtf8() + "</key>" + entry(10) + "<key>" + uuidB.toUtf8() +
             "</key><dict><key>x</key><string>a" + '\0' + "b</string></dict></dict></plist>",
         {uuidA}, {"MD_TotalInBytes", "MD_TotalsLastResetTimestamp"}},
        {"a count that is not a number",
         header + "<key>" + uuidA.toUtf8() +
             "</key><dict><key>MD_TotalInBytes</key><string>lots</string><key>Other</key><string>x</string></dict>"
             "</dict></plist>",
         {uuidA}, {"Other"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for the case, since exactly one file set aside is expected in it.
        path = TestSupport::tempPath("damaged-metadata") + "/Corvane/Metadata.plist";
        writeFile(path, c.bytes);
        // The file is read while the store is constructed, so the log has to be captured before
        // open().
        LogCapture log;
        auto store = open();
        EXPECT_FALSE(log.lines().isEmpty());
        EXPECT_TRUE(log.containsSubstring("Metadata file " + path));
        const QStringList aside = asideFiles();
        ASSERT_EQ(aside.size(), 1);
        QFile kept(QFileInfo(path).absolutePath() + "/" + aside.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The copy must equal the original byte for byte, so that nothing dropped on reading is
        // lost for good.
        EXPECT_EQ(kept.readAll(), c.bytes);
        EXPECT_EQ(store->metadata().keys(), c.kept);
        if (!c.kept.isEmpty())
            EXPECT_EQ(store->metadata().value(c.kept.first()).toMap().keys(), c.keysOfFirst);
        // The next write replaces the file with what was kept.
        ASSERT_TRUE(store->write());
        // After the write the file is valid again and holds just the entries that were kept.
        EXPECT_EQ(fileContents(path).keys(), c.kept);
    }
}

// The timer's write runs on the pool, where it may come after a write asked
// for at once with newer values: it must not put the older ones back. One
// worker, held until both writes are asked for, makes the timer's write come
// second.
TEST_F(MetadataStoreTest, ATimedWriteOnThePoolNeverPutsOlderValuesBack)
{
    constexpr int WorkerHeldTimeoutMs = 10000;
    // The worker count is shared by the whole process, so the old value is remembered and put back
    // at the end.
    const int workers = DispatchQueue::workerCount();
    DispatchQueue::setWorkerCount(1);
    auto store = open();
    store->set(TargetKeys::MD_TotalInBytes, qint64(1), target(uuidA), false);

    // All three start at zero: held reports that the worker is occupied, release lets it go, and
    // drained reports that the work queued before it is done.
    QSemaphore held, release, drained;
    DispatchQueue::globalAsync([&] {
        held.release();
        release.acquire();
    });
    // Without this wait the background write could reach the worker before the blocking job does,
    // and the order under test would not occur.
    ASSERT_TRUE(held.tryAcquire(1, WorkerHeldTimeoutMs)) << "the pool's worker did not start";
    store->writeInBackground(); // a copy holding 1, waiting for the worker
    // Written on the calling thread, as the sole worker is still blocked. The file holds 2 before
    // the older copy gets its turn.
    store->set(TargetKeys::MD_TotalInBytes, qint64(2), target(uuidA), true);
    EXPECT_EQ(fileContents(path).value(uuidA).toMap().value(TargetKeys::MD_TotalInBytes).toLongLong(), 2);
    release.release();
    // With a single worker this job runs after the timed write, so once it has run, the file shows
    // what that write did.
    DispatchQueue::globalAsync([&] { drained.release(); });
    EXPECT_TRUE(drained.tryAcquire(1, WorkerHeldTimeoutMs)) << "the timed write did not run";
    EXPECT_EQ(fileContents(path).value(uuidA).toMap().value(TargetKeys::MD_TotalInBytes).toLongLong(), 2)
        << "the timed write put the older value back";

    // The next tick's copy is newer: it is written.
    store->set(TargetKeys::MD_TotalInBytes, qint64(3), target(uuidA), false);
    store->writeInBackground();
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return fileContents(path).value(uuidA).toMap().value(TargetKeys::MD_TotalInBytes).toLongLong() == 3;
    })) << "the next timed write did not reach the file";
    // The store goes first, so its last write is over before the pool is changed back.
    store.reset();
    DispatchQueue::setWorkerCount(workers);
}
