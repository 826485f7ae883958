// Digest authentication under concurrency: one nonce is good for every path
// over any number of connections, counts are taken once, and nonces that no
// longer hold are answered with stale=true.
#include "DigestAuthenticator.h"
#include "DigestNonceStore.h"
#include "RawHttpConnection.h"
#include "RemoteServerFixture.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"

#include <atomic>
#include <thread>

namespace {
// Checks digest login at three levels: over HTTP against a running server, in the nonce store
// alone, and in the header parser alone. The HTTP tests begin with a request that has no
// credentials, take the nonce from the 401 answer and build later Authorization headers from it,
// each with a count that is normally new for that nonce. Refusals come in two kinds that the tests
// keep apart: stale=true, after which a client can go on with the nonce in the same answer, and a
// plain 401. The threaded tests share atomic counters, which are read only after all threads have
// been joined.
const QString User = QStringLiteral("alice");
const QString Password = QStringLiteral("s3cret pass");

// Builds the header value for one request. The last argument to the helper is the same in each
// call, so two headers for the same nonce, method, path and password differ only through the
// count.
QByteArray authorization(const QMap<QString, QString> &challenge, const QByteArray &method, const QByteArray &path,
                         quint32 count, const QString &password = Password)
{
    return HttpTestClient::digestAuthorization(challenge, User, password, QString::fromLatin1(method),
                                               QString::fromUtf8(path), count, QStringLiteral("9f0e1d2c"))
        .toUtf8();
}
} // namespace

// Runs each test against a server that asks for a login and holds twenty targets with known data.
class RemoteDigest : public RemoteServerFixture
{
protected:
    // The base fixture is set up first, then the login settings and the snapshot, and the server
    // starts last. No request can therefore arrive before the credentials and the documents are in
    // place.
    void SetUp() override
    {
        RemoteServerFixture::SetUp();
        Configuration::set(Keys::RemoteAuthenticationEnabled, true);
        Configuration::set(Keys::RemoteAuthenticationUsername, User);
        Configuration::set(Keys::RemoteAuthenticationPassword, Password);
        RemoteSnapshot snapshot;
        for (int i = 0; i < 20; ++i) {
            // Pads the index to four digits so that the first group has eight characters: 7 gives
            // 00000007-1111-4222-8333-444455556666.
            const QString uuid = QStringLiteral("0000%1-1111-4222-8333-444455556666").arg(i, 4, 10, QLatin1Char('0'));
            snapshot.targets.push_back(bandwidthTarget(uuid, QStringLiteral("Target %1").arg(i)));
            snapshot.targets.back().inDataArray = series({1000, 2000, 3000});
            snapshot.targets.back().outDataArray = series({100, 200, 300});
            // Half graph data, half latest details: twenty documents in all.
            paths << ((i % 2 ? QStringLiteral("/api/v1/latestGraphData/") : QStringLiteral("/api/v1/latestDetails/")) + uuid)
                         .toUtf8();
        }
        store->publish(std::move(snapshot));
        startServer();
    }

    QMap<QString, QString> challengeFrom(const RawHttpConnection::Answer &answer) const
    {
        return HttpTestClient::digestChallenge(answer.header("www-authenticate"));
    }

    // Entry i asks for target i, so the twenty paths are all different. Even entries ask for
    // details, odd ones for graph data.
    QList<QByteArray> paths;
};

// All threads begin with the same challenge and draw counts from one shared counter, as a client
// with many parallel connections would. Only a thread that gets a stale answer leaves the shared
// nonce for one of its own.
TEST_F(RemoteDigest, OneClientWithSixtyFourConnectionsSharesOneNonceOverTwentyDocuments)
{
    RawHttpConnection first(server->webServer().port());
    const auto refused = first.request("GET", paths.front());
    ASSERT_TRUE(refused);
    ASSERT_EQ(refused->status, 401);
    const auto challenge = challengeFrom(*refused);
    ASSERT_FALSE(challenge.value(QStringLiteral("nonce")).isEmpty());
    EXPECT_EQ(challenge.value(QStringLiteral("qop")), QStringLiteral("auth"));

    constexpr int Connections = 64;
    constexpr int Rounds = 3;
    // The atomic increment hands each count to one request only. Taking a count and sending it are
    // separate steps, though, so counts can reach the server in a different order.
    std::atomic<quint32> nonceCount{0};
    std::atomic<int> ok{0}, refusedOutright{0}, staleAnswers{0}, failed{0}, reconnects{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < Connections; ++c) {
        clients.emplace_back([&, c] {
            RawHttpConnection connection(server->webServer().port());
            QMap<QString, QString> nonce = challenge;
            bool ownNonce = false;
            quint32 ownCount = 0;
            for (int round = 0; round < Rounds; ++round) {
                for (int d = 0; d < paths.size(); ++d) {
                    // Shifts the starting point by thread: thread 3 starts at paths[3] and wraps
                    // around after paths[19]. Each round still visits all twenty, while different
                    // documents are asked for at the same time.
                    const QByteArray &path = paths[(d + c) % paths.size()];
                    // A count taken long before its request is sent may fall behind
                    // the window of a busy nonce: the answer is stale, and the
                    // client goes on with the new nonce, as clients do.
                    for (int attempt = 0; attempt < 2; ++attempt) {
                        // After a stale answer the thread counts for itself, since the shared
                        // counter belongs to the first nonce.
                        const quint32 count = ownNonce ? ++ownCount : ++nonceCount;
                        const auto answer = connection.request("GET", path, {{"Authorization", authorization(nonce, "GET", path, count)}});
                        if (!answer) {
                            ++failed;
                        } else if (answer->status == 200) {
                            ++ok;
                        } else if (answer->status == 401 && answer->header("www-authenticate").contains("stale=true")) {
                            ++staleAnswers;
                            // The stale answer brings its own challenge. Its count restarts, so
                            // the second attempt sends 1. If that attempt is stale too, the loop
                            // ends without raising ok, and the total checked below falls short.
                            nonce = HttpTestClient::digestChallenge(answer->header("www-authenticate"));
                            ownNonce = true;
                            ownCount = 0;
                            continue;
                        } else {
                            ++refusedOutright;
                        }
                        break;
                    }
                }
            }
            // The first connect is not a reconnect, so a thread that keeps one connection
            // throughout adds 0.
            reconnects += connection.connects() - 1;
        });
    }
    // The threads hold references to locals of this test, so they must end before the totals are
    // read and before those locals go away.
    for (std::thread &client : clients)
        client.join();
    // 64 connections times 3 rounds times 20 paths makes 3840 requests, which allows at most 38
    // stale answers. Retries are not part of this number.
    const int requests = Connections * Rounds * int(paths.size());
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(refusedOutright.load(), 0);
    EXPECT_EQ(ok.load(), requests);
    EXPECT_LE(staleAnswers.load(), requests / 100) << "counts far out of order should be rare";
    EXPECT_EQ(reconnects.load(), 0);
}

// Here each thread is a client of its own, with its own nonce and count, so the server has to keep
// 64 nonces usable side by side.
TEST_F(RemoteDigest, SixtyFourClientsAreEachChallengedOnceAcrossTwentyDocuments)
{
    constexpr int Clients = 64;
    std::atomic<int> ok{0}, unauthorized{0}, failed{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < Clients; ++c) {
        clients.emplace_back([&, c] {
            RawHttpConnection connection(server->webServer().port());
            QMap<QString, QString> challenge;
            quint32 count = 0;
            for (int round = 0; round < 2; ++round) {
                for (int d = 0; d < paths.size(); ++d) {
                    // 7 and 20 share no factor, so each round still reaches all twenty paths once,
                    // but in jumps: client 0 asks for 0, 7, 14, 1, 8 and so on.
                    const QByteArray &path = paths[(d * 7 + c) % paths.size()];
                    QList<QPair<QByteArray, QByteArray>> headers;
                    // The challenge is empty only until the first 401, so just the first request
                    // of a client goes out without credentials.
                    if (!challenge.isEmpty())
                        headers.append({"Authorization", authorization(challenge, "GET", path, ++count)});
                    const auto answer = connection.request("GET", path, headers);
                    if (!answer) {
                        ++failed;
                    } else if (answer->status == 401) {
                        ++unauthorized;
                        challenge = HttpTestClient::digestChallenge(answer->header("www-authenticate"));
                        count = 0;
                        // The retry uses count 1 on the new nonce. If it fails, no counter records
                        // that directly, but ok then misses its expected total.
                        const auto retried = connection.request("GET", path, {{"Authorization", authorization(challenge, "GET", path, ++count)}});
                        if (retried && retried->status == 200)
                            ++ok;
                    } else if (answer->status == 200) {
                        ++ok;
                    }
                }
            }
        });
    }
    for (std::thread &client : clients)
        client.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(unauthorized.load(), Clients); // the first request of each, and no other
    // 64 clients times 2 rounds times 20 paths is 2560. A refused first request counts once,
    // through its retry.
    EXPECT_EQ(ok.load(), Clients * 2 * int(paths.size()));
}

TEST_F(RemoteDigest, ReplaysAreRefusedAndNoncesThatNoLongerHoldAreStale)
{
    RawHttpConnection connection(server->webServer().port());
    const QByteArray path = paths[1];
    const auto challenge = challengeFrom(*connection.request("GET", path));
    // The target is passed apart from the header, so a request can go to one path with credentials
    // made for another.
    auto send = [&](const QByteArray &target, const QByteArray &header) {
        return connection.request("GET", target, {{"Authorization", header}});
    };
    // The first count used is 5, not 1: gaps are allowed, and the skipped 3 and 4 remain usable
    // below.
    EXPECT_EQ(send(path, authorization(challenge, "GET", path, 5))->status, 200);
    // Counts of one nonce may arrive out of order over several connections, each once.
    EXPECT_EQ(send(path, authorization(challenge, "GET", path, 3))->status, 200);
    EXPECT_EQ(send(paths[2], authorization(challenge, "GET", paths[2], 4))->status, 200);
    // Count 3 was taken two requests earlier. A replay is refused without stale=true, unlike a
    // count that has merely fallen too far behind.
    const auto replayed = send(path, authorization(challenge, "GET", path, 3));
    EXPECT_EQ(replayed->status, 401);
    EXPECT_FALSE(replayed->header("www-authenticate").contains("stale=true"));
    // Count 0 is refused although it was not used before; the lowest count accepted in these tests
    // is 1.
    EXPECT_EQ(send(path, authorization(challenge, "GET", path, 0))->status, 401);
    // A count far behind the newest asks for a new nonce instead.
    EXPECT_EQ(send(path, authorization(challenge, "GET", path, 5000))->status, 200);
    // Count 6 was not used before, so it is its distance from 5000 that makes it stale, not a
    // replay.
    EXPECT_TRUE(send(path, authorization(challenge, "GET", path, 6))->header("www-authenticate").contains("stale=true"));

    // Credentials for one path do not open another.
    EXPECT_EQ(send(paths[3], authorization(challenge, "GET", paths[2], 5001))->status, 401);
    // The right password on a nonce this server never issued: stale, so the client retries unasked.
    QMap<QString, QString> madeUp = challenge;
    madeUp[QStringLiteral("nonce")] = QStringLiteral("00000000000000ff") + QString(32, QLatin1Char('a'));
    const auto stale = send(path, authorization(madeUp, "GET", path, 1));
    EXPECT_EQ(stale->status, 401);
    EXPECT_TRUE(stale->header("www-authenticate").contains("stale=true"));
    // The stale answer must carry a nonce that works at once, so it is used straight away with
    // count 1.
    const auto fresh = challengeFrom(*stale);
    EXPECT_NE(fresh.value(QStringLiteral("nonce")), challenge.value(QStringLiteral("nonce")));
    EXPECT_EQ(send(path, authorization(fresh, "GET", path, 1))->status, 200);
    // A wrong password is never stale.
    const auto wrong = send(path, authorization(madeUp, "GET", path, 2, QStringLiteral("guess")));
    // The same made-up nonce got stale=true with the right password. The password therefore
    // decides first, and a client is not told to retry with one that is wrong.
    EXPECT_EQ(wrong->status, 401);
    EXPECT_FALSE(wrong->header("www-authenticate").contains("stale=true"));

    // After a restart every earlier nonce is stale.
    server->stop();
    server->start();
    ASSERT_TRUE(server->started());
    // Opens a new connection and reads the port again, as the server was stopped in between. Count
    // 2 would be the next one for this nonce, so only the restart explains the stale answer.
    RawHttpConnection after(server->webServer().port());
    const auto restarted = after.request("GET", path, {{"Authorization", authorization(fresh, "GET", path, 2)}});
    EXPECT_EQ(restarted->status, 401);
    EXPECT_TRUE(restarted->header("www-authenticate").contains("stale=true"));
}

// Drives the store without a server. The time is passed in as a plain number, so expiry can be
// tested without waiting.
TEST(DigestNonceStore, NoncesExpireMakeRoomAndTakeEachCountOnce)
{
    // Room for four nonces, each with a lifetime of 1000 in the same unit as the times given to
    // issue and use.
    DigestNonceStore store(4, 1000, QByteArray("secret"));
    const QByteArray first = store.issue(0);
    EXPECT_EQ(store.use(first, 1, 10), DigestNonceStore::Use::Fresh);
    EXPECT_EQ(store.use(first, 1, 20), DigestNonceStore::Use::Replayed);
    EXPECT_EQ(store.use(first, 3, 20), DigestNonceStore::Use::Fresh);
    EXPECT_EQ(store.use(first, 2, 20), DigestNonceStore::Use::Fresh);
    EXPECT_EQ(store.use(first, 2, 20), DigestNonceStore::Use::Replayed);
    // Moves the newest count up to 3 + WindowSize. The window holds the WindowSize counts ending
    // there, so 4 is the lowest one still inside.
    EXPECT_EQ(store.use(first, 3 + DigestNonceStore::WindowSize, 20), DigestNonceStore::Use::Fresh);
    EXPECT_EQ(store.use(first, 4, 20), DigestNonceStore::Use::Fresh); // just inside the window
    // Count 3 was taken above, yet the answer is Stale and not Replayed: behind the window, used
    // and unused counts are treated alike.
    EXPECT_EQ(store.use(first, 3, 20), DigestNonceStore::Use::Stale); // just behind it: ask again
    // Issued at 0 and used at 1001, one past the lifetime. Count 200 is not behind the window, so
    // time alone makes it stale.
    EXPECT_EQ(store.use(first, 200, 1001), DigestNonceStore::Use::Stale); // expired
    // Garbage and forgeries are unknown nonces.
    QByteArray forged = first;
    // Picks a last character that differs from the present one in either case, so the forged nonce
    // cannot equal the real one.
    forged[forged.size() - 1] = forged.back() == 'a' ? 'b' : 'a';
    // Tries an empty nonce, a short one, 48 characters that are not hex digits, and a real one
    // with its last character changed. Time 10 is well within the lifetime, so expiry plays no
    // part.
    for (const QByteArray &nonce : {QByteArray(), QByteArray("xyz"), QByteArray(48, 'g'), forged})
        EXPECT_EQ(store.use(nonce, 1, 10), DigestNonceStore::Use::Stale) << nonce.toStdString();

    // A full table lets the oldest nonce go first.
    QList<QByteArray> nonces;
    // Five nonces go into a table for four, so the first of them must leave. All are issued at
    // time 100, so the order of issue decides which is oldest, not the time.
    for (int i = 0; i < 5; ++i)
        nonces << store.issue(100);
    EXPECT_EQ(store.use(nonces[0], 1, 110), DigestNonceStore::Use::Stale);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(store.use(nonces[i], 1, 110), DigestNonceStore::Use::Fresh) << i;
}

TEST(DigestAuthenticator, ReadsAuthorizationHeaders)
{
    DigestAuthenticator::Credentials c;
    // Covers escaped quotes inside a value, a comma inside a quoted uri, a missing space after a
    // comma, and quoted and bare values side by side.
    ASSERT_TRUE(DigestAuthenticator::parse(
        R"(Digest username="a \"quoted\" name", realm="Corvane Remote",nonce="abc", uri="/x?y=1,2", response="ff", qop=auth, nc=00000001, cnonce="q", algorithm=MD5)",
        &c));
    EXPECT_EQ(c.username, QByteArray("a \"quoted\" name"));
    EXPECT_EQ(c.realm, QByteArray("Corvane Remote"));
    EXPECT_EQ(c.uri, QByteArray("/x?y=1,2"));
    EXPECT_EQ(c.qop, QByteArray("auth"));
    EXPECT_EQ(c.nc, QByteArray("00000001"));
    EXPECT_EQ(c.algorithm, QByteArray("MD5"));
    // The scheme name may be in lower case. A single field is enough for parse to succeed, so a
    // true result does not mean that the credentials are complete.
    EXPECT_TRUE(DigestAuthenticator::parse("digest username=x", &c));
    // In order: another scheme, no fields at all, a quote left open, a value without a name, and
    // no space after the scheme.
    for (const char *bad : {"Basic YWxpY2U6cHc=", "Digest", "Digest username=\"open", "Digest =x", "Digestusername=x"})
        EXPECT_FALSE(DigestAuthenticator::parse(bad, &c)) << bad;
}

// A header built field by field, so that a test can leave any one out,
// empty it or blow it up.
TEST_F(RemoteDigest, EveryFieldMissingEmptyOrOversizedIsRefusedAndTheServerGoesOn)
{
    RawHttpConnection connection(server->webServer().port());
    const QByteArray path = paths[0];
    const auto challenge = challengeFrom(*connection.request("GET", path));
    quint32 count = 0;
    enum Change { Missing, Empty, Oversized };
    struct Field {
        const char *name;
        bool quoted;
        bool optional; // a client may leave it out
    };
    // The order must match the values array in the lambda below, because both are read with the
    // same index.
    const Field fields[] = {{"username", true, false}, {"realm", true, false},  {"nonce", true, false},
                            {"uri", true, false},      {"response", true, false}, {"qop", false, false},
                            {"nc", false, false},      {"cnonce", true, false}, {"opaque", true, true},
                            {"algorithm", false, true}};
    // Takes a valid header apart and puts it together again with one field changed. A null pointer
    // matches no field, so the header stays whole and the change is ignored.
    auto header = [&](const Field *changed, Change change) {
        DigestAuthenticator::Credentials c;
        // Each call takes the next count, so a refusal cannot come from sending a count twice.
        EXPECT_TRUE(DigestAuthenticator::parse(authorization(challenge, "GET", path, ++count), &c));
        const QByteArray values[] = {c.username, c.realm, c.nonce, c.uri, c.response, c.qop, c.nc, c.cnonce, c.opaque,
                                     c.algorithm};
        QByteArrayList parts;
        for (size_t i = 0; i < std::size(fields); ++i) {
            QByteArray value = values[i];
            if (&fields[i] == changed) {
                if (change == Missing)
                    continue;
                // One byte over the limit is the shortest value that is too long.
                value = change == Empty ? QByteArray() : QByteArray(DigestAuthenticator::MaximumFieldLength + 1, 'a');
            }
            // An empty value is written as a pair of quotes even for fields that are normally
            // bare, such as qop="", so that the header can still be read.
            const bool quoted = fields[i].quoted || value.isEmpty();
            parts << QByteArray(fields[i].name) + '=' + (quoted ? '"' + value + '"' : value);
        }
        return "Digest " + parts.join(", ");
    };
    // Shows first that a rebuilt but unchanged header is accepted, so later refusals come from the
    // changed field.
    ASSERT_EQ(connection.request("GET", path, {{"Authorization", header(nullptr, Missing)}})->status, 200);
    for (const Field &field : fields) {
        for (const Change change : {Missing, Empty, Oversized}) {
            // Of the 30 combinations only four expect 200: opaque and algorithm, each missing or
            // empty. An optional field that is too long is still refused.
            const int expected = field.optional && change != Oversized ? 200 : 401;
            const auto answer = connection.request("GET", path, {{"Authorization", header(&field, change)}});
            // Stops the test if no answer came, since the next line reads through it.
            ASSERT_TRUE(answer) << field.name << " change " << change << ": no answer";
            EXPECT_EQ(answer->status, expected) << field.name << " change " << change;
        }
    }
    // Only the user name known: every other field left out or emptied, one at a time and all at once.
    for (const QByteArray &bare :
         {QByteArray(R"(Digest username="alice", realm="Corvane Remote", nonce="x", qop=auth, nc=00000001, cnonce="y")"),
          QByteArray(R"(Digest username="alice", realm="Corvane Remote", nonce="x", uri="", qop=auth, nc=00000001, cnonce="y")"),
          QByteArray(R"(Digest username="alice", realm="Corvane Remote", nonce="x", uri="?=&=&&", response="", qop=auth, nc=00000001, cnonce="y")"),
          QByteArray(R"(Digest username="alice", uri="/", uri="")"), QByteArray(R"(Digest username="alice")"),
          QByteArray("Digest username=alice, uri=, nonce=, response=, cnonce=, nc=, qop=")}) {
        const auto answer = connection.request("GET", path, {{"Authorization", bare}});
        ASSERT_TRUE(answer) << bare.toStdString();
        EXPECT_EQ(answer->status, 401) << bare.toStdString();
    }
    // After 36 altered or bare headers, the original nonce with its next count must still open the
    // document.
    EXPECT_EQ(connection.request("GET", path, {{"Authorization", header(nullptr, Missing)}})->status, 200);
}
