/*
 * Tests the model behind a reorderable list of configuration targets, from row moves to what ends
 * up in the stored configuration. The tests start from four stored records, A to D, so row numbers
 * stand for those letters until rows are moved or removed. The model works on its own list:
 * changes are read back through its records, and store() writes them out for Configuration to
 * return. The last test checks what a row displays, first for bare records and then with a running
 * target.
 */
#include "PreferencesFixture.h"
#include "ReorderDrag.h"
#include "TargetListModel.h"

#include <QMimeData>
#include <gtest/gtest.h>

namespace {
class TargetListTest : public PreferencesFixture
{
protected:
    // The records have to be stored before the model reloads, otherwise the model would not pick
    // up these four rows.
    void SetUp() override
    {
        PreferencesFixture::SetUp();
        storeTargets({record("A", "snmp", "Router"), record("B", "upnp", "Gateway"), record("C", "local", "Mac"),
                      record("D", "connectionquality", "Mac to Router")});
        model.reloadFromStore();
    }
    QStringList uuids() const
    {
        QStringList out;
        for (const ConfigurationTargetRef &r : model.records())
            out << r->stringValue("TargetUuid");
        return out;
    }
    TargetListModel model;
};

TEST_F(TargetListTest, MovesFollowTheDropRule)
{
    // An empty final means that the move is refused, in which case order must still be the
    // original list.
    struct Case {
        int from;
        int dropRow;
        std::optional<int> final;
        QStringList order;
    };
    // dropRow counts gaps in the list as it is before the entry is taken out. Moving A from row 0
    // to gap 3 removes A first, which shifts the gap to 2, so A lands there. For the same reason
    // gap 2 leaves row 1 in place: 2 - 1 = 1.
    const QList<Case> cases{
        {3, 1, 1, {"A", "D", "B", "C"}}, // up: ends at the drop row
        {0, 3, 2, {"B", "C", "A", "D"}}, // down: ends one above the drop row
        {0, 4, 3, {"B", "C", "D", "A"}}, // after the last row
        {2, 0, 0, {"C", "A", "B", "D"}}, // to the top
        {1, 1, 1, {"A", "B", "C", "D"}}, // onto its own place
        {1, 2, 1, {"A", "B", "C", "D"}},
        {4, 0, std::nullopt, {"A", "B", "C", "D"}}, // not an entry
        {0, 5, std::nullopt, {"A", "B", "C", "D"}}, // outside the list
    };
    for (const Case &c : cases) {
        // Brings back the order A, B, C, D, because the previous case may have reordered the
        // model.
        model.reloadFromStore();
        EXPECT_EQ(model.moveRow(c.from, c.dropRow), c.final) << c.from << "->" << c.dropRow;
        EXPECT_EQ(uuids(), c.order) << c.from << "->" << c.dropRow;
    }
}

TEST_F(TargetListTest, DragDataCarriesTheRowsUnderTheListType)
{
    // The indexes come as rows 2 and 0, yet firstRow() gives 0, so the order of the selection does
    // not decide which row is first.
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(2), model.index(0)}));
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("NSMutableDictionary")});
    EXPECT_EQ(ReorderDrag::firstRow(data.get()), 0);

    // A drop onto a row is refused; between rows it moves the first dragged row.
    std::unique_ptr<QMimeData> one(ReorderDrag::encode(QList<int>{3}));
    // Qt passes row -1 with a valid parent for a drop on an item, and a row number with an invalid
    // parent for a drop between top-level items.
    EXPECT_FALSE(model.canDropMimeData(one.get(), Qt::MoveAction, -1, 0, model.index(1)));
    int finalRow = -1;
    QObject::connect(&model, &TargetListModel::rowMovedByDrop, [&](int row) { finalRow = row; });
    model.dropMimeData(one.get(), Qt::MoveAction, 1, 0, QModelIndex());
    EXPECT_EQ(finalRow, 1);
    EXPECT_EQ(uuids(), (QStringList{"A", "D", "B", "C"}));

    QMimeData junk;
    junk.setData(QStringLiteral("NSMutableDictionary"), "not rows");
    // Unreadable data under the right type gives no row at all, which is different from row 0.
    EXPECT_FALSE(ReorderDrag::firstRow(&junk));
    model.dropMimeData(&junk, Qt::MoveAction, 0, 0, QModelIndex());
    EXPECT_EQ(uuids(), (QStringList{"A", "D", "B", "C"}));
}

TEST_F(TargetListTest, OperationsReachTheStoredRecords)
{
    // Duplicate: a new identity, "Copy of", everything else copied; appended.
    model.recordAt(0)->setValue("SnmpHostname", "10.0.0.1");
    // The duplicate is not in the list yet; replaceOrAppend() finds no entry with its new identity
    // and puts it at row 4.
    const ConfigurationTargetRef copy = model.duplicateOf(0);
    EXPECT_NE(copy->stringValue("TargetUuid"), QStringLiteral("A"));
    EXPECT_EQ(copy->stringValue("TargetUuid").size(), 36);
    EXPECT_EQ(copy->stringValue("TargetDescription"), QStringLiteral("Copy of Router"));
    EXPECT_EQ(copy->stringValue("SnmpHostname"), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(model.replaceOrAppend(copy), 4);
    model.recordAt(1)->setValue("TargetDescription", QString());
    // An empty description stays empty instead of becoming "Copy of" with nothing behind it.
    EXPECT_EQ(model.duplicateOf(1)->stringValue("TargetDescription"), QString());

    // Disable, and an edited copy replaces the entry with its identity.
    EXPECT_EQ(model.toggleEnabled(2), false);
    // The copy keeps the identity D, so it takes the place of row 3 and the list does not grow.
    ConfigurationTargetRef edited = model.recordAt(3)->copy();
    edited->setValue("TargetDescription", "Edited");
    EXPECT_EQ(model.replaceOrAppend(edited), 3);

    StubMetadata metadata;
    metadata.entries["B"].insert("MD_TotalInBytes", 5);
    metadata.entries["C"].insert("MD_TotalInBytes", 7);
    model.removeAt(1, &metadata);
    EXPECT_FALSE(metadata.entries.contains("B"));
    EXPECT_TRUE(metadata.entries.contains("C"));
    model.store();

    Configuration::resetForTesting();
    const ConfigurationTargetList stored = Configuration::getConfigurationTargets();
    ASSERT_EQ(stored.size(), 4);
    // With B removed, C and D move up to rows 1 and 2, and the appended duplicate moves from row 4
    // to 3.
    EXPECT_EQ(stored.at(0)->stringValue("TargetUuid"), QStringLiteral("A"));
    EXPECT_EQ(stored.at(1)->stringValue("TargetUuid"), QStringLiteral("C"));
    EXPECT_FALSE(stored.at(1)->boolValue("TargetEnabled"));
    EXPECT_EQ(stored.at(2)->stringValue("TargetDescription"), QStringLiteral("Edited"));
    EXPECT_EQ(stored.at(3)->stringValue("TargetDescription"), QStringLiteral("Copy of Router"));
    EXPECT_EQ(stored.at(3)->stringValue("SnmpHostname"), QStringLiteral("10.0.0.1"));
}

TEST_F(TargetListTest, EnableSwitchOnARecordWithoutTheKeyStoresOn)
{
    model.recordAt(0)->remove("TargetEnabled");
    // A missing key counts as off, so the first toggle turns the target on.
    EXPECT_EQ(model.toggleEnabled(0), true);
    EXPECT_TRUE(model.recordAt(0)->value("TargetEnabled").toBool());
    EXPECT_FALSE(model.toggleEnabled(9));
}

TEST_F(TargetListTest, RowContents)
{
    struct Case {
        QVariantMap record;
        TargetRowContent expected;
    };
    // An empty description and a missing one differ for upnp: empty stays empty, missing becomes
    // "(no description)". For snmp both give the placeholder. An unknown type shows dots even when
    // it has a description.
    const QList<Case> cases{
        {{{"TargetType", "snmp"}, {"TargetDescription", "Router"}, {"SnmpHostname", "10.0.0.1"}, {"InterfaceName", "en0"}},
         {"arrow.up.and.down.circle", "icon_grey_bullet", "Router", "10.0.0.1 [en0]"}},
        {{{"TargetType", "snmp"}, {"SnmpHostname", "10.0.0.1"}},
         {"arrow.up.and.down.circle", "icon_grey_bullet", "(no description)", "10.0.0.1"}},
        {{{"TargetType", "snmp"}, {"TargetDescription", ""}},
         {"arrow.up.and.down.circle", "icon_grey_bullet", "(no description)", "(no hostname set)"}},
        {{{"TargetType", "upnp"}, {"TargetDescription", ""}},
         {"arrow.up.and.down.circle", "icon_grey_bullet", "", "(no device friendly name)"}},
        {{{"TargetType", "upnp"}, {"UpnpDeviceFriendlyName", "Box"}, {"UpnpDeviceXmlLocation", "http://10.0.0.1/d.xml"}},
         {"arrow.up.and.down.circle", "icon_grey_bullet", "(no description)", "Box - http://10.0.0.1/d.xml"}},
        {{{"TargetType", "local"}, {"TargetDescription", "Mac"}},
         {"arrow.up.and.down.circle", "icon_grey_bullet", "Mac", "(local interface not set)"}},
        {{{"TargetType", "local"}, {"LocalInterfaceName", "eth0"}},
         {"arrow.up.and.down.circle", "icon_grey_bullet", "(no description)", "eth0"}},
        {{{"TargetType", "unknown"}, {"TargetDescription", "New"}},
         {"arrow.left.and.right.circle", "icon_grey_bullet", "...", "..."}},
        {{{"TargetType", "connectionquality"}, {"TargetDescription", "Mac to Router"}},
         {"arrow.left.and.right.circle", "icon_grey_bullet", "Mac to Router", ""}},
    };
    for (const Case &c : cases) {
        const TargetRowContent got = TargetListModel::rowContent(ConfigurationTarget::create(c.record), nullptr);
        EXPECT_EQ(got.typeImage, c.expected.typeImage) << c.record.value("TargetType").toString().toStdString();
        EXPECT_EQ(got.statusImage, c.expected.statusImage);
        EXPECT_EQ(got.name, c.expected.name);
        EXPECT_EQ(got.details, c.expected.details);
    }

    // The gateway's row carries the globe; running targets show their status.
    StubHost host;
    std::shared_ptr<StubTarget> target = host.run(model.recordAt(0));
    Configuration::set("InternetGatewayTargetUuid", "A");
    // A code without an image of its own, such as 42, gives the grey bullet here.
    const QList<QPair<quint64, QString>> lamps{{1, "icon_green_bullet"}, {4, "icon_yellow_bullet"},
                                               {5, "icon_red_bullet"},   {6, "icon_grey_bullet"},
                                               {42, "icon_grey_bullet"}};
    for (const auto &lamp : lamps) {
        target->code = lamp.first;
        const TargetRowContent row = model.rowContent(0);
        EXPECT_EQ(row.statusImage, lamp.second) << lamp.first;
        EXPECT_EQ(row.typeImage, QStringLiteral("globe"));
    }
    EXPECT_EQ(model.rowContent(1).typeImage, QStringLiteral("arrow.up.and.down.circle"));
}
} // namespace
