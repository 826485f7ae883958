#pragma once

#include "DigestNonceStore.h"

#include <QByteArray>
#include <QByteArrayView>
#include <functional>

// HTTP digest authentication (RFC 7616, MD5, qop "auth") for one account.
// Its nonces come from its own store, so one nonce is good for every path
// and method of the server: a client that polls several documents over one
// or many connections is challenged once. Each nonce count is accepted once;
// a nonce that expired or was pushed out is answered with stale=true, so
// that the client retries with a new one without asking its user again.
// Safe to use from many threads at once.
class DigestAuthenticator
{
public:
    enum class Outcome {
        Accepted,
        Refused, // no or wrong credentials, or a replayed request
        Stale,   // right credentials on a nonce that is no longer good
    };

    // The parts of an Authorization header, quoted values unescaped.
    struct Credentials {
        QByteArray username, realm, nonce, uri, response, algorithm, cnonce, opaque, qop, nc;
        bool userhash = false;
    };

    // A longer field name or value makes the header malformed.
    static constexpr qsizetype MaximumFieldLength = 4096;

    // The password is kept only as its hash with the user name and the realm.
    DigestAuthenticator(QByteArray realm, QByteArray username, const QByteArray &password, QByteArray opaque,
                        int nonceCapacity, qint64 nonceLifetimeMilliseconds, QByteArray secret);

    // Checks an Authorization header value for the method; uriMatches tells
    // whether the header's "uri" names the request's own target.
    Outcome check(QByteArrayView method, QByteArrayView authorization,
                  const std::function<bool(QByteArrayView uri)> &uriMatches, qint64 nowMilliseconds);
    // A WWW-Authenticate value with a new nonce.
    QByteArray challenge(bool stale, qint64 nowMilliseconds);

    // False when the value is not a well-formed "Digest" header: a field
    // named twice or longer than MaximumFieldLength included.
    static bool parse(QByteArrayView authorization, Credentials *credentials);
    static QByteArray md5Hex(QByteArrayView text);

    const QByteArray &realm() const { return realm_; }
    const QByteArray &opaque() const { return opaque_; }
    DigestNonceStore &nonces() { return nonces_; }

private:
    QByteArray realm_;
    QByteArray username_;
    QByteArray ha1_;
    QByteArray opaque_;
    DigestNonceStore nonces_;
};
