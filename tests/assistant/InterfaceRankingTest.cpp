/*
 * Checks the scoring that ranks network interfaces and the texts, icons and tool tips shown for
 * their rows. Rows are built from attribute maps, keyed either by IF-MIB names for SNMP rows or by
 * the program's own keys for local ones. Scoring has two stages: a first pass adds points for each
 * rule, then the list is rescaled so that its best row gets 50, and the result is stored on the
 * row. Sorting and the tool tip's stars read that stored score, so scoring has to come first. Rows
 * are shared references, so a score written through one list is seen wherever the row is used.
 */
#include "CAInterface.h"
#include "CAInterfaceDisplay.h"
#include "CAInterfaceRanking.h"
#include "ConfigurationKeys.h"
#include "LogCapture.h"

#include <QObject>
#include <gtest/gtest.h>

namespace {
// The defaults describe an Ethernet port that is up, with no address and no traffic, so a case
// names only what it changes. Designated initialisers must follow declaration order, so moving a
// field here breaks the cases that set it.
struct SnmpRow {
    QString descr = QStringLiteral("eth0");
    // Unset means the row has no address. An empty string is a different case: it counts as
    // present and public and scores 30 where an unset one scores 10.
    std::optional<QString> ip;
    QString admin = QStringLiteral("up(1)");
    QString oper = QStringLiteral("up(1)");
    quint64 inOctets = 0;
    quint64 outOctets = 0;
    // The totals are not attributes of the map but are set on the row afterwards, and may be
    // absent.
    std::optional<quint64> totalIn;
    std::optional<quint64> totalOut;
    QString type = QStringLiteral("ethernetCsmacd(6)");
};

// The counters go in as text, while the address is set only when the case has one. The interface
// index is 2 for each row, so nothing in these tests can tell rows apart by it.
CAInterfaceRef snmpRow(const SnmpRow &r)
{
    const CAInterfaceRef row = CAInterface::initWithInterfaceAttributes(
        {{QStringLiteral("IF-MIB::ifIndex"), QStringLiteral("2")}, {QStringLiteral("IF-MIB::ifDescr"), r.descr},
         {QStringLiteral("IF-MIB::ifAdminStatus"), r.admin}, {QStringLiteral("IF-MIB::ifOperStatus"), r.oper},
         {QStringLiteral("IF-MIB::ifType"), r.type},
         {QStringLiteral("IF-MIB::ifInOctets"), QString::number(r.inOctets)},
         {QStringLiteral("IF-MIB::ifOutOctets"), QString::number(r.outOctets)}},
        CAInterface::SnmpInterface);
    if (r.ip)
        row->setIpAddress(*r.ip);
    row->setTotalBytesIn(r.totalIn);
    row->setTotalBytesOut(r.totalOut);
    return row;
}

// The entry that stands for "choose for me". It has no status or counters, which is why scoring
// treats it as down and gives it the minimum of 10.
CAInterfaceRef automaticRow()
{
    return CAInterface::initWithInterfaceAttributes(
        {{Keys::InterfaceAttributeFullName, QStringLiteral("Primary")},
         {Keys::InterfaceAttributeBsdName, QStringLiteral("Automatic")},
         {Keys::InterfaceAttributeAddress, QStringLiteral("Automatically choose the primary, preferred interface")}},
        CAInterface::AutomaticRow);
}
} // namespace

// The score table, one rule at a time and in combination.
TEST(InterfaceRanking, FirstPassScoreTable)
{
    // The internet column is the address the computer is seen under from outside, or nothing when
    // that isn't known. Only a row with exactly that address gets the extra points.
    struct Case {
        const char *name;
        SnmpRow row;
        std::optional<QString> internet;
        qint64 expected;
    };
    const QString up = QStringLiteral("up(1)");
    const QString down = QStringLiteral("down(2)");
    // A plain row that is up is worth 10. An address adds 10, a public one 10 more, a match with
    // the internet address 10, and counters, totals and a ppp or wlan name 10 each. The last case
    // has them all: 10 + 10 + 10 + 10 + 10 + 10 + 10 = 70. Loopback drops every bonus, so its ppp
    // name and traffic leave it at 10. The 172.20 and 172.32 cases lie on either side of the end
    // of the private range, 172.31.
    const std::vector<Case> cases {
        {"nothing but up", {}, std::nullopt, 10},
        {"down floors at 10", {.admin = down, .oper = down}, std::nullopt, 10},
        {"private address", {.ip = QStringLiteral("192.168.1.1")}, std::nullopt, 20},
        {"public address", {.ip = QStringLiteral("8.8.4.4")}, std::nullopt, 30},
        {"172.20 is private", {.ip = QStringLiteral("172.20.0.1")}, std::nullopt, 20},
        {"172.32 is public", {.ip = QStringLiteral("172.32.0.1")}, std::nullopt, 30},
        {"link-local gets presence only", {.ip = QStringLiteral("169.254.3.4")}, std::nullopt, 20},
        {"empty address counts as present and public", {.ip = QStringLiteral("")}, std::nullopt, 30},
        {"loopback is always 10",
         {.descr = QStringLiteral("ppp0"), .ip = QStringLiteral("127.0.0.1"), .inOctets = 5, .outOctets = 5,
          .totalIn = 1, .totalOut = 1},
         std::nullopt, 10},
        {"internet-facing address",
         {.ip = QStringLiteral("203.0.113.9")}, QStringLiteral("203.0.113.9"), 40},
        {"counters both non-zero", {.inOctets = 10, .outOctets = 20}, std::nullopt, 20},
        {"one counter zero", {.inOctets = 10, .outOctets = 0}, std::nullopt, 10},
        {"totals both non-zero", {.totalIn = 1, .totalOut = 2}, std::nullopt, 20},
        {"ppp name", {.descr = QStringLiteral("ppp0")}, std::nullopt, 20},
        {"wlan name", {.descr = QStringLiteral("wlan0")}, std::nullopt, 20},
        {"PPP is case-sensitive", {.descr = QStringLiteral("PPP0")}, std::nullopt, 10},
        {"everything",
         {.descr = QStringLiteral("ppp0"), .ip = QStringLiteral("203.0.113.9"), .inOctets = 1, .outOctets = 1,
          .totalIn = 1, .totalOut = 1},
         QStringLiteral("203.0.113.9"), 70},
    };
    for (const Case &c : cases) {
        const CAInterfaceRef row = snmpRow(c.row);
        // This is the raw sum before rescaling, so it can exceed the 50 at which stored scores
        // end.
        EXPECT_EQ(CAInterfaceRanking::firstPassScore(*row, c.internet), c.expected) << c.name;
    }
}

TEST(InterfaceRanking, RescalesToFiftyAndSortsAutomaticFirst)
{
    // 10 for being up, 20 for the public address, 10 for the counters and 10 for the ppp name make
    // 50. No internet address is passed below, so that bonus is missing and the scale factor is
    // exactly 1.
    const CAInterfaceRef best = snmpRow({.descr = QStringLiteral("ppp0"), .ip = QStringLiteral("203.0.113.9"),
                                         .inOctets = 1, .outOctets = 1});
    const CAInterfaceRef middle = snmpRow({.ip = QStringLiteral("10.0.0.1")});
    const CAInterfaceRef low = snmpRow({.descr = QStringLiteral("lo"), .ip = QStringLiteral("127.0.0.1")});
    const CAInterfaceRef automatic = automaticRow();
    // Deliberately out of order, so that the sort has to move rows.
    CAInterfaceList rows {low, middle, automatic, best};
    CAInterfaceRanking::scoreInterfacesList(rows, std::nullopt);
    EXPECT_FLOAT_EQ(float(*best->interfaceScore()), 50.0f);      // 50 of 50
    EXPECT_FLOAT_EQ(float(*middle->interfaceScore()), 20.0f);    // 20 × 50/50
    EXPECT_FLOAT_EQ(float(*automatic->interfaceScore()), 10.0f); // statuses "down": 10
    CAInterfaceRanking::sortInterfacesByScore(rows);
    // The automatic row and the loopback row both score 10, yet one comes first and the other
    // last: the row's kind decides here, not its score.
    EXPECT_EQ(rows, (CAInterfaceList {automatic, best, middle, low}));

    // One row gets 50; an empty list is left alone.
    CAInterfaceList one {snmpRow({})};
    // The raw score is 10 and also the highest, so it becomes 10 × 50/10 = 50. A score therefore
    // ranks a row within its own list and says nothing about its absolute quality.
    CAInterfaceRanking::scoreInterfacesList(one, std::nullopt);
    EXPECT_FLOAT_EQ(float(*one.first()->interfaceScore()), 50.0f);
    CAInterfaceList none;
    CAInterfaceRanking::scoreInterfacesList(none, std::nullopt);
    EXPECT_TRUE(none.isEmpty());

    // 30 of 90 → 16.66…, 10 of 90 stays below; equal whole parts keep their order.
    const CAInterfaceRef a = snmpRow({}), b = snmpRow({});
    // 16.6 and 16.9 share the whole part 16, so the sort must treat them as equal although the
    // second is higher. Both starting orders are tried, because a single one could come out right
    // by chance.
    a->setInterfaceScore(16.6);
    b->setInterfaceScore(16.9);
    CAInterfaceList tie {a, b};
    CAInterfaceRanking::sortInterfacesByScore(tie);
    EXPECT_EQ(tie, (CAInterfaceList {a, b}));
    CAInterfaceList tie2 {b, a};
    CAInterfaceRanking::sortInterfacesByScore(tie2);
    EXPECT_EQ(tie2, (CAInterfaceList {b, a}));
    // The score is the last line of the tool tip, and section() with -1 picks that line. It reads
    // the 50 stored by the scoring above.
    EXPECT_EQ(CAInterfaceDisplay::toolTipForSnmpInterface(*best).section(QLatin1Char('\n'), -1),
              QStringLiteral("Score: 5 stars"));
}

TEST(InterfaceRanking, RowTextsAndImages)
{
    const CAInterfaceRef automatic = automaticRow();
    EXPECT_EQ(CAInterfaceDisplay::primaryText(*automatic).string(), QStringLiteral("Primary (Automatic)"));
    EXPECT_EQ(CAInterfaceDisplay::secondaryText(*automatic),
              QStringLiteral("Automatically choose the primary, preferred interface"));
    EXPECT_EQ(CAInterfaceDisplay::interfaceTypeIcon(*automatic), QStringLiteral("wand.and.stars"));
    // No icon at all, as opposed to the grey or red bullet of an interface that isn't working.
    EXPECT_FALSE(CAInterfaceDisplay::statusIcon(*automatic));
    EXPECT_TRUE(CAInterfaceDisplay::inRate(*automatic).isEmpty());
    EXPECT_TRUE(CAInterfaceDisplay::outRate(*automatic).isEmpty());

    // Status bullets.
    EXPECT_EQ(CAInterfaceDisplay::statusIcon(*snmpRow({})), QStringLiteral("icon_yellow_bullet"));
    // Same row as before but with both counters above zero, which is what turns yellow into green.
    EXPECT_EQ(CAInterfaceDisplay::statusIcon(*snmpRow({.inOctets = 1, .outOctets = 1})),
              QStringLiteral("icon_green_bullet"));
    // Dormant counts as working: with traffic it is green like an interface that is up.
    EXPECT_EQ(CAInterfaceDisplay::statusIcon(*snmpRow({.oper = QStringLiteral("dormant(5)"), .inOctets = 1, .outOctets = 1})),
              QStringLiteral("icon_green_bullet"));
    // The administrative status is still up here, so the operational status alone is enough for
    // red.
    EXPECT_EQ(CAInterfaceDisplay::statusIcon(*snmpRow({.oper = QStringLiteral("down(2)")})),
              QStringLiteral("icon_red_bullet"));
    // Local rows have an active flag in place of the two SNMP statuses. Inactive gives grey, while
    // active without traffic gives red, where a quiet SNMP row is yellow.
    const CAInterfaceRef inactive = CAInterface::initWithInterfaceAttributes(
        {{Keys::InterfaceAttributeBsdName, QStringLiteral("eth9")}, {Keys::InterfaceAttributeActive, false}},
        CAInterface::LocalInterfaceRow);
    EXPECT_EQ(CAInterfaceDisplay::statusIcon(*inactive), QStringLiteral("icon_grey_bullet"));
    EXPECT_EQ(CAInterfaceDisplay::secondaryText(*inactive), QStringLiteral("(no addresses)"));
    const CAInterfaceRef activeQuiet = CAInterface::initWithInterfaceAttributes(
        {{Keys::InterfaceAttributeBsdName, QStringLiteral("eth8")}, {Keys::InterfaceAttributeActive, true}},
        CAInterface::LocalInterfaceRow);
    EXPECT_EQ(CAInterfaceDisplay::statusIcon(*activeQuiet), QStringLiteral("icon_red_bullet"));

    // Kind images.
    EXPECT_EQ(CAInterfaceDisplay::interfaceTypeIcon(*snmpRow({.type = QStringLiteral("ieee80211(71)")})),
              QStringLiteral("wifi"));
    // The type still says Ethernet here, so the name alone is enough for the wireless image.
    EXPECT_EQ(CAInterfaceDisplay::interfaceTypeIcon(*snmpRow({.descr = QStringLiteral("wlan0")})), QStringLiteral("wifi"));
    EXPECT_EQ(CAInterfaceDisplay::interfaceTypeIcon(*snmpRow({.type = QStringLiteral("softwareLoopback(24)")})),
              QStringLiteral("arrow.uturn.backward"));
    EXPECT_EQ(CAInterfaceDisplay::interfaceTypeIcon(*snmpRow({})), QStringLiteral("arrow.left.arrow.right"));
    // A local row of type Ethernet has its own image, while the SNMP row of type ethernetCsmacd
    // above gets the general arrows.
    const CAInterfaceRef ethernet = CAInterface::initWithInterfaceAttributes(
        {{Keys::InterfaceAttributeBsdName, QStringLiteral("eth0")}, {Keys::InterfaceAttributeType, QStringLiteral("Ethernet")}},
        CAInterface::LocalInterfaceRow);
    EXPECT_EQ(CAInterfaceDisplay::interfaceTypeIcon(*ethernet), QStringLiteral("icon_dashboard_ethernet"));
    const CAInterfaceRef internet = snmpRow({.ip = QStringLiteral("203.0.113.9")});
    // The display calls are not given the internet address, so scoring has to leave its finding on
    // the row. Without this call the globe and the "Internet" text would have nothing to go by.
    CAInterfaceRanking::scoreInterfacesList({internet}, QStringLiteral("203.0.113.9"));
    EXPECT_EQ(CAInterfaceDisplay::interfaceTypeIcon(*internet), QStringLiteral("globe"));
    EXPECT_EQ(CAInterfaceDisplay::secondaryText(*internet), QStringLiteral("Internet (203.0.113.9)"));

    // Friendly names: the full name, an empty one gives a blank and the description.
    const CAInterfaceRef local = CAInterface::initWithInterfaceAttributes(
        {{Keys::InterfaceAttributeBsdName, QStringLiteral("eth0")}, {Keys::InterfaceAttributeFullName, QStringLiteral("Ethernet")}},
        CAInterface::LocalInterfaceRow);
    const AttributedText title = CAInterfaceDisplay::primaryText(*local);
    EXPECT_EQ(title.string(), QStringLiteral("Ethernet (eth0)"));
    // Stops the test here if the count is wrong, because the lines below index both runs.
    ASSERT_EQ(title.runs().size(), 2);
    EXPECT_NE(title.runs().at(0).color, title.runs().at(1).color);
    // Selection changes the colour of the bracketed part to white, and the text is built anew on
    // each call, so the change shows at once.
    local->setIsSelected(true);
    EXPECT_EQ(CAInterfaceDisplay::primaryText(*local).runs().at(1).color, QColor(Qt::white));
    // A full name that is present but empty isn't treated as missing: the blank before the bracket
    // stays, and a single run is left.
    const CAInterfaceRef emptyName = CAInterface::initWithInterfaceAttributes(
        {{Keys::InterfaceAttributeBsdName, QStringLiteral("eth1")}, {Keys::InterfaceAttributeFullName, QStringLiteral("")}},
        CAInterface::LocalInterfaceRow);
    EXPECT_EQ(CAInterfaceDisplay::primaryText(*emptyName).string(), QStringLiteral(" (eth1)"));
    EXPECT_EQ(CAInterfaceDisplay::primaryText(*emptyName).runs().size(), 1);
    // Device text with "%" stays as it is.
    const CAInterfaceRef named = snmpRow({.descr = QStringLiteral("eth%1")});
    EXPECT_EQ(CAInterfaceDisplay::primaryText(*named).string(), QStringLiteral("eth%1"));
    // Building this text with chained arg() calls would put the type into the name's "%1". The
    // name must come through unchanged in front of the type line.
    EXPECT_TRUE(CAInterfaceDisplay::toolTipForSnmpInterface(*named).startsWith(QStringLiteral("Name: eth%1\nType: ethernetCsmacd(6)\n")));

    // Rates: whole bytes per second, arrow, bold number and light unit.
    named->setInBytesSec(2048.7);
    // The first run is the number, bold at 12 points. The second holds the unit and the arrow at
    // 10 points.
    const AttributedText rate = CAInterfaceDisplay::inRate(*named);
    EXPECT_TRUE(rate.string().endsWith(QStringLiteral("↓")));
    // The alignment is a set of flags, so it is masked to leave room for a vertical one.
    EXPECT_EQ(rate.alignment() & Qt::AlignRight, Qt::AlignRight);
    ASSERT_EQ(rate.runs().size(), 2);
    EXPECT_TRUE(rate.runs().at(0).font.bold());
    EXPECT_DOUBLE_EQ(rate.runs().at(0).font.pointSizeF(), 12);
    EXPECT_FALSE(rate.runs().at(1).font.bold());
    EXPECT_DOUBLE_EQ(rate.runs().at(1).font.pointSizeF(), 10);
    // Without a unit there is nothing to set apart, so the text stays in one run.
    EXPECT_EQ(CAInterfaceDisplay::attributedRateString(QStringLiteral("12")).runs().size(), 1);

    // Darker for a higher score, never out of range.
    EXPECT_GT(CAInterfaceRanking::textColorForScore(10).redF(), CAInterfaceRanking::textColorForScore(30).redF());
    // 50 is the top of the rescaled range and so the darkest case. A colour component out of range
    // would make the QColor invalid.
    EXPECT_TRUE(CAInterfaceRanking::textColorForScore(50).isValid());
    // Only digits at the very start count: reading stops at the blank after 100000000, and "up(1)"
    // gives 0 because its digit comes later.
    EXPECT_DOUBLE_EQ(CAInterfaceRanking::leadingNumber(QStringLiteral("100000000 bits")), 100000000.0);
    EXPECT_DOUBLE_EQ(CAInterfaceRanking::leadingNumber(QStringLiteral("up(1)")), 0.0);
}

// Link speeds are bits per second (ifHighSpeed past ifSpeed's ceiling), hardware
// addresses two hex digits a byte, statuses words.
TEST(InterfaceRanking, DeviceFiguresReadAsPeopleWriteThem)
{
    // An invalid QVariant stands for an attribute the device didn't report. ifSpeed ends at
    // 4294967295 (2^32 - 1), and ifHighSpeed counts millions of bits per second, so 10000 there
    // reads as 10 Gbit/s. Without it the ceiling itself is shown, rounded to 4.3 Gbit/s. A speed
    // of 0 is shown as nothing, like a missing one.
    const struct {
        QVariant speed, highSpeed;
        const char *text;
    } speeds[] = {
        {QStringLiteral("4294967295"), QStringLiteral("10000"), "10 Gbit/s"},
        {QStringLiteral("4294967295"), QVariant(), "4.3 Gbit/s"},
        {QStringLiteral("1000000000"), QStringLiteral("1000"), "1 Gbit/s"},
        {QStringLiteral("100000000"), QVariant(), "100 Mbit/s"},
        {QStringLiteral("2500000000"), QVariant(), "2.5 Gbit/s"},
        {QStringLiteral("10000000"), QVariant(), "10 Mbit/s"},
        {QStringLiteral("0"), QVariant(), ""},
        {QVariant(), QVariant(), ""},
    };
    for (const auto &c : speeds) {
        QVariantMap attributes{{QStringLiteral("IF-MIB::ifDescr"), QStringLiteral("eth0")}};
        // The key is left out entirely, so the row sees a missing attribute and not an empty
        // value.
        if (c.speed.isValid())
            attributes.insert(QStringLiteral("IF-MIB::ifSpeed"), c.speed);
        if (c.highSpeed.isValid())
            attributes.insert(QStringLiteral("IF-MIB::ifHighSpeed"), c.highSpeed);
        const CAInterfaceRef row = CAInterface::initWithInterfaceAttributes(attributes, CAInterface::SnmpInterface);
        EXPECT_EQ(CAInterfaceDisplay::linkSpeedText(*row), QLatin1String(c.text)) << c.speed.toString().toStdString();
        // The line breaks on both sides pin the whole value. They also show that an unknown speed
        // keeps its line, with nothing after the label.
        EXPECT_TRUE(CAInterfaceDisplay::toolTipForSnmpInterface(*row).contains(QStringLiteral("\nSpeed: ") + QLatin1String(c.text) + QLatin1Char('\n')));
    }

    // Each part is padded to two digits and put in lower case: 2 becomes 02 and 1A becomes 1a.
    // Text that isn't a hardware address comes back unchanged.
    const struct {
        const char *in, *out;
    } addresses[] = {
        {"2:0:0:0:0:63", "02:00:00:00:00:63"},
        {"0:1A:2b:3:44:5", "00:1a:2b:03:44:05"},
        {"02:00:00:00:00:63", "02:00:00:00:00:63"},
        {"", ""},
        {"not an address", "not an address"},
    };
    for (const auto &c : addresses)
        EXPECT_EQ(CAInterfaceDisplay::macAddressText(QLatin1String(c.in)), QLatin1String(c.out)) << c.in;
    // With no IP address the second line falls back to the hardware address, in its padded form.
    const CAInterfaceRef noIp = CAInterface::initWithInterfaceAttributes(
        {{QStringLiteral("IF-MIB::ifDescr"), QStringLiteral("eth0")}, {QStringLiteral("IF-MIB::ifPhysAddress"), QStringLiteral("2:0:0:0:0:63")}},
        CAInterface::SnmpInterface);
    EXPECT_EQ(CAInterfaceDisplay::secondaryText(*noIp), QStringLiteral("02:00:00:00:00:63"));

    // A status may arrive as a word with its number, as a bare number in text, as an integer or as
    // a plain word. Numbers are turned into words, 1 into up and 7 into lowerLayerDown. 9 has no
    // word and is shown as it is, and a missing status gives an empty text.
    const struct {
        QVariant in;
        const char *out;
    } statuses[] = {
        {QStringLiteral("up(1)"), "up"},          {QStringLiteral("down(2)"), "down"},
        {QStringLiteral("dormant(5)"), "dormant"}, {QStringLiteral("1"), "up"},
        {qint64(7), "lowerLayerDown"},            {QStringLiteral("9"), "9"},
        {QStringLiteral("up"), "up"},             {QVariant(), ""},
    };
    for (const auto &c : statuses)
        EXPECT_EQ(CAInterfaceDisplay::statusText(c.in), QLatin1String(c.out)) << c.in.toString().toStdString();
}
