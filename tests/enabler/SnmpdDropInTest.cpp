/*
 * Exercises the text functions of SnmpdDropIn on strings held in memory, so no agent, file or root
 * access is involved. Two tables pin what rewriting and reading make of a configuration, the first
 * as whole output texts. The later tests check which communities and networks are accepted, then
 * build drop-ins with forCommunity and pass them to isCorvaneDropIn, which must return the values
 * that went in and refuse altered texts. The last one checks the redacted form. The tests share no
 * mutable state and can run in any order.
 */
#include "SnmpdDropIn.h"

#include <gtest/gtest.h>

namespace {

// The capitalised COMMUNITY and NETWORK/24 are placeholders that rewrite puts back when it
// withholds a value. The single blank after each com2sec matters, because rewrite copies a line
// with two blanks there unchanged.
const QString stockMac = QStringLiteral(
    "# sample agent configuration\n"
    "com2sec local     localhost       COMMUNITY\n"
    "com2sec mynetwork NETWORK/24       COMMUNITY\n"
    "group MyROGroup v1         local\n"
    "view all    included  .1                               80\n");

struct RewriteCase {
    const char *name;
    QString input;
    // Without a community the localhost line stays as it was, and the network line falls back to
    // both placeholders even when networkAccess is true.
    std::optional<QString> community;
    std::optional<QString> network;
    bool networkAccess;
    QString expected;
    // Left out by the rows that expect no agentaddress line. Network access without an address
    // adds none, as the first row shows.
    std::optional<QString> listenAddress = std::nullopt;
};

// Rewritten lines get new security names and fixed column spacing whatever the input's spacing
// was; other lines keep theirs. CR and LF each count as a line break, so "a\r\nb" becomes three
// lines with an empty middle one. Empty lines vanish only at the start of the text.
TEST(SnmpdDropInRewrite, TableOfFilesGivesExactBytes)
{
    const std::vector<RewriteCase> cases = {
        {"stock file, community and network", stockMac, QStringLiteral("abc"), QStringLiteral("192.168.1.0/24"), true,
         QStringLiteral("# sample agent configuration\n"
                        "com2sec corvaneLocal     localhost       abc\n"
                        "com2sec corvaneNetwork 192.168.1.0/24       abc\n"
                        "group MyROGroup v1         local\n"
                        "view all    included  .1                               80\n")},
        {"network access off keeps the placeholder", QStringLiteral("com2sec mynetwork 10.0.0.0/8 xyz\n"),
         QStringLiteral("abc"), QStringLiteral("10.0.0.0/8"), false,
         QStringLiteral("com2sec corvaneNetwork NETWORK/24       COMMUNITY\n")},
        {"no community: localhost line unchanged, network line placeholder",
         QStringLiteral("com2sec local localhost old\ncom2sec mynetwork 10.0.0.0/8 old"), std::nullopt,
         QStringLiteral("10.0.0.0/8"), true,
         QStringLiteral("com2sec local localhost old\ncom2sec corvaneNetwork NETWORK/24       COMMUNITY")},
        {"two blanks after com2sec: copied unchanged", QStringLiteral("com2sec  mynetwork NETWORK/24 COMMUNITY\n"),
         QStringLiteral("abc"), QStringLiteral("10.0.0.0/8"), true,
         QStringLiteral("com2sec  mynetwork NETWORK/24 COMMUNITY\n")},
        {"indented line copied unchanged", QStringLiteral(" com2sec local localhost COMMUNITY"), QStringLiteral("abc"),
         std::nullopt, false, QStringLiteral(" com2sec local localhost COMMUNITY")},
        {"leading empty lines vanish, trailing newline stays",
         QStringLiteral("\n\ncom2sec local localhost x\n"), QStringLiteral("abc"), std::nullopt, false,
         QStringLiteral("com2sec corvaneLocal     localhost       abc\n")},
        {"CR LF becomes two line feeds", QStringLiteral("a\r\nb"), QStringLiteral("abc"), std::nullopt, false,
         QStringLiteral("a\n\nb")},
        {"comment line is not rewritten", QStringLiteral("#com2sec local localhost x\n"), QStringLiteral("abc"),
         std::nullopt, false, QStringLiteral("#com2sec local localhost x\n")},
        // Other devices reach the agent on this machine's address.
        {"network access adds the listening address after the network line",
         QStringLiteral("com2sec corvaneNetwork NETWORK/24 COMMUNITY\nview v included .1\n"), QStringLiteral("abc"),
         QStringLiteral("192.168.1.0/24"), true,
         QStringLiteral("com2sec corvaneNetwork 192.168.1.0/24       abc\nagentaddress udp:192.168.1.7:161\n"
                        "view v included .1\n"),
         QStringLiteral("192.168.1.7")},
        {"an earlier listening address is replaced",
         QStringLiteral("agentaddress udp:10.0.0.9:161\ncom2sec mynetwork 10.0.0.0/8 x\n"), QStringLiteral("abc"),
         QStringLiteral("192.168.1.0/24"), true,
         QStringLiteral("com2sec corvaneNetwork 192.168.1.0/24       abc\nagentaddress udp:192.168.1.7:161\n"),
         QStringLiteral("192.168.1.7")},
        {"network access off drops the listening address",
         QStringLiteral("com2sec corvaneNetwork 10.0.0.0/8 x\nagentaddress udp:10.0.0.9:161\n"), QStringLiteral("abc"),
         QStringLiteral("10.0.0.0/8"), false, QStringLiteral("com2sec corvaneNetwork NETWORK/24       COMMUNITY\n"),
         QStringLiteral("10.0.0.9")},
    };
    for (const RewriteCase &c : cases) {
        // A failing row does not stop the loop, so the streamed name is what tells which row
        // broke.
        EXPECT_EQ(SnmpdDropIn::rewrite(c.input, c.community, c.network, c.networkAccess, c.listenAddress).toStdString(),
                  c.expected.toStdString())
            << c.name;
    }
}

// Reading is more lenient than rewriting: tabs, indents and runs of blanks separate tokens here,
// while rewrite leaves an indented line alone. A line can therefore be read and still not be
// replaced.
TEST(SnmpdDropInRead, SampleFiles)
{
    using Lines = SnmpdDropIn::CommunityLines;
    struct Case {
        const char *name;
        QString text;
        // Filled in order: localhost community, network, network community, listening address.
        // Members a row omits keep their defaults, so {} demands that nothing at all was found.
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"stock", stockMac, {QStringLiteral("COMMUNITY"), QStringLiteral("NETWORK/24"), QStringLiteral("COMMUNITY")}},
        {"tabs, several blanks and indent",
         QStringLiteral("  com2sec\tlocal   localhost \t abc\n\tcom2sec mynetwork  10.0.0.0/24\tdef\n"),
         {QStringLiteral("abc"), QStringLiteral("10.0.0.0/24"), QStringLiteral("def")}},
        {"commented line is not read", QStringLiteral("#com2sec local localhost abc\n"), {}},
        {"last localhost line wins",
         QStringLiteral("com2sec local localhost one\ncom2sec local localhost two\n"), {QStringLiteral("two")}},
        {"a line of three tokens names nothing", QStringLiteral("com2sec local localhost\n"), {}},
        {"CR line breaks", QStringLiteral("com2sec local localhost abc\rcom2sec mynetwork 10.0.0.0/8 abc\r"),
         {QStringLiteral("abc"), QStringLiteral("10.0.0.0/8"), QStringLiteral("abc")}},
        {"Debian stock file has no com2sec lines",
         QStringLiteral("agentaddress  127.0.0.1,[::1]\nrocommunity  public default -V systemonly\n"), {}},
        {"Corvane's own names and the listening address",
         QStringLiteral("com2sec corvaneLocal localhost abc\ncom2sec corvaneNetwork 10.0.0.0/8 abc\n"
                        "agentaddress udp:10.1.2.3:161\n"),
         {QStringLiteral("abc"), QStringLiteral("10.0.0.0/8"), QStringLiteral("abc"), QStringLiteral("10.1.2.3")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SnmpdDropIn::read(c.text), c.expected) << c.name;
}

TEST(SnmpdDropInValidation, CommunitiesAndNetworks)
{
    for (const char *good : {"a", "public-2._~", "AZaz09"})
        EXPECT_TRUE(SnmpdDropIn::isValidCommunity(QString::fromLatin1(good))) << good;
    // The longest accepted length; 65 characters are refused below.
    EXPECT_TRUE(SnmpdDropIn::isValidCommunity(QString(64, QLatin1Char('x'))));
    // Blanks, quotes, line breaks and # could change how a configuration line is parsed. COMMUNITY
    // has acceptable letters but is refused because it is the placeholder for an unset value.
    for (const QString &bad : {QString(), QString(65, QLatin1Char('x')), QStringLiteral("two words"),
                               QStringLiteral("quo\"te"), QStringLiteral("it's"), QStringLiteral("new\nline"),
                               QStringLiteral("tab\t"), QStringLiteral("COMMUNITY"), QStringLiteral("ümlaut"),
                               QStringLiteral("a/b"), QStringLiteral("a#b")})
        EXPECT_FALSE(SnmpdDropIn::isValidCommunity(bad)) << bad.toStdString();

    for (const char *good : {"192.168.1.0/24", "10.0.0.0/8", "10.116.3.4/32", "172.16.0.0/12"})
        EXPECT_TRUE(SnmpdDropIn::isValidNetwork(QString::fromLatin1(good))) << good;
    for (const char *bad : {"0.0.0.0/0", "/0", "NETWORK/24", "192.168.1.1/24", "192.168.1.0", "192.168.1.0/33",
                            "256.0.0.0/8", "010.0.0.0/8", "192.168.1.0/24 ", "10.0.0.0/8\n", "::1/128", "a.b.c.d/8"})
        EXPECT_FALSE(SnmpdDropIn::isValidNetwork(QString::fromLatin1(bad))) << bad;
}

TEST(SnmpdDropInValidation, OnlyCorvaneDropInsAreOurs)
{
    QString community;
    std::optional<QString> network;
    const QString local = SnmpdDropIn::forCommunity(QStringLiteral("s3cret"), std::nullopt);
    // The outputs are read next, so a refusal has to end the test here.
    ASSERT_TRUE(SnmpdDropIn::isCorvaneDropIn(local, &community, &network));
    EXPECT_EQ(community, QStringLiteral("s3cret"));
    // The network line is present but holds placeholders, which must be reported as no network.
    EXPECT_FALSE(network.has_value());
    EXPECT_TRUE(local.contains(QStringLiteral("com2sec corvaneNetwork NETWORK/24       COMMUNITY\n")));
    // Security names of Corvane's own, never ones another configuration may map.
    EXPECT_FALSE(local.contains(QStringLiteral(" local ")) || local.contains(QStringLiteral("mynetwork")));
    EXPECT_FALSE(local.contains(QStringLiteral("agentaddress")));

    std::optional<QString> listen;
    const QString open = SnmpdDropIn::forCommunity(QStringLiteral("s3cret"), QStringLiteral("10.116.0.0/16"),
                                                   QStringLiteral("10.116.4.5"));
    ASSERT_TRUE(SnmpdDropIn::isCorvaneDropIn(open, &community, &network, &listen));
    EXPECT_EQ(network, QStringLiteral("10.116.0.0/16"));
    EXPECT_EQ(listen, QStringLiteral("10.116.4.5"));
    // The leading line feed proves that the directive starts a line of its own.
    EXPECT_TRUE(open.contains(QStringLiteral("\nagentaddress udp:10.116.4.5:161\n")));

    // An open network needs an address of this machine inside it.
    for (const char *address : {"", "10.117.0.1", "127.0.0.1", "10.116.4.5 ", "10.116.004.5", "::1"}) {
        const QString text = SnmpdDropIn::forCommunity(QStringLiteral("s3cret"), QStringLiteral("10.116.0.0/16"),
                                                       *address ? std::optional(QString::fromLatin1(address))
                                                                : std::nullopt);
        EXPECT_FALSE(SnmpdDropIn::isCorvaneDropIn(text)) << address;
    }

    EXPECT_FALSE(SnmpdDropIn::isCorvaneDropIn(SnmpdDropIn::stockText()));
    // One extra directive is enough to lose recognition, even after an otherwise genuine text.
    EXPECT_FALSE(SnmpdDropIn::isCorvaneDropIn(local + QStringLiteral("rwcommunity private\n")));
    EXPECT_FALSE(SnmpdDropIn::isCorvaneDropIn(QStringLiteral("com2sec local     localhost       s3cret\n")));
    EXPECT_FALSE(SnmpdDropIn::isCorvaneDropIn(local + QStringLiteral("agentaddress udp:0.0.0.0:161\n")));
    EXPECT_FALSE(SnmpdDropIn::isCorvaneDropIn(
        SnmpdDropIn::rewrite(SnmpdDropIn::stockText(), QStringLiteral("s3cret"), QStringLiteral("0.0.0.0/0"), true)));
}

TEST(SnmpdDropInRedaction, CommunitiesNeverReachLogs)
{
    const QString text = SnmpdDropIn::forCommunity(QStringLiteral("s3cret"), QStringLiteral("10.116.0.0/16"),
                                                   QStringLiteral("10.116.0.9"));
    const QString redacted = SnmpdDropIn::redacted(text);
    EXPECT_FALSE(redacted.contains(QStringLiteral("s3cret")));
    // The network stays readable in the redacted text; just the community is replaced.
    EXPECT_TRUE(redacted.contains(QStringLiteral("com2sec corvaneNetwork 10.116.0.0/16       <redacted>")));
}

} // namespace
