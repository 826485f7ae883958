#pragma once

#include <QByteArray>
#include <mutex>
#include <shared_mutex>

struct snmp_session;
struct usmUser;

// One SNMPv3 session's keys as the library's user entry holds them.
// Net-SNMP keeps one user entry per agent engine and security name for the
// whole process, and signs, encrypts, checks and decrypts with that entry's
// keys. Two targets with the same user name but different pass phrases
// would both use whichever keys were cached first. So whenever the library
// works on a v3 session's message (sending a request, reading what came
// back, sending it again) the entry is made to hold this session's keys, and
// nobody changes them until that step is over; never while the request
// waits for its agent. A step whose keys the entry holds already shares the
// entry with the others that do (the interfaces of one router under one user
// ask at once); one that must put its keys there has the entry to itself. A
// new entry joins the library's list while no step of any v3 session runs
// (the library walks that list for every one). The keys are localized for
// the agent's engine once per session and engine, not at every request.
// Used under the owning Snmp's request lock only.
class SnmpSessionKeys
{
public:
    SnmpSessionKeys() = default;
    ~SnmpSessionKeys();
    SnmpSessionKeys(const SnmpSessionKeys &) = delete;
    SnmpSessionKeys &operator=(const SnmpSessionKeys &) = delete;

    // Held for one step of a request (a send, a read, a resend).
    class Use
    {
    public:
        Use() = default;
        bool isExclusive() const { return exclusive.owns_lock(); }

    private:
        friend class SnmpSessionKeys;
        // Lock order: the library's list of entries, then the entry.
        std::shared_lock<std::shared_mutex> list;
        // A step of a session that does not know its agent's engine yet: the
        // library may add the entry, and sends with whatever keys it holds.
        std::unique_lock<std::shared_mutex> wholeList;
        std::shared_lock<std::shared_mutex> shared;
        std::unique_lock<std::shared_mutex> exclusive;
    };

    // The session's keys (localized for the agent's engine) in the library's
    // entry of its user and engine, made when there is none, for one step.
    // Before the engine is known the step has the list of entries to itself
    // (no other session's step runs meanwhile). Nothing to hold without
    // authentication.
    Use use(snmp_session *session);
    // Held while the session's first request learns the agent's engine (the
    // entry is not known yet); one per user name.
    std::mutex &discoveryLock(const snmp_session *session);
    // Forgets everything of the session (it closed); the key bytes are wiped.
    void clear();

private:
    void localize(const snmp_session *session);
    // The library's entry of the session's engine and user, if any.
    static struct usmUser *entryOf(const snmp_session *session);
    bool entryHoldsKeys(const struct usmUser *user, const snmp_session *session) const;
    void install(struct usmUser *user, const snmp_session *session);

    std::mutex *discoveryLock_ = nullptr;
    // The lock of the library's entry for engineId_ and the session's user,
    // looked up once per engine (the table of locks is shared by all); set
    // once the keys are localized for engineId_.
    std::shared_mutex *entryLock_ = nullptr;
    QByteArray engineId_;
    QByteArray authKey_; // empty when it could not be localized
    QByteArray privKey_; // empty when not used or not localized
};
