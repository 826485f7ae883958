/*
 * Checks Snmp from its text conversions up to live requests. The first suites need no agent: they
 * feed printed values, names and error texts to Snmp, and try to open sessions whose settings must
 * be refused. The SnmpSessionTest suite then talks to the agent behind SnmpAgentFixture: a test
 * configures an Snmp object, may open the session itself, sends get, walk or set, and compares the
 * records with the status left on the same object. The result of get has three forms that callers
 * must tell apart: no value on failure, an empty list, or a list of records. Later tests put
 * several sessions in one process to show that they do not disturb each other.
 */
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "LogCapture.h"
#include "Snmp.h"
#include "SnmpAgentFixture.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Returns the value of the first record with this name. The "<missing>" marker keeps an absent
// name apart from a record that is there with an empty value, which is a legitimate answer for a
// missing instance over v2c.
QString valueOf(const Snmp::Records &records, const QString &name)
{
    for (const auto &record : records)
        if (record.value(QStringLiteral("oidName")).toString() == name)
            return record.value(QStringLiteral("oidValue")).toString();
    return QStringLiteral("<missing>");
}
} // namespace

// Converting printed values and names.
TEST(SnmpConversion, ValueTextsLoseTypePrefixAndQuotes)
{
    // Rows at the edges of the rule: a lone quote has no partner, so it is kept as text; the
    // "Wrong Type" row carries two prefixes and loses both, leaving "5"; a "No Such Instance"
    // message is no value at all and becomes the empty string, just as an empty input does.
    struct Case {
        const char *printed;
        const char *expected;
    } cases[] = {
        {"STRING: \"eth0\"", "eth0"},
        {"STRING: eth0", "eth0"},
        {"STRING: 'x y'", "x y"},
        {"STRING: \"", "\""},
        {"INTEGER: up(1)", "up(1)"},
        {"Counter64: 1234", "1234"},
        {"Wrong Type (should be Counter32): Gauge32: 5", "5"},
        {"No Such Instance currently exists at this OID", ""},
        {"STRING: ", ""},
        {"", ""},
    };
    // The printed input is added to the failure message, because the loop would otherwise not show
    // which row failed.
    for (const Case &c : cases)
        EXPECT_EQ(Snmp::valueTextFromPrintedValue(QString::fromUtf8(c.printed)), QString::fromUtf8(c.expected))
            << c.printed;
}

TEST(SnmpConversion, NamesAreStrippedAndOldModuleRenamed)
{
    // The flag asks for the index to be cut off. The module rename is separate from it, and here
    // both apply to one name.
    EXPECT_EQ(Snmp::nameTextFromPrintedName(QStringLiteral("RFC1213-MIB::ifDescr.2"), true),
              QStringLiteral("IF-MIB::ifDescr"));
    EXPECT_EQ(Snmp::nameTextFromPrintedName(QStringLiteral("IF-MIB::ifDescr.2"), false),
              QStringLiteral("IF-MIB::ifDescr.2"));
    EXPECT_EQ(Snmp::nameTextFromPrintedName(QStringLiteral("IF-MIB::ifInOctets.3"), true),
              QStringLiteral("IF-MIB::ifInOctets"));
    EXPECT_EQ(Snmp::nameTextFromPrintedName(QStringLiteral("IP-MIB::ipAdEntIfIndex.10.0.0.1"), true),
              QStringLiteral("IP-MIB::ipAdEntIfIndex.10.0.0"));
    // The old module name is replaced only where it is the whole module name; as the tail of a
    // longer one it stays.
    EXPECT_EQ(Snmp::nameTextFromPrintedName(QStringLiteral("X-RFC1213-MIB::a.1"), false),
              QStringLiteral("X-RFC1213-MIB::a.1"));
}

TEST(SnmpConversion, TimeoutInMicroseconds)
{
    // Seconds times 1,000,000. Both inputs are exact in binary floating point, so the results can
    // be compared for equality without a tolerance.
    EXPECT_EQ(Snmp::libraryTimeoutMicroseconds(0.5f), 500000);
    EXPECT_EQ(Snmp::libraryTimeoutMicroseconds(2.0f), 2000000);
}

// The error model.
TEST(SnmpErrorModel, RuleTableStatusCodesAndBullets)
{
    // Each row gives a raw error text and all that is derived from it. Colour and reachability are
    // separate results: "Interface down" is red yet reachable, while the unexpected text in the
    // last row is yellow yet not reachable. A new rule therefore needs both columns stated.
    struct Case {
        const char *error;
        const char *status;
        quint64 code;
        const char *image;
        bool reachable;
    } cases[] = {
        {"Unknown host (x)", "Hostname is unknown", 3, "icon_red_bullet", false},
        {"nodename nor servname provided, or not known", "Hostname is unknown", 3, "icon_red_bullet", false},
        {"Timeout: No Response from h\n", "No response", 5, "icon_red_bullet", false},
        {"timeout", "No response", 5, "icon_red_bullet", false},
        {"Unknown Object Identifier (Sub-id not found)", "The host is not responding to SNMP", 5,
         "icon_yellow_bullet", true},
        {"No Such Object available on this agent at this OID", "The Interface appears to be invalid", 5,
         "icon_yellow_bullet", true},
        {"Unknown user name", "User not found", 5, "icon_yellow_bullet", true},
        {"Authentication failure (incorrect password, community or key)", "Authentication failure", 5,
         "icon_yellow_bullet", true},
        {"Decryption error", "Authentication failure", 5, "icon_yellow_bullet", true}, // a wrong privacy pass phrase
        {"Security Name or Auth Key not set", "Hostname, community or credentials not set", 5, "icon_red_bullet",
         true},
        {"Password(s) too short", "Password too short", 5, "icon_yellow_bullet", true},
        {"Hostname, community or security credentials not set", "Hostname, community or credentials not set", 5,
         "icon_red_bullet", true},
        {"Interface down", "Interface down", 5, "icon_red_bullet", true},
        {"something nobody expected", "An unknown error occured", 5, "icon_yellow_bullet", false},
    };
    for (const Case &c : cases) {
        // A new object for each row, so that no text or flag from the row before can make a check
        // pass.
        Snmp snmp;
        // The raw text is matched loosely: "timeout" in lower case and "Timeout: No Response from
        // h" with its line break end in the same status, and a host name in brackets does not
        // disturb the match.
        snmp.setError(QString::fromUtf8(c.error));
        EXPECT_EQ(snmp.statusText(), QString::fromUtf8(c.status)) << c.error;
        EXPECT_EQ(snmp.status(), c.code) << c.error;
        EXPECT_EQ(snmp.statusImage(), QString::fromUtf8(c.image)) << c.error;
        EXPECT_EQ(snmp.isReachable(), c.reachable) << c.error;
        EXPECT_TRUE(snmp.hasError()) << c.error;
    }
}

TEST(SnmpErrorModel, UnmatchedTextBecomesUnknownErrorAndClearingIsGood)
{
    Snmp snmp;
    // An object that has not asked anything yet already counts as having an error, with code 3 and
    // the grey image, so it cannot be taken for one that had a good answer.
    EXPECT_EQ(snmp.status(), 3u);
    EXPECT_EQ(snmp.statusImage(), QStringLiteral("icon_grey_bullet"));
    EXPECT_TRUE(snmp.hasError());
    snmp.setError(QStringLiteral("weird"));
    // Text that no rule matches is not kept: the error message itself is replaced by the general
    // one, so "weird" can't be read back.
    EXPECT_EQ(snmp.errorMessage(), QStringLiteral("An unknown error occured"));
    EXPECT_EQ(snmp.extendedStatusText(), QStringLiteral("An unknown error occured"));
    // Setting an empty optional is not the same as clearing: it still gives the unknown error.
    // Only the clearError call below brings the object to the good state with code 0 and the green
    // image.
    snmp.setError(std::nullopt);
    EXPECT_EQ(snmp.statusText(), QStringLiteral("An unknown error occured"));
    snmp.clearError();
    EXPECT_EQ(snmp.statusText(), QStringLiteral("Good response received"));
    EXPECT_EQ(snmp.errorMessage(), QStringLiteral(""));
    EXPECT_FALSE(snmp.hasError());
    EXPECT_EQ(snmp.status(), 0u);
    EXPECT_EQ(snmp.statusImage(), QStringLiteral("icon_green_bullet"));
    // Code and image follow from the status text, so setting the text alone moves the code to 4.
    snmp.setStatusText(QStringLiteral("Checking..."));
    EXPECT_EQ(snmp.status(), 4u);
    snmp.setStatusText(QStringLiteral("Something else"));
    EXPECT_EQ(snmp.status(), 3u);
    // A text outside the known set has code 3 like a new object, but no image at all, so users of
    // statusImage must handle an optional without a value.
    EXPECT_FALSE(snmp.statusImage().has_value());
}

TEST(SnmpSessionOpen, RefusedBeforeConfigurationAndForMissingFields)
{
    LogCapture log;
    Snmp unconfigured;
    EXPECT_FALSE(unconfigured.initialseSnmpSession());
    EXPECT_TRUE(log.contains(QStringLiteral("Waring: SNMP has not been properly initted")));
    EXPECT_EQ(unconfigured.statusText(), QStringLiteral("An unknown error occured"));

    // What each security level demands: a user at 0, an authentication pass phrase as well at 1,
    // and a privacy pass phrase on top at 2. A pass phrase that is present but short has its own
    // status; "seven77" with seven characters is refused. Level 7 is refused even with all fields
    // filled, and with the same text as a missing field.
    struct Case {
        quint64 level;
        const char *user;
        const char *auth;
        const char *priv;
        const char *status;
    } cases[] = {
        {0, "", "", "", "Hostname, community or credentials not set"},
        {1, "u", "", "", "Hostname, community or credentials not set"},
        {2, "u", "authpassword1", "", "Hostname, community or credentials not set"},
        {2, "u", "authpassword1", "seven77", "Password too short"},
        {1, "u", "short", "", "Password too short"},
        {7, "u", "authpassword1", "privpassword1", "Hostname, community or credentials not set"},
    };
    for (const Case &c : cases) {
        Snmp snmp;
        snmp.initWithSnmpVersion(Snmp::V3, QStringLiteral("127.0.0.1:9"), QString(), c.level, 1, 1,
                                 QString::fromUtf8(c.user), QString::fromUtf8(c.auth), QString::fromUtf8(c.priv), 1);
        // The level and the privacy text are printed together because two rows differ only in the
        // latter.
        EXPECT_FALSE(snmp.initialseSnmpSession()) << c.level << c.priv;
        EXPECT_EQ(snmp.statusText(), QString::fromUtf8(c.status)) << c.level << c.priv;
    }
}

TEST(SnmpSessionOpen, HostsWithTransportPrefixesAreRefused)
{
    // A colon alone is not the reason for refusal, since address:port is the form used for other
    // hosts in these tests. It is the leading transport name that must not get through, because
    // the SNMP library would read it as a choice of transport; even "udp:" is refused. A space or
    // a semicolon in the name is refused too.
    for (const char *host : {"tcp:127.0.0.1:161", "unix:/tmp/agent", "udp:127.0.0.1:161", "bad host", "a;b"}) {
        Snmp snmp;
        snmp.initWithSnmpVersion(Snmp::V2c, QString::fromUtf8(host), QStringLiteral("public"), 0, 0, 0, {}, {}, {}, 1);
        EXPECT_FALSE(snmp.initialseSnmpSession()) << host;
        EXPECT_EQ(snmp.statusText(), QStringLiteral("Hostname is unknown")) << host;
    }
}

// Adds nothing to the fixture; it gives the suite its name, as GoogleTest takes the suite name
// from the class passed to TEST_F. GoogleTest also makes a new object of it for each test.
class SnmpSessionTest : public SnmpAgentFixture
{
};

TEST_F(SnmpSessionTest, GetWalkAndSetOverV1AndV2c)
{
    // Both community versions must give the same records and texts, so one body runs for each with
    // its own Snmp object.
    for (quint64 version : {quint64(Snmp::V1), quint64(Snmp::V2c)}) {
        Snmp snmp;
        configureCommunity(snmp, version);
        const auto records = snmp.get({QStringLiteral("SNMPv2-MIB::sysLocation.0"), QStringLiteral("IF-MIB::ifDescr.1"),
                                       QStringLiteral("IF-MIB::ifType.1"), QStringLiteral("IF-MIB::ifOperStatus.1")},
                                      false);
        ASSERT_TRUE(records.has_value()) << version;
        EXPECT_EQ(snmp.statusText(), QStringLiteral("Good response received"));
        EXPECT_EQ(valueOf(*records, QStringLiteral("SNMPv2-MIB::sysLocation.0")), QStringLiteral("Test bench"));
        EXPECT_EQ(valueOf(*records, QStringLiteral("IF-MIB::ifDescr.1")), QStringLiteral("lo"));
        // Enumerated integers come back as label and number together, "softwareLoopback(24)", not
        // as the bare number.
        EXPECT_EQ(valueOf(*records, QStringLiteral("IF-MIB::ifType.1")), QStringLiteral("softwareLoopback(24)"));
        EXPECT_EQ(valueOf(*records, QStringLiteral("IF-MIB::ifOperStatus.1")), QStringLiteral("up(1)"));

        const auto stripped = snmp.get({QStringLiteral("IF-MIB::ifDescr.1")}, true);
        ASSERT_TRUE(stripped.has_value());
        EXPECT_EQ(stripped->first().value(QStringLiteral("oidName")).toString(), QStringLiteral("IF-MIB::ifDescr"));

        // The agent's own interface count is the yardstick for the walk, so the test does not
        // depend on how many interfaces the machine has.
        const auto number = snmp.get({QStringLiteral("IF-MIB::ifNumber.0")}, false);
        ASSERT_TRUE(number && !number->isEmpty());
        // A walk must return the whole column and stop at its end. The size check catches lost or
        // extra rows, and the prefix with its final dot catches rows of a neighbouring column.
        const Snmp::Records descriptions = snmp.walk(QStringLiteral("IF-MIB::ifDescr"), false);
        EXPECT_EQ(descriptions.size(), number->first().value(QStringLiteral("oidValue")).toInt());
        for (const auto &record : descriptions)
            EXPECT_TRUE(record.value(QStringLiteral("oidName")).toString().startsWith(QStringLiteral("IF-MIB::ifDescr.")));
        EXPECT_EQ(snmp.statusText(), QStringLiteral("Good response received"));
    }

    // The three lists of set belong together by position: name, type, value. The second name can't
    // be resolved and is left out, while the first is still written, so one bad name does not stop
    // the others and the result holds one record for two names.
    Snmp writer;
    configureCommunity(writer, Snmp::V2c, QStringLiteral("private"));
    const Snmp::Records written =
        writer.set({QStringLiteral("NET-SNMP-AGENT-MIB::nsCacheTimeout.1.3.6.1.2.1.2.2"), QStringLiteral("BAD::name")},
                   {QStringLiteral("i"), QStringLiteral("i")}, {QStringLiteral("1"), QStringLiteral("1")});
    // Must be an ASSERT, since first() below may not be called on an empty list.
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written.first().value(QStringLiteral("oidValue")).toString(), QStringLiteral("1"));
    writer.setUpdateInterval();
    EXPECT_TRUE(writer.set({}, {}, {}).isEmpty());
}

TEST_F(SnmpSessionTest, SnmpV3AtEverySecurityLevel)
{
    // Covers no security, authentication only, and authentication with privacy. The two rows at
    // level 2 use different auth and priv numbers, 1 and 1 for shauser, 0 and 0 for md5user, so
    // both settings of each are used with real keys.
    struct Case {
        quint64 level, auth, priv;
        const char *user, *authKey, *privKey;
    } cases[] = {
        {0, 0, 0, "plainuser", "", ""},
        {1, 1, 0, "authuser", "authpassword1", ""},
        {2, 1, 1, "shauser", "shapassword1", "aespassword1"},
        {2, 0, 0, "md5user", "md5password1", "despassword1"},
    };
    for (const Case &c : cases) {
        Snmp snmp;
        configureV3(snmp, c.level, c.auth, c.priv, QString::fromUtf8(c.user), QString::fromUtf8(c.authKey),
                    QString::fromUtf8(c.privKey));
        // Opening the session as a step of its own separates a refused configuration from a
        // refused request when the test fails.
        ASSERT_TRUE(snmp.initialseSnmpSession()) << c.user;
        const auto records = snmp.get({QStringLiteral("SNMPv2-MIB::sysContact.0")}, false);
        ASSERT_TRUE(records.has_value()) << c.user << qPrintable(snmp.errorMessage().value_or(QString()));
        EXPECT_EQ(valueOf(*records, QStringLiteral("SNMPv2-MIB::sysContact.0")),
                  QStringLiteral("bench@example.invalid"));
        EXPECT_FALSE(snmp.walk(QStringLiteral("IF-MIB::ifDescr"), true).isEmpty());
    }
}

TEST_F(SnmpSessionTest, FailuresGiveTheirStatusTexts)
{
    // The rows hold functions because the two configure helpers take different arguments. The
    // lambdas capture nothing, so these helpers must stay callable without a fixture object.
    struct Case {
        const char *what;
        std::function<void(Snmp &)> configure;
        const char *status;
    } cases[] = {
        {"wrong community", [](Snmp &s) { configureCommunity(s, Snmp::V2c, QStringLiteral("nottheone"), 0.2f); },
         "No response"},
        {"unknown user",
         [](Snmp &s) { configureV3(s, 1, 1, 0, QStringLiteral("nobody"), QStringLiteral("authpassword1"), {}); },
         "User not found"},
        {"wrong pass phrase",
         [](Snmp &s) { configureV3(s, 1, 1, 0, QStringLiteral("authuser"), QStringLiteral("wrongpassword"), {}); },
         "Authentication failure"},
    };
    // An agent does not answer a wrong community, so that row ends by waiting out its retries and
    // is given a short time-out. The SNMPv3 rows are told apart by the reason that comes back. All
    // three share code 5, which is why the text is compared as well.
    for (const Case &c : cases) {
        Snmp snmp;
        c.configure(snmp);
        const auto records = snmp.get({QStringLiteral("SNMPv2-MIB::sysName.0")}, false);
        EXPECT_FALSE(records.has_value()) << c.what;
        EXPECT_EQ(snmp.statusText(), QString::fromUtf8(c.status))
            << c.what << ": " << qPrintable(snmp.errorMessage().value_or(QString()));
        EXPECT_EQ(snmp.status(), 5u) << c.what;
    }
}

TEST_F(SnmpSessionTest, ClosedPortTimesOutWithinTheTimeout)
{
    Snmp snmp;
    // The port comes from freeUdpPort, so no agent is expected to answer there and the request has
    // to run through all its retries.
    snmp.initWithSnmpVersion(Snmp::V2c, QStringLiteral("127.0.0.1:%1").arg(SnmpTestAgent::freeUdpPort()),
                             QStringLiteral("public"), 0, 0, 0, {}, {}, {}, 0.2f);
    QElapsedTimer timer;
    timer.start();
    const auto records = snmp.get({QStringLiteral("SNMPv2-MIB::sysName.0")}, false);
    const qint64 elapsed = timer.elapsed();
    EXPECT_FALSE(records.has_value());
    EXPECT_EQ(snmp.statusText(), QStringLiteral("No response"));
    EXPECT_EQ(snmp.errorMessage(), QStringLiteral("Timeout"));
    EXPECT_FALSE(snmp.isReachable());
    // One try and three retries of 0.2 s.
    EXPECT_GE(elapsed, 700);
    // Four waits of 0.2 s make 800 ms. The lower limit of 700 leaves some slack for timer rounding
    // but still fails if one retry is lost (600 ms); the upper one leaves room for a slow machine.
    EXPECT_LT(elapsed, 3000);

    // A walk has no optional result, so its failure shows only in the error state. Its message is
    // the longer one with the peer's address, where get leaves just "Timeout"; both lead to the
    // same status text.
    const Snmp::Records walked = snmp.walk(QStringLiteral("IF-MIB::ifDescr"), false);
    EXPECT_TRUE(walked.isEmpty());
    EXPECT_TRUE(snmp.errorMessage()->startsWith(QStringLiteral("Timeout: No Response from 127.0.0.1:")));
    EXPECT_EQ(snmp.statusText(), QStringLiteral("No response"));
}

// A process with a thousand targets holds a thousand sockets: a session
// whose socket is numbered above what select() can watch (1024) still gets
// its answers (v2c and v3) and its time-outs.
TEST_F(SnmpSessionTest, SessionsOnSocketsNumberedAboveSelectsLimitAnswerAndTimeOut)
{
    // Well above 1024, so that sockets opened after the fillers are surely out of select()'s
    // range. The 64 added below leaves descriptors for the sockets themselves: 1164 in all.
    constexpr int HighDescriptor = 1100;
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Copied before any change, so that the soft limit can be put back at the end of the test.
    const rlimit before = limit;
    // A process without privileges can't raise its hard limit, so a low one is a property of the
    // machine and skips the test instead of failing it.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < rlim_t(HighDescriptor + 64))
        GTEST_SKIP() << "the open-files limit (" << limit.rlim_max << ") is below " << HighDescriptor + 64;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < rlim_t(HighDescriptor + 64)) {
        limit.rlim_cur = rlim_t(HighDescriptor + 64);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    std::vector<int> fillers;
    // The system hands out the lowest free descriptor number, so the numbers below have to be
    // occupied before a new socket can get a high one. The loop ends at the first number of 1100
    // or more, or when open fails, which the check after it tells apart.
    for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0; fd = ::open("/dev/null", O_RDONLY)) {
        fillers.push_back(fd);
        if (fd >= HighDescriptor)
            break;
    }
    ASSERT_TRUE(!fillers.empty() && fillers.back() >= HighDescriptor) << "could not open enough descriptors";
    // Cleans up in its destructor, so that the early return of a failed ASSERT below also releases
    // the descriptors and restores the limit; other tests in this process would otherwise run with
    // them. It is declared after the two objects it refers to and before the Snmp objects, so it
    // is destroyed while the former still exist and after the latter are gone.
    struct Closer {
        std::vector<int> &fds;
        const rlimit &limit;
        ~Closer()
        {
            for (int fd : fds)
                ::close(fd);
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    } closer{fillers, before};

    // The sessions must be made after the fillers, as their sockets take the next free numbers.
    Snmp community;
    configureCommunity(community, Snmp::V2c);
    const auto answered = community.get({QStringLiteral("SNMPv2-MIB::sysLocation.0")}, false);
    ASSERT_TRUE(answered.has_value()) << qPrintable(community.errorMessage().value_or(QString()));
    EXPECT_EQ(valueOf(*answered, QStringLiteral("SNMPv2-MIB::sysLocation.0")), QStringLiteral("Test bench"));

    Snmp secure;
    configureV3(secure, 2, 1, 1, QStringLiteral("shauser"), QStringLiteral("shapassword1"), QStringLiteral("aespassword1"));
    const auto secured = secure.get({QStringLiteral("SNMPv2-MIB::sysContact.0")}, false);
    ASSERT_TRUE(secured.has_value()) << qPrintable(secure.errorMessage().value_or(QString()));
    EXPECT_EQ(valueOf(*secured, QStringLiteral("SNMPv2-MIB::sysContact.0")), QStringLiteral("bench@example.invalid"));

    // The wait for an answer that never comes must also work on a high socket: it may neither
    // return at once nor hang.
    Snmp silent;
    silent.initWithSnmpVersion(Snmp::V2c, QStringLiteral("127.0.0.1:%1").arg(SnmpTestAgent::freeUdpPort()),
                               QStringLiteral("public"), 0, 0, 0, {}, {}, {}, 0.2f);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(silent.get({QStringLiteral("SNMPv2-MIB::sysName.0")}, false).has_value());
    const qint64 elapsed = timer.elapsed();
    EXPECT_EQ(silent.errorMessage(), QStringLiteral("Timeout"));
    // One try and three retries of 0.2 s.
    EXPECT_GE(elapsed, 700);
    EXPECT_LT(elapsed, 3000);
}

TEST_F(SnmpSessionTest, GetIsSentInBatchesOfTheConfiguredSize)
{
    // One name nine times is enough, since repeated names are not merged: nine names give nine
    // records.
    QStringList nine;
    for (int i = 0; i < 9; ++i)
        nine << QStringLiteral("SNMPv2-MIB::sysUpTime.0");
    Snmp snmp;
    configureCommunity(snmp, Snmp::V2c);
    // Opened before the counting starts, so that the counts below are about the get calls alone.
    ASSERT_TRUE(snmp.initialseSnmpSession());

    // Nine names in batches of four need 4 + 4 + 1, three requests. Unset, zero and negative
    // settings all fall back to the default size, which gives two requests. Together with the
    // eight names that fit in one request further down, this pins the default at eight.
    struct Case {
        QVariant setting;
        qint64 requests;
    } cases[] = {{QVariant(), 2}, {qint64(0), 2}, {qint64(-3), 2}, {qint64(4), 3}, {qint64(9), 1}};
    for (const Case &c : cases) {
        // Changed between calls on the same Snmp object, so a new value has to take effect at the
        // next get without the caller reopening the session.
        Configuration::set(Keys::SnmpMaxOidsPerQuery, c.setting);
        std::optional<Snmp::Records> records;
        EXPECT_EQ(countGetRequests([&] { records = snmp.get(nine, false); }), c.requests) << c.setting.toString().toStdString();
        ASSERT_TRUE(records.has_value());
        EXPECT_EQ(records->size(), 9);
    }

    // An unparseable name is skipped and does not count toward a batch.
    Configuration::set(Keys::SnmpMaxOidsPerQuery, QVariant());
    // Nine entries with the bad one in the middle. If it took a place in the batch, the last good
    // name would spill into a second request; as it does not, eight good names fill exactly one
    // batch of the default size.
    QStringList withBadName = nine.mid(0, 4);
    withBadName << QStringLiteral("NO-SUCH-MIB::nothing.0") << nine.mid(0, 4);
    std::optional<Snmp::Records> records;
    EXPECT_EQ(countGetRequests([&] { records = snmp.get(withBadName, false); }), 1);
    ASSERT_TRUE(records.has_value());
    EXPECT_EQ(records->size(), 8);

    // Nothing to ask sends nothing and still gives a value, an empty list, so it is not reported
    // like a failed request.
    EXPECT_EQ(countGetRequests([&] { records = snmp.get({}, false); }), 0);
    EXPECT_TRUE(records.has_value() && records->isEmpty());
}

TEST_F(SnmpSessionTest, V1ResendsWithoutTheRejectedVariable)
{
    // In SNMPv1 one unknown variable makes the agent reject the whole request and name the
    // position of the culprit. The get then drops that variable and asks again: three names in the
    // first request, two in the second.
    Snmp snmp;
    configureCommunity(snmp, Snmp::V1);
    ASSERT_TRUE(snmp.initialseSnmpSession());
    std::optional<Snmp::Records> records;
    const qint64 requests = countGetRequests([&] {
        records = snmp.get({QStringLiteral("SNMPv2-MIB::sysLocation.0"), QStringLiteral("IF-MIB::ifDescr.4242"),
                            QStringLiteral("SNMPv2-MIB::sysContact.0")},
                           false);
    });
    EXPECT_EQ(requests, 2);
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 2);
    // The remaining records keep their order and the gap closes, so the third name asked for is
    // now at position 1. Callers have to match records by name, not by position.
    EXPECT_EQ(records->at(0).value(QStringLiteral("oidName")).toString(), QStringLiteral("SNMPv2-MIB::sysLocation.0"));
    EXPECT_EQ(records->at(1).value(QStringLiteral("oidName")).toString(), QStringLiteral("SNMPv2-MIB::sysContact.0"));
    EXPECT_EQ(snmp.statusText(), QStringLiteral("Good response received"));

    // Nothing left after the resends: no records and the status error stays.
    records = snmp.get({QStringLiteral("IF-MIB::ifDescr.4242")}, false);
    // With its only name rejected there is nothing left to resend. The result has a value but is
    // empty, and only hasError tells that the question was not answered.
    ASSERT_TRUE(records.has_value());
    EXPECT_TRUE(records->isEmpty());
    EXPECT_TRUE(snmp.hasError());
}

TEST_F(SnmpSessionTest, V2cMissingInstanceGivesEmptyValue)
{
    // Unlike v1, SNMPv2c reports a missing instance for the single variable. The record therefore
    // stays in the list, and the conversion turns its "No Such Instance" text into an empty value.
    Snmp snmp;
    configureCommunity(snmp, Snmp::V2c);
    const auto records = snmp.get({QStringLiteral("IF-MIB::ifDescr.4242")}, true);
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 1);
    EXPECT_EQ(records->first().value(QStringLiteral("oidName")).toString(), QStringLiteral("IF-MIB::ifDescr"));
    EXPECT_EQ(records->first().value(QStringLiteral("oidValue")).toString(), QStringLiteral(""));
}

TEST_F(SnmpSessionTest, EmptyCommunityLeavesTextsAndClosesTheSession)
{
    Snmp snmp;
    configureCommunity(snmp, Snmp::V2c);
    // A good request first, so that there is an open session to close and a good status text that
    // could be left behind.
    ASSERT_TRUE(snmp.get({QStringLiteral("SNMPv2-MIB::sysName.0")}, false).has_value());
    ASSERT_TRUE(snmp.hasOpenSession());
    snmp.setSnmpCommunity(QString());
    // The refusal leaves the status text of the last answer as it was, but closes the old session,
    // so later requests can't go on using the former community.
    EXPECT_FALSE(snmp.initialseSnmpSession());
    EXPECT_EQ(snmp.statusText(), QStringLiteral("Good response received"));
    EXPECT_FALSE(snmp.hasOpenSession());
    const auto records = snmp.get({QStringLiteral("SNMPv2-MIB::sysName.0")}, false);
    // The optional has a value here although no request was made, so has_value() alone does not
    // prove an answer; the error state has to be looked at as well.
    ASSERT_TRUE(records.has_value());
    EXPECT_TRUE(records->isEmpty());
    // A request that could not be made never reads as a good answer.
    EXPECT_TRUE(snmp.hasError());
}

TEST_F(SnmpSessionTest, ChangedPassPhrasesTakeEffectOnTheNextSession)
{
    const QStringList name = {QStringLiteral("SNMPv2-MIB::sysName.0")};
    Snmp snmp;
    // The good request comes first on purpose: the SNMP library keeps its list of SNMPv3 users for
    // the whole process, so keys from this session could still be around when the wrong ones are
    // tried.
    configureV3(snmp, 2, 1, 1, QStringLiteral("shauser"), QStringLiteral("shapassword1"), QStringLiteral("aespassword1"));
    ASSERT_TRUE(snmp.get(name, false).has_value());

    // Wrong pass phrases after good ones: refused, on this object and on a new one.
    configureV3(snmp, 2, 1, 1, QStringLiteral("shauser"), QStringLiteral("notthepassword"),
                QStringLiteral("notthepassword"));
    // The return value is not checked because opening does not reveal a wrong pass phrase; the
    // refusal comes with the request.
    snmp.initialseSnmpSession();
    EXPECT_FALSE(snmp.get(name, false).has_value());
    EXPECT_EQ(snmp.statusText(), QStringLiteral("Authentication failure"));
    {
        // A new object at level 1 without an explicit open, so get has to open the session itself.
        // It must fail too and not profit from the good keys used earlier for the same user.
        Snmp other;
        configureV3(other, 1, 1, 0, QStringLiteral("shauser"), QStringLiteral("notthepassword"), {});
        EXPECT_FALSE(other.get(name, false).has_value());
    }

    // And the right ones again.
    configureV3(snmp, 2, 1, 1, QStringLiteral("shauser"), QStringLiteral("shapassword1"), QStringLiteral("aespassword1"));
    // Going back must work as well: the failed attempts may not leave keys behind that spoil the
    // right ones.
    snmp.initialseSnmpSession();
    EXPECT_TRUE(snmp.get(name, false).has_value()) << qPrintable(snmp.errorMessage().value_or(QString()));
    EXPECT_EQ(snmp.statusText(), QStringLiteral("Good response received"));
}

TEST_F(SnmpSessionTest, OtherUsersSessionsSurviveAReopen)
{
    const QStringList name = {QStringLiteral("SNMPv2-MIB::sysName.0")};
    // Stays open during the whole test and is never reopened by it, so any damage done by the
    // other user's reopening shows in its next request.
    Snmp md5;
    configureV3(md5, 2, 0, 0, QStringLiteral("md5user"), QStringLiteral("md5password1"), QStringLiteral("despassword1"));
    ASSERT_TRUE(md5.get(name, false).has_value());
    Snmp sha;
    configureV3(sha, 2, 1, 1, QStringLiteral("shauser"), QStringLiteral("shapassword1"), QStringLiteral("aespassword1"));
    // Repeated because harm could come from closing a session as well as from opening one, and
    // from the second round on each open replaces an earlier session.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(sha.initialseSnmpSession());
        ASSERT_TRUE(sha.get(name, false).has_value());
        EXPECT_TRUE(md5.get(name, false).has_value()) << qPrintable(md5.errorMessage().value_or(QString()));
    }
}

TEST_F(SnmpSessionTest, SecretsNeverReachTheLog)
{
    // Every secret used here contains "secret" or is "short", so two searches over the log lines
    // cover them all. The capture has to exist before the first call that may log.
    LogCapture log;
    Snmp snmp;
    // The privacy pass phrase is too short, which leads through the refusal of a session, a place
    // where settings could easily end up in a message.
    configureV3(snmp, 2, 1, 1, QStringLiteral("shauser"), QStringLiteral("secret-auth-1"), QStringLiteral("short"));
    snmp.get({QStringLiteral("SNMPv2-MIB::sysName.0")}, false);
    // Now the same object with a community. The results of the requests are ignored, as only what
    // they log matters, and the short time-out keeps unanswered ones brief.
    configureCommunity(snmp, Snmp::V2c, QStringLiteral("secret-community"), 0.1f);
    snmp.initialseSnmpSession();
    snmp.get({QStringLiteral("SNMPv2-MIB::sysName.0")}, false);
    snmp.walk(QStringLiteral("IF-MIB::ifDescr"), false);
    snmp.set({QStringLiteral("SNMPv2-MIB::sysName.0")}, {QStringLiteral("s")}, {QStringLiteral("x")});
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << qPrintable(line);
        EXPECT_FALSE(line.contains(QStringLiteral("short"))) << qPrintable(line);
    }
}

TEST_F(SnmpSessionTest, InterfaceIndexLookupByName)
{
    // 77 is the configured index and "lo" really has index 1, so the returned number shows which
    // of the two sources was used.
    auto configuration = ConfigurationTarget::create({{QStringLiteral("SnmpVersion"), 1},
                                                      {QStringLiteral("SnmpHostname"), host()},
                                                      {QStringLiteral("SnmpCommunity"), QStringLiteral("public")},
                                                      {QStringLiteral("SnmpTimeout"), 0.5},
                                                      {QStringLiteral("InterfaceIndex"), 77},
                                                      {QStringLiteral("InterfaceName"), QStringLiteral("lo")}});
    Snmp snmp;
    snmp.initWithConfigurationTarget(*configuration);
    // Without the lookup setting the name is not consulted, although it would match.
    EXPECT_EQ(snmp.getInterfaceIndex(*configuration), 77);
    configuration->setValue(QStringLiteral("SnmpLookupInterfaceByName"), true);
    EXPECT_EQ(snmp.getInterfaceIndex(*configuration), 1);
    configuration->setValue(QStringLiteral("InterfaceName"), QStringLiteral("no-such-interface"));
    // A name that no interface has falls back to the configured index, not to zero or an error
    // value.
    EXPECT_EQ(snmp.getInterfaceIndex(*configuration), 77);
}

TEST_F(SnmpSessionTest, TwoSessionsOfOneUserSurviveEachOthersReopen)
{
    const QStringList name = {QStringLiteral("SNMPv2-MIB::sysName.0")};
    // Two objects with identical credentials, hence the same user entry from the library's point
    // of view.
    Snmp meter;
    Snmp probe;
    for (Snmp *snmp : {&meter, &probe})
        configureV3(*snmp, 2, 1, 1, QStringLiteral("shauser"), QStringLiteral("shapassword1"),
                    QStringLiteral("aespassword1"));
    ASSERT_TRUE(meter.get(name, false).has_value());
    // The second session opens while the first is in use. The requests after it alternate between
    // the two, so each is asked again after the other was active.
    ASSERT_TRUE(probe.initialseSnmpSession());
    EXPECT_TRUE(meter.get(name, false).has_value()) << qPrintable(meter.errorMessage().value_or(QString()));
    EXPECT_TRUE(probe.get(name, false).has_value()) << qPrintable(probe.errorMessage().value_or(QString()));
    EXPECT_TRUE(meter.get(name, false).has_value()) << qPrintable(meter.errorMessage().value_or(QString()));
}

TEST_F(SnmpSessionTest, EachSessionOfOneUserAuthenticatesWithItsOwnPassPhrases)
{
    // Several targets on one agent with the same security name: a wrong pass
    // phrase always gives its error and a right one always works, whatever
    // the others hold and whichever was made or asked first.
    const QStringList name = {QStringLiteral("SNMPv2-MIB::sysName.0")};
    // One target's pass phrases and the outcome expected of them. A status of "*" accepts any
    // status text, but still demands an error and no data.
    struct Credentials {
        const char *what;
        QString auth, priv;
        QString status; // "" for a good answer
    };
    const Credentials right{"right", QStringLiteral("shapassword1"), QStringLiteral("aespassword1"), {}};
    const Credentials wrongAuth{"wrong authentication pass phrase", QStringLiteral("notthepassword"),
                                QStringLiteral("aespassword1"), QStringLiteral("Authentication failure")};
    const Credentials wrongPriv{"wrong privacy pass phrase", QStringLiteral("shapassword1"),
                                QStringLiteral("notthepassword"), QStringLiteral("*")};
    // Each kind of credentials comes first once, because the session that is opened or asked first
    // could otherwise impose its keys on those that follow.
    const QList<QList<Credentials>> orders{
        {right, wrongAuth, wrongPriv}, {wrongAuth, right, wrongPriv}, {wrongPriv, wrongAuth, right}};
    // Spans all three orders. Each has one session with the wrong authentication pass phrase,
    // which is refused in both rounds: six refusals, but three log lines expected, as a repeated
    // refusal is not logged again.
    LogCapture log;
    for (const QList<Credentials> &order : orders) {
        std::vector<std::unique_ptr<Snmp>> sessions;
        // All sessions of an order are opened before any is asked, so they exist side by side with
        // conflicting pass phrases for one user.
        for (const Credentials &c : order) {
            sessions.push_back(std::make_unique<Snmp>());
            configureV3(*sessions.back(), 2, 1, 1, QStringLiteral("shauser"), c.auth, c.priv, 0.2f);
            sessions.back()->initialseSnmpSession();
        }
        // In the second round each session asks again after the others have used their own keys,
        // which shows a mix-up that the first request of a session might miss.
        for (int round = 0; round < 2; ++round) {
            for (size_t i = 0; i < sessions.size(); ++i) {
                const Credentials &c = order.at(qsizetype(i));
                // Names the credentials, the order and the round in the message of any check that
                // fails below.
                SCOPED_TRACE(std::string(c.what) + ", first " + order.first().what + ", round " + std::to_string(round));
                const auto answer = sessions[i]->get(name, false);
                const QString status = sessions[i]->statusText().value_or(QString());
                if (c.status.isEmpty()) {
                    EXPECT_TRUE(answer.has_value() && !answer->isEmpty()) << qPrintable(status);
                    EXPECT_EQ(status, QStringLiteral("Good response received"));
                } else {
                    EXPECT_FALSE(answer.has_value()) << "no data with a wrong pass phrase";
                    EXPECT_TRUE(sessions[i]->hasError());
                    if (c.status != QStringLiteral("*"))
                        EXPECT_EQ(status, c.status);
                }
            }
        }
    }
    // The refusal reaches the log, once per session and change.
    EXPECT_EQ(log.count(QStringLiteral("SNMPv3 request to %1 as user shauser refused: Authentication failure "
                                       "(incorrect password, community or key)")
                            .arg(host())),
              3)
        << log.lines().join('\n').toStdString();
}

TEST_F(SnmpSessionTest, SessionsOfOneUserAskAtOnceAndAWrongPassPhraseAmongThemStaysRefused)
{
    // The interfaces of one router polled under one user from several
    // workers at once, one of them with a wrong pass phrase: the right ones
    // never see a failure, the wrong one never an answer.
    const QStringList name = {QStringLiteral("SNMPv2-MIB::sysName.0")};
    // Number of sessions with the right pass phrase, and also the index of the wrong one: the loop
    // runs up to and including 5 and makes six sessions.
    constexpr int Right = 5;
    std::vector<std::unique_ptr<Snmp>> sessions;
    for (int i = 0; i <= Right; ++i) {
        sessions.push_back(std::make_unique<Snmp>());
        configureV3(*sessions.back(), 2, 1, 1, QStringLiteral("shauser"),
                    i < Right ? QStringLiteral("shapassword1") : QStringLiteral("notthepassword"),
                    QStringLiteral("aespassword1"), 0.5f);
        // Holds for the wrong pass phrase too, since the agent judges it only when a request
        // arrives.
        ASSERT_TRUE(sessions.back()->initialseSnmpSession());
    }
    // One counter for each worker. No lock is needed because a worker writes only its own element
    // and the vector is not resized while they run.
    std::vector<int> answered(sessions.size(), 0);
    std::vector<std::thread> workers;
    // The index is captured by value, as the loop variable moves on while the worker runs. The
    // rest is captured by reference and outlives the threads because they are joined below.
    for (size_t i = 0; i < sessions.size(); ++i)
        workers.emplace_back([&, i] {
            for (int round = 0; round < 40; ++round) {
                const auto answer = sessions[i]->get(name, false);
                if (answer.has_value() && !answer->isEmpty())
                    ++answered[i];
            }
        });
    // Joining comes before any counter or status is read; after it the main thread sees the final
    // values without further synchronisation.
    for (std::thread &worker : workers)
        worker.join();
    // All 40 answers are required, so even one request spoiled by a neighbour's keys fails the
    // test.
    for (int i = 0; i < Right; ++i)
        EXPECT_EQ(answered[size_t(i)], 40) << "session " << i << ": "
                                           << qPrintable(sessions[size_t(i)]->statusText().value_or(QString()));
    EXPECT_EQ(answered[Right], 0);
    // The status is the one left by the last of its 40 requests, so the reason for refusal must
    // still be right after all the traffic of the others.
    EXPECT_EQ(sessions[Right]->statusText().value_or(QString()), QStringLiteral("Authentication failure"));
}
