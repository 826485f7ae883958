/*
 * Turns an Authorization header into a verdict for one account. check() has parse() split the
 * header into Credentials, drops whatever does not fit the challenge, recomputes the expected
 * answer from the stored ha1_ and compares it, and last asks the nonce store about the nonce and
 * its count. That order matters: a count is spent only by a request that has proved the password.
 * challenge() issues its nonces from the same store, so both must run on the same object.
 */
#include "DigestAuthenticator.h"

#include <QCryptographicHash>

#include <iterator>

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t'; }

QByteArrayView skipSpace(QByteArrayView text)
{
    while (!text.isEmpty() && isSpace(text.front()))
        text = text.sliced(1);
    return text;
}

// Compares two texts in a time that depends on their length only.
bool sameText(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of every byte pair instead of returning at the first mismatch;
    // it stays 0 only if all pairs are equal.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Reads a nonce count, which must be exactly eight characters of hexadecimal: "0000000a" gives 10,
// while "a" is refused.
bool parseCount(const QByteArray &text, quint64 *count)
{
    if (text.size() != 8)
        return false;
    bool ok = false;
    *count = text.toULongLong(&ok, 16);
    return ok;
}
} // namespace

// ha1_ is built from the members, not the parameters, which have been moved from by then. This
// relies on realm_ and username_ being declared before ha1_.
DigestAuthenticator::DigestAuthenticator(QByteArray realm, QByteArray username, const QByteArray &password,
                                         QByteArray opaque, int nonceCapacity, qint64 nonceLifetimeMilliseconds,
                                         QByteArray secret)
    : realm_(std::move(realm)), username_(std::move(username)),
      ha1_(md5Hex(username_ + ':' + realm_ + ':' + password)), opaque_(std::move(opaque)),
      nonces_(nonceCapacity, nonceLifetimeMilliseconds, std::move(secret))
{
}

QByteArray DigestAuthenticator::md5Hex(QByteArrayView text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

bool DigestAuthenticator::parse(QByteArrayView header, Credentials *credentials)
{
    header = skipSpace(header);
    // The scheme word must be followed by a blank, so "Digestive" does not pass; the size check
    // keeps header[6] in range.
    if (header.size() < 7 || header.first(6).compare(QByteArrayView("Digest"), Qt::CaseInsensitive) != 0 ||
        !isSpace(header[6]))
        return false;
    QByteArrayView rest = header.sliced(7);
    *credentials = Credentials();
    bool any = false;
    // Bit f is set once the field at index f of the table below has been read.
    unsigned seen = 0;
    while (true) {
        rest = skipSpace(rest);
        // Empty list elements, as in "a=1, ,b=2", are skipped.
        while (!rest.isEmpty() && rest.front() == ',')
            rest = skipSpace(rest.sliced(1));
        if (rest.isEmpty())
            break;
        const qsizetype equals = rest.indexOf('=');
        // Covers both a missing equals sign (-1) and a missing name (0).
        if (equals <= 0)
            return false;
        const QByteArrayView name = rest.first(equals).trimmed();
        rest = skipSpace(rest.sliced(equals + 1));
        if (name.isEmpty() || name.size() > MaximumFieldLength)
            return false;
        QByteArray value;
        if (!rest.isEmpty() && rest.front() == '"') {
            qsizetype i = 1;
            bool closed = false;
            for (; i < rest.size(); ++i) {
                const char c = rest[i];
                if (value.size() >= MaximumFieldLength)
                    return false;
                // A backslash takes the next character literally, so an escaped quote does not end
                // the value.
                if (c == '\\' && i + 1 < rest.size()) {
                    value.append(rest[++i]);
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    value.append(c);
                }
            }
            if (!closed)
                return false;
            // Here i is the index of the closing quote, which is dropped too.
            rest = rest.sliced(i + 1);
        } else {
            qsizetype end = 0;
            while (end < rest.size() && rest[end] != ',' && !isSpace(rest[end]))
                ++end;
            if (end > MaximumFieldLength)
                return false;
            value = rest.first(end).toByteArray();
            rest = rest.sliced(end);
        }
        // Maps each field name to the member that receives it. The index doubles as the bit number
        // in seen, so the table must not outgrow the bits of an unsigned.
        static const struct {
            const char *name;
            QByteArray Credentials::*field;
        } fields[] = {
            {"username", &Credentials::username}, {"realm", &Credentials::realm},   {"nonce", &Credentials::nonce},
            {"uri", &Credentials::uri},           {"response", &Credentials::response},
            {"algorithm", &Credentials::algorithm}, {"cnonce", &Credentials::cnonce}, {"opaque", &Credentials::opaque},
            {"qop", &Credentials::qop},           {"nc", &Credentials::nc},
        };
        // A field named twice makes the header ambiguous: refused.
        for (qsizetype f = 0; f < qsizetype(std::size(fields)); ++f) {
            if (name.compare(QByteArrayView(fields[f].name), Qt::CaseInsensitive) != 0)
                continue;
            if (seen & (1u << f))
                return false;
            seen |= 1u << f;
            credentials->*fields[f].field = value;
        }
        // A flag rather than text, hence not in the table; a value other than "true" leaves it
        // false. Names known to neither are read and ignored.
        if (name.compare(QByteArrayView("userhash"), Qt::CaseInsensitive) == 0)
            credentials->userhash = value.compare("true", Qt::CaseInsensitive) == 0;
        any = true;
    }
    // A bare "Digest" without fields is malformed as well.
    return any;
}

DigestAuthenticator::Outcome DigestAuthenticator::check(QByteArrayView method, QByteArrayView authorization,
                                                        const std::function<bool(QByteArrayView)> &uriMatches,
                                                        qint64 nowMilliseconds)
{
    Credentials c;
    if (!parse(authorization, &c))
        return Outcome::Refused;
    // Only what the challenge offers: MD5, qop "auth", the plain user name.
    if (c.userhash || (!c.algorithm.isEmpty() && c.algorithm.compare("MD5", Qt::CaseInsensitive) != 0))
        return Outcome::Refused;
    // qop is mandatory here: the older form of the answer, without qop and client nonce, is not
    // accepted.
    if (c.qop.compare("auth", Qt::CaseInsensitive) != 0 || c.cnonce.isEmpty() || c.nonce.isEmpty())
        return Outcome::Refused;
    // Every field the answer is computed from must be there: an MD5 answer is 32 hex digits.
    if (c.realm.isEmpty() || c.uri.isEmpty() || c.response.size() != 32)
        return Outcome::Refused;
    quint64 count = 0;
    if (!parseCount(c.nc, &count))
        return Outcome::Refused;
    // ha1_ already contains this user name and realm, so an answer for others could not match it.
    if (c.username != username_ || c.realm != realm_)
        return Outcome::Refused;
    // The answer covers only the uri the client wrote down. Without this comparison, credentials
    // made for one path would also serve another.
    if (!uriMatches(c.uri))
        return Outcome::Refused;

    const QByteArray ha2 = md5Hex(method.toByteArray() + ':' + c.uri);
    // The nonce count and qop go in exactly as the client sent them, since a change of case would
    // change the hash.
    const QByteArray expected = md5Hex(ha1_ + ':' + c.nonce + ':' + c.nc + ':' + c.cnonce + ':' + c.qop + ':' + ha2);
    // md5Hex() gives lower-case digits, so an answer in upper case is lowered first.
    if (!sameText(expected, c.response.toLower()))
        return Outcome::Refused;

    // The client knows the password; whether the nonce still holds decides
    // the rest. Another opaque value is that of an earlier run's challenge.
    if (!c.opaque.isEmpty() && c.opaque != opaque_)
        return Outcome::Stale;
    // From here on the call changes state: the store marks the count as used.
    switch (nonces_.use(c.nonce, count, nowMilliseconds)) {
    case DigestNonceStore::Use::Fresh:
        return Outcome::Accepted;
    case DigestNonceStore::Use::Stale:
        return Outcome::Stale;
    case DigestNonceStore::Use::Replayed:
        break;
    }
    return Outcome::Refused;
}

// Each call issues a nonce, which can push an older one out of the store.
QByteArray DigestAuthenticator::challenge(bool stale, qint64 nowMilliseconds)
{
    QByteArray value = "Digest realm=\"" + realm_ + "\", qop=\"auth\", nonce=\"" + nonces_.issue(nowMilliseconds) +
                       "\", opaque=\"" + opaque_ + "\", algorithm=MD5";
    if (stale)
        value += ", stale=true";
    return value;
}
