/*
 * Checks the data handed from the poll to the remote server: how a target entry is built from its
 * configuration map, how a snapshot finds a target, and how the store passes snapshots between
 * threads. An entry is made by fromConfiguration() and collected in a snapshot's targets;
 * publish() then replaces the store's current snapshot as a whole. A reader that took current()
 * keeps that snapshot for as long as it holds the pointer.
 */
#include "RemoteSnapshotStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
const QString Uuid = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
}

TEST(RemoteTargetSnapshot, KindAndProtocolFollowTheTargetType)
{
    struct Case {
        const char *targetType;
        const char *type;
        const char *protocol;
    };
    // Only the first three types are bandwidth targets and have a protocol; "local" reports upnp.
    // An unknown type is treated as connection quality, with an empty protocol.
    const Case cases[] = {
        {"upnp", "bandwidth", "upnp"},
        {"snmp", "bandwidth", "snmp"},
        {"local", "bandwidth", "upnp"},
        {"connectionquality", "connectionquality", ""},
        {"something-else", "connectionquality", ""},
    };
    for (const Case &c : cases) {
        const QVariantMap configuration{{QStringLiteral("TargetUuid"), Uuid},
                                        {QStringLiteral("TargetType"), QString::fromLatin1(c.targetType)}};
        const RemoteTargetSnapshot entry = RemoteTargetSnapshot::fromConfiguration(
            configuration, QStringLiteral("Router"), 4, QStringLiteral("Interface down"), true, nullptr, nullptr, nullptr);
        EXPECT_EQ(entry.typeText(), QString::fromLatin1(c.type)) << c.targetType;
        EXPECT_EQ(entry.bandwidthProtocol(), QString::fromLatin1(c.protocol)) << c.targetType;
        EXPECT_EQ(entry.uuid, Uuid);
        EXPECT_EQ(entry.description, QStringLiteral("Router"));
        EXPECT_EQ(entry.status, 4u);
        EXPECT_EQ(entry.errorMessage, QStringLiteral("Interface down"));
        EXPECT_TRUE(entry.visible);
    }
}

// Gives the three ways a stored colour can turn out: a real archive, bytes that are no archive,
// and a string. Only the first yields a colour; the others stay unset instead of falling back to a
// default.
TEST(RemoteTargetSnapshot, ColoursDecodeFromArchivedDataOnly)
{
    const KTColor red = KTColor::rgb(1, 0, 0);
    const QVariantMap configuration{
        {QStringLiteral("TargetUuid"), Uuid},
        {QStringLiteral("TargetType"), QStringLiteral("snmp")},
        {QStringLiteral("DownloadColor"), red.archive()},
        {QStringLiteral("UploadColor"), QByteArray("not an archive")},
        {QStringLiteral("ConnectionQualityNormalCongestionColor"), QStringLiteral("#00FF00")},
    };
    const RemoteTargetSnapshot entry = RemoteTargetSnapshot::fromConfiguration(configuration, QString(), 0, QString(),
                                                                               true, nullptr, nullptr, nullptr);
    ASSERT_TRUE(entry.downloadColor.has_value());
    EXPECT_EQ(entry.downloadColor->hexString(), QStringLiteral("#FF0000"));
    EXPECT_FALSE(entry.uploadColor.has_value());
    EXPECT_FALSE(entry.normalCongestionColor.has_value());
}

TEST(RemoteSnapshot, FindsTargetsByExactUuid)
{
    RemoteSnapshot snapshot;
    RemoteTargetSnapshot a;
    a.uuid = Uuid;
    snapshot.targets.push_back(a);
    // The result points into the snapshot's own vector, so it is valid only while targets is left
    // unchanged.
    EXPECT_EQ(snapshot.targetForUuid(Uuid), &snapshot.targets[0]);
    // The uuid contains letters, so its lower-case form is a different string.
    EXPECT_EQ(snapshot.targetForUuid(Uuid.toLower()), nullptr);
    EXPECT_EQ(snapshot.targetForUuid(QString()), nullptr);
}

TEST(RemoteSnapshotStore, ReadersKeepTheSnapshotTheyTookWhilePublishesGoOn)
{
    RemoteSnapshotStore store;
    // A store that has published nothing still gives an empty snapshot, so readers need no null
    // check.
    ASSERT_NE(store.current(), nullptr);
    EXPECT_TRUE(store.current()->targets.empty());

    std::atomic<bool> stop{false};
    std::atomic<int> inconsistent{0};
    std::thread writer([&] {
        for (int i = 1; i <= 2000; ++i) {
            RemoteSnapshot snapshot;
            // The number of targets runs from 1 to 7 and changes with each publish (i = 6 gives 7,
            // i = 7 gives 1). All targets of one snapshot have the same status, so a reader seeing
            // two values would have caught a mix of two publishes.
            for (int k = 0; k < i % 7 + 1; ++k) {
                RemoteTargetSnapshot target;
                target.status = quint64(i);
                snapshot.targets.push_back(target);
            }
            store.publish(std::move(snapshot));
        }
        stop = true;
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                // The pointer is held for the whole pass, so a publish in the meantime cannot free
                // the targets being read.
                const auto snapshot = store.current();
                // A reader may start before the first publish and find the empty snapshot, where
                // front() must not be called.
                const quint64 first = snapshot->targets.empty() ? 0 : snapshot->targets.front().status;
                for (const auto &target : snapshot->targets)
                    if (target.status != first)
                        ++inconsistent;
            }
        });
    }
    writer.join();
    for (auto &reader : readers)
        reader.join();
    EXPECT_EQ(inconsistent.load(), 0);
    // The last publish was i = 2000, which has 2000 % 7 + 1 = 6 targets, so front() is valid.
    EXPECT_EQ(store.current()->targets.front().status, 2000u);

    // Publishing a null pointer must not leave readers with a null snapshot.
    store.publish(std::shared_ptr<const RemoteSnapshot>());
    EXPECT_NE(store.current(), nullptr);
}
