#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The nonces handed out in digest challenges and the nonce counts each has
// been used with. A nonce is good for every path of the server (one
// protection space) until it expires or newer nonces push it out of the
// table; each count is taken once, also when the counts of one nonce arrive
// out of order over several connections, within a window of WindowSize
// counts below the highest one seen. Safe to use from many threads at once.
class DigestNonceStore
{
public:
    static constexpr quint64 WindowSize = 1024;

    enum class Use {
        Fresh,    // known, in time, the count not seen before: accept
        Stale,    // unknown, expired, pushed out, or the count fell behind the window: ask again with stale=true
        Replayed, // the count was seen before (or is 0): refuse
    };

    // capacity: how many nonces are held at once (the oldest goes first).
    // secret: random bytes that make the nonces unguessable; must not be empty.
    DigestNonceStore(int capacity, qint64 lifetimeMilliseconds, QByteArray secret);

    // A new nonce (hexadecimal text) issued at the time given.
    QByteArray issue(qint64 nowMilliseconds);
    Use use(QByteArrayView nonce, quint64 nonceCount, qint64 nowMilliseconds);

    int capacity() const { return int(slots_.size()); }

private:
    struct Slot {
        quint64 sequence = ~quint64(0);
        QByteArray tag;
        qint64 issuedAt = 0;
        quint64 highestCount = 0;
        quint64 seen[WindowSize / 64] = {}; // bit i: the count highestCount - i was used
    };
    QByteArray tagFor(quint64 sequence) const;
    std::mutex &lockFor(size_t slot);

    std::vector<Slot> slots_;
    std::unique_ptr<std::mutex[]> locks_;
    size_t lockCount_;
    qint64 lifetime_;
    QByteArray secret_;
    std::atomic<quint64> nextSequence_{0};
};
