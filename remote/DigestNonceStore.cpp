/*
 * Keeps issued nonces in a fixed table indexed by sequence number modulo its size, so a new nonce
 * overwrites the one issued a full round earlier. issue() fills a slot; use() finds it again from
 * the sequence number at the front of the nonce, compares the tag, then the age, and records the
 * count in a bit window. The sequence counter is atomic, while slots are read and written only
 * under the lock that lockFor() picks.
 */
#include "DigestNonceStore.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <algorithm>

namespace {
constexpr int SequenceDigits = 16;

// Accepts only the form issue() writes, 16 lower-case digits, which also fits 64 bits without
// overflow.
bool parseSequence(QByteArrayView text, quint64 *sequence)
{
    if (text.size() != SequenceDigits)
        return false;
    quint64 value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        value = value * 16 + quint64(digit);
    }
    *sequence = value;
    return true;
}

// Shifts the window of seen counts up by the distance; the newest count is bit 0.
void shiftWindow(quint64 *words, size_t wordCount, quint64 distance)
{
    if (distance >= wordCount * 64) {
        std::fill(words, words + wordCount, 0);
        return;
    }
    // A distance of 70 gives one word and 6 bits: words[1] becomes words[0] << 6, and words[2]
    // also takes the top 6 bits of words[0].
    const size_t wordShift = size_t(distance / 64);
    const unsigned bitShift = unsigned(distance % 64);
    // Runs from the top down because the shift is in place and each word is built from lower ones
    // not yet overwritten.
    for (size_t i = wordCount; i-- > 0;) {
        quint64 value = 0;
        if (i >= wordShift) {
            value = words[i - wordShift] << bitShift;
            if (bitShift != 0 && i > wordShift)
                value |= words[i - wordShift - 1] >> (64 - bitShift);
        }
        words[i] = value;
    }
}
} // namespace

DigestNonceStore::DigestNonceStore(int capacity, qint64 lifetimeMilliseconds, QByteArray secret)
    : slots_(size_t(std::max(capacity, 1))), lockCount_(std::min<size_t>(64, slots_.size())),
      lifetime_(lifetimeMilliseconds), secret_(std::move(secret))
{
    // Allocated here, not in the initializer list, because locks_ is declared before lockCount_.
    locks_ = std::make_unique<std::mutex[]>(lockCount_);
}

std::mutex &DigestNonceStore::lockFor(size_t slot) { return locks_[slot % lockCount_]; }

// The nonce's second half: a keyed hash of its sequence number, so that no
// one can make up a nonce the table would take for its own.
QByteArray DigestNonceStore::tagFor(quint64 sequence) const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(secret_);
    // A fixed byte order makes the tag independent of the machine.
    const quint64 big = qToBigEndian(sequence);
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(&big), sizeof big));
    return hash.result().left(16).toHex();
}

QByteArray DigestNonceStore::issue(qint64 nowMilliseconds)
{
    // Relaxed order is enough: the counter only has to give unique numbers.
    const quint64 sequence = nextSequence_.fetch_add(1, std::memory_order_relaxed);
    // With 100 slots, sequence 250 lands in slot 50 and replaces 150.
    const size_t index = size_t(sequence % slots_.size());
    QByteArray tag = tagFor(sequence);
    QByteArray nonce = QByteArray::number(sequence, 16).rightJustified(SequenceDigits, '0') + tag;
    {
        const std::lock_guard<std::mutex> guard(lockFor(index));
        Slot &slot = slots_[index];
        // A slot never goes back to an older nonce than it holds.
        if (slot.sequence == ~quint64(0) || slot.sequence < sequence) {
            slot.sequence = sequence;
            slot.tag = std::move(tag);
            slot.issuedAt = nowMilliseconds;
            slot.highestCount = 0;
            std::fill(std::begin(slot.seen), std::end(slot.seen), 0);
        }
    }
    return nonce;
}

DigestNonceStore::Use DigestNonceStore::use(QByteArrayView nonce, quint64 nonceCount, qint64 nowMilliseconds)
{
    quint64 sequence = 0;
    // Requiring some tag text also keeps a nonce of sixteen f's from matching an empty slot, whose
    // sequence is all ones and whose tag is empty.
    if (nonce.size() <= SequenceDigits || !parseSequence(nonce.first(SequenceDigits), &sequence))
        return Use::Stale;
    const size_t index = size_t(sequence % slots_.size());
    const QByteArrayView tag = nonce.sliced(SequenceDigits);
    const std::lock_guard<std::mutex> guard(lockFor(index));
    Slot &slot = slots_[index];
    if (slot.sequence != sequence || tag != QByteArrayView(slot.tag))
        return Use::Stale;
    // A clock that went back behind the issue time makes the nonce stale too.
    if (nowMilliseconds - slot.issuedAt > lifetime_ || nowMilliseconds < slot.issuedAt)
        return Use::Stale;
    if (nonceCount == 0)
        return Use::Replayed;
    constexpr size_t Words = WindowSize / 64;
    // Going from 5 to 8 shifts by 3; bits 1 and 2 stay clear, so 7 and 6 can still arrive late.
    if (nonceCount > slot.highestCount) {
        shiftWindow(slot.seen, Words, nonceCount - slot.highestCount);
        slot.highestCount = nonceCount;
        slot.seen[0] |= 1;
        return Use::Fresh;
    }
    const quint64 behind = slot.highestCount - nonceCount;
    if (behind >= WindowSize)
        return Use::Stale;
    // With 2000 as the highest, count 1900 is 100 behind: word 1, bit 36.
    quint64 &word = slot.seen[behind / 64];
    const quint64 bit = quint64(1) << (behind % 64);
    if (word & bit)
        return Use::Replayed;
    word |= bit;
    return Use::Fresh;
}
