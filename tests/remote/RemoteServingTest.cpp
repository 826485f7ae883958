// How the API documents are served: written once per publish and sent from
// those bytes, over connections that stay open, with entity tags, 304s and
// a gzip form made once per version.
#include "GzipEncoder.h"
#include "HttpSharedResponse.h"
#include "RawHttpConnection.h"
#include "RemoteDocuments.h"
#include "RemoteServerFixture.h"

#include "MonotonicClock.h"

#include <QJsonArray>
#include <future>
#include <thread>

namespace {
const QString RouterUuid = QStringLiteral("1A1B1C1D-2222-4333-8444-55555555555E");
const QString PingUuid = QStringLiteral("0F0F0F0F-1E1E-4D2D-8C3C-4B4B4B4B4B4B");

// Gives the path as bytes, the form RawHttpConnection::request() takes; tests that go through
// get() turn it back into a QString.
QByteArray graphPath(const QString &uuid) { return (QStringLiteral("/api/v1/latestGraphData/") + uuid).toUtf8(); }
} // namespace

// Feeds a router's two series sample by sample and publishes them by hand, so a test decides when
// a new sample becomes visible. The copy of router inside snapshot shares its series with the
// member, which is why addSample() reaches the snapshot without touching it. A sample counts for
// the server only after the next store->publish(snapshot).
class RemoteServing : public RemoteServerFixture
{
protected:
    // A router whose series the test feeds through the poll's own path.
    void SetUp() override
    {
        // The base fixture goes first; the rest of SetUp() uses its store and target helpers.
        RemoteServerFixture::SetUp();
        router = bandwidthTarget(RouterUuid, QStringLiteral("Router"));
        snapshot.targets.push_back(router);
        snapshot.targets.push_back(latencyTarget(PingUuid, QStringLiteral("Internet")));
        // Starts 100 seconds in the past so that added samples stay behind the present: the ten
        // below end 90 seconds ago, and the 60 more of the gzip test end 30 seconds ago.
        clock = MonotonicClock::nowNanoseconds() - 100ull * 1000000000ull;
        // The tests count from these ten samples: graphData then holds 8 entries, and 9 after one
        // more.
        for (int i = 0; i < 10; ++i)
            addSample(100000);
        store->publish(snapshot);
    }

    // Adds one second of traffic. The series take running totals, not amounts, so bytes is added
    // to counter first and the rate follows from the difference to the total before. The upload
    // total is a quarter of the download total.
    void addSample(qint64 bytes)
    {
        const quint64 delta = 1000000000ull;
        clock += delta;
        counter += bytes;
        router.inDataArray->add(counter, true, &delta, &clock, 1.0);
        router.outDataArray->add(counter / 4, true, &delta, &clock, 1.0);
    }

    quint16 port() const { return server->webServer().port(); }

    RemoteSnapshot snapshot;
    RemoteTargetSnapshot router;
    // Time of the latest sample in nanoseconds; addSample() moves it on by exactly one second.
    quint64 clock = 0;
    // Bytes received in total so far; 1,000,000 after SetUp().
    qint64 counter = 0;
};

// Holds on to one published set and compares later answers, and the set the server hands out, with
// it. Equal content alone would not show that nothing was made again, so pointers are compared
// too.
TEST_F(RemoteServing, EachPublishWritesTheDocumentsOnceAndRequestsSendThoseBytes)
{
    startServer();
    // Keeping this set alive matters for the pointer checks below: a later set cannot take its
    // address while it is held.
    const auto published = server->documents();
    ASSERT_EQ(published->targetCount(), 2);
    const auto first = get(QString::fromUtf8(graphPath(RouterUuid)));
    const auto second = get(QString::fromUtf8(graphPath(RouterUuid)));
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.body, second.body);
    EXPECT_EQ(first.body, published->latestGraphData(RouterUuid)->body());
    EXPECT_EQ(first.json().value(QStringLiteral("graphData")).toArray().size(), 8);
    // Requests read the published set; they make none of their own.
    EXPECT_EQ(server->documents(), published);
    // A body written a second time would have equal content at another address, so the data
    // pointers are compared.
    EXPECT_EQ(server->documents()->latestGraphData(RouterUuid)->body().constData(),
              published->latestGraphData(RouterUuid)->body().constData());

    // A request never reads a series: a sample the poll adds after the
    // publish is not in the answer until the next publish.
    addSample(7000000);
    // The time limit turns a request that hangs into a failure with its error text.
    const auto answer = HttpTestClient::get(url(QString::fromUtf8(graphPath(RouterUuid))),
                                            {QStringLiteral("--max-time"), QStringLiteral("5")});
    EXPECT_EQ(answer.status, 200) << answer.error.toStdString();
    // The sample is already in the shared series, yet the answer still has the bytes of the last
    // publish.
    EXPECT_EQ(answer.body, first.body);

    // The next publish replaces the whole set; the stop drops it.
    store->publish(snapshot);
    EXPECT_NE(server->documents(), published);
    server->stop();
    // Both results live until the comparison ends, so different pointers do mean two separate
    // sets.
    EXPECT_NE(server->documents(), server->documents()); // written for each call while stopped
}

// Compares the same path before and after one added sample, then does the same for the target
// list, to show that a publish alone is enough to update a running server.
TEST_F(RemoteServing, TheNextRequestAfterATickShowsItsSample)
{
    startServer();
    const QString path = QString::fromUtf8(graphPath(RouterUuid));
    const QJsonArray before = get(path).json().value(QStringLiteral("graphData")).toArray();
    ASSERT_EQ(before.size(), 8);

    addSample(5000000); // 5 MB in the last second
    store->publish(snapshot);
    const QJsonArray after = get(path).json().value(QStringLiteral("graphData")).toArray();
    ASSERT_EQ(after.size(), 9);
    // The newest sample comes first. The total went from 1,000,000 to 6,000,000 in one second,
    // which gives 5,000,000 per second.
    EXPECT_EQ(after.at(0).toObject().value(QStringLiteral("inBandwidth")).toDouble(), 5000000.0);
    // The upload total went from 250,000 to 1,500,000, so the rate is 1,250,000.
    EXPECT_EQ(after.at(0).toObject().value(QStringLiteral("outBandwidth")).toDouble(), 1250000.0);
    const QJsonObject details = get(QStringLiteral("/api/v1/latestDetails/") + RouterUuid).json();
    // The expected text comes from the formatter itself, so this checks which figure is shown and
    // not how it is worded.
    EXPECT_EQ(details.value(QStringLiteral("inBytesFormatted")).toString(), GraphDataArray::numberAsFormattedString(5000000, 8));

    // The target list of a tick is the list the documents show.
    snapshot.targets.pop_back();
    store->publish(snapshot);
    EXPECT_EQ(get(QStringLiteral("/api/v1/configuration")).json().value(QStringLiteral("monitoredTargets")).toArray().size(), 1);
    // A uuid that is no longer in the set gets an empty JSON object as its body.
    EXPECT_EQ(get(QStringLiteral("/api/v1/latestGraphData/") + PingUuid).body, QByteArray("{}"));
}

// Sends 30 rounds of 7 paths, 210 requests in all, over one RawHttpConnection, mixing API
// documents, a static page and a missing file.
TEST_F(RemoteServing, ConnectionsStayOpenAcrossRequests)
{
    startServer();
    RawHttpConnection connection(port());
    const QList<QByteArray> paths{graphPath(RouterUuid), graphPath(PingUuid), "/api/v1/configuration",
                                  "/api/v1/metadata", "/api/v1/usageMonitorData", "/index.html", "/no-such-file"};
    for (int round = 0; round < 30; ++round) {
        for (const QByteArray &path : paths) {
            const auto answer = connection.request("GET", path);
            ASSERT_TRUE(answer) << path.toStdString();
            // The missing file is part of the round because an error answer must leave the
            // connection open as well.
            EXPECT_EQ(answer->status, path == "/no-such-file" ? 404 : 200) << path.toStdString();
            EXPECT_NE(answer->header("connection").toLower(), QByteArray("close")) << path.toStdString();
        }
    }
    // One connect for all the requests shows that none of them needed a new connection.
    EXPECT_EQ(connection.connects(), 1);
    EXPECT_TRUE(connection.isOpen());
}

// Takes the tag of a full answer, offers it back in several spellings, then follows it across two
// publishes: one with the same bytes and one with a new sample.
TEST_F(RemoteServing, EntityTagsLetClientsRevalidate)
{
    startServer();
    RawHttpConnection connection(port());
    const QByteArray path = graphPath(RouterUuid);
    const auto full = connection.request("GET", path);
    ASSERT_TRUE(full);
    const QByteArray tag = full->header("etag");
    // A weak tag would begin with W/ and fail the first check. More than 4 bytes means at least
    // three between the quotes.
    EXPECT_TRUE(tag.startsWith('"') && tag.endsWith('"') && tag.size() > 4) << tag.toStdString(); // strong
    EXPECT_EQ(full->header("cache-control"), QByteArray("no-cache"));
    EXPECT_EQ(full->header("content-type"), QByteArray("application/json"));
    // The body depends on Accept-Encoding, so a cache has to be told to keep the forms apart.
    EXPECT_TRUE(full->header("vary").contains("Accept-Encoding"));

    struct Case {
        const char *name;
        QByteArray ifNoneMatch;
        int status;
    };
    // If-None-Match compares weakly, so a W/ prefix still matches, and one match in a list is
    // enough. The quotes belong to the tag: without them it is a different value and the full
    // answer is sent.
    const Case cases[] = {
        {"the tag", tag, 304},
        {"the tag as a weak one", "W/" + tag, 304},
        {"among others", "\"other\", " + tag + ", \"more\"", 304},
        {"any", "*", 304},
        {"another tag", "\"0-0\"", 200},
        {"the tag without quotes", tag.mid(1, tag.size() - 2), 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = connection.request("GET", path, {{"If-None-Match", c.ifNoneMatch}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->header("etag"), tag);
        EXPECT_EQ(answer->header("cache-control"), QByteArray("no-cache"));
        // A 304 repeats the tag and the cache rule but has no body.
        EXPECT_EQ(answer->body, c.status == 304 ? QByteArray() : full->body);
    }
    const auto head = connection.request("HEAD", path);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    // HEAD announces the length that GET would send, though no body follows.
    EXPECT_EQ(head->header("content-length").toLongLong(), full->body.size());
    EXPECT_EQ(head->header("etag"), tag);

    // Equal bytes keep their tag across publishes; new bytes get a new one.
    store->publish(snapshot);
    // No sample was added, so the new set holds the same bytes. A tag tied to the publish and not
    // to the content would change here and give a 200.
    EXPECT_EQ(connection.request("GET", path, {{"If-None-Match", tag}})->status, 304);
    addSample(1234);
    store->publish(snapshot);
    // The old tag is offered on purpose; it must no longer match once the bytes have changed.
    const auto changed = connection.request("GET", path, {{"If-None-Match", tag}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_NE(changed->header("etag"), tag);
    EXPECT_EQ(connection.request("GET", path, {{"If-None-Match", changed->header("etag")}})->status, 304);
    EXPECT_EQ(connection.connects(), 1);
}

// Follows one document from no gzip form, through the first request that creates it, to later
// requests that reuse it, and checks that each form goes with its own tag.
TEST_F(RemoteServing, GzipIsMadeOncePerVersionForClientsThatAskForIt)
{
    // Amounts that differ (100000, 100037, 100074 and so on) give a longer body with changing
    // figures, so the compressed form has something to save.
    for (int i = 0; i < 60; ++i)
        addSample(100000 + i * 37);
    store->publish(snapshot);
    startServer();
    RawHttpConnection connection(port());
    const QByteArray path = graphPath(RouterUuid);
    // The document itself is kept so that its gzip state can be inspected. Nothing is published
    // after this, so the requests below are served from this same object.
    const auto shared = server->documents()->latestGraphData(RouterUuid);

    const auto plain = connection.request("GET", path);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->header("content-encoding").isEmpty());
    EXPECT_FALSE(shared->hasGzipForm()); // nobody asked yet

    const auto zipped = connection.request("GET", path, {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_TRUE(zipped);
    EXPECT_EQ(zipped->status, 200);
    EXPECT_EQ(zipped->header("content-encoding"), QByteArray("gzip"));
    EXPECT_LT(zipped->body.size(), plain->body.size());
    EXPECT_EQ(GzipEncoder::decompress(zipped->body), plain->body);
    const QByteArray zippedTag = zipped->header("etag");
    // A strong tag stands for exact bytes, so two forms of one document cannot share a tag.
    EXPECT_NE(zippedTag, plain->header("etag"));
    EXPECT_TRUE(shared->hasGzipForm());
    // The next gzip answer sends the same compressed bytes, made no second time.
    const QByteArray *made = &shared->gzipBody();
    // The array could stay in place while its bytes are made anew, so the address of the data is
    // kept besides that of the array.
    const char *bytes = shared->gzipBody().constData();
    const auto again = connection.request("GET", path, {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, zipped->body);
    EXPECT_EQ(&shared->gzipBody(), made);
    EXPECT_EQ(shared->gzipBody().constData(), bytes);

    struct Case {
        const char *name;
        QByteArray acceptEncoding, ifNoneMatch;
        int status;
        bool gzip;
    };
    // The gzip field names the form expected, for the tag as well as the body. An explicit q=0 for
    // gzip wins over the star, even when the star comes first. A tag matches only the form chosen
    // for this request: the identity tag sent by a client that takes gzip gets a full gzip answer,
    // and the reverse holds too.
    const Case cases[] = {
        {"gzip refused by q=0", "gzip;q=0, identity", "", 200, false},
        {"any coding", "*", "", 200, true},
        {"any but gzip", "*, gzip; q=0", "", 200, false},
        {"upper case with a weight", "GZIP; q=0.5", "", 200, true},
        {"the gzip tag", "gzip", zippedTag, 304, true},
        {"the identity tag asked with gzip", "gzip", plain->header("etag"), 200, true},
        {"the gzip tag asked without gzip", "", zippedTag, 200, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QPair<QByteArray, QByteArray>> headers;
        // An empty field means that the header is left out, not sent without a value.
        if (!c.acceptEncoding.isEmpty())
            headers.append({"Accept-Encoding", c.acceptEncoding});
        if (!c.ifNoneMatch.isEmpty())
            headers.append({"If-None-Match", c.ifNoneMatch});
        const auto answer = connection.request("GET", path, headers);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->header("etag"), c.gzip ? zippedTag : plain->header("etag"));
        if (c.status == 200)
            EXPECT_EQ(answer->body, c.gzip ? zipped->body : plain->body);
    }
    // A real client end to end.
    const auto curl = get(QString::fromUtf8(path), {QStringLiteral("--compressed")});
    // With --compressed curl asks for compression and unpacks the body itself, so the header says
    // gzip while the body equals the plain one.
    EXPECT_EQ(curl.header("content-encoding"), QByteArray("gzip"));
    EXPECT_EQ(curl.body, plain->body);
    // The tiny empty object is never worth compressing.
    const auto empty = connection.request("GET", graphPath(QStringLiteral("12345678-1234-4234-8234-123456789ABC")),
                                          {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->body, QByteArray("{}"));
    // Two bytes could only grow, as gzip's header and trailer alone take 18.
    EXPECT_TRUE(empty->header("content-encoding").isEmpty());
}

TEST(HttpSharedResponse, GzipOnlyWhereTheClientTakesIt)
{
    struct Case {
        const char *value;
        bool takes;
    };
    // A coding is matched as a whole word in any place of the list, so "gzipped" does not count,
    // while the old alias x-gzip does. Any weight above zero accepts, as in "*;q=0.1", and q=0
    // refuses however many decimals it has.
    const Case cases[] = {
        {"gzip", true},          {"deflate, gzip", true}, {"gzip;q=0", false},    {"gzip; q=0.000", false},
        {"x-gzip", true},        {"*", true},             {"*;q=0", false},       {"identity", false},
        {"", false},             {"br, *;q=0.1", true},   {"gzip;q=0, *", false}, {"gzipped", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HttpSharedResponse::acceptsGzip(QByteArrayView(c.value)), c.takes) << c.value;
}
