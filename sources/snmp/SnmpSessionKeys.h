#pragma once

#include <QByteArray>
#include <mutex>

struct snmp_session;

// One SNMPv3 session's keys as the library's user entry holds them.
// Net-SNMP keeps one user entry per agent engine and security name for the
// whole process, and signs, checks and decrypts with that entry's keys. Two
// targets with the same user name but different pass phrases would both use
// whichever keys were cached first. So every request of a v3 session puts
// its own session's keys into the entry first, and holds a lock per user
// name until the answer has been checked. The keys are localized for the
// agent's engine once per session and engine, not at every request.
// Used under the owning Snmp's request lock only.
class SnmpSessionKeys
{
public:
    SnmpSessionKeys() = default;
    ~SnmpSessionKeys();
    SnmpSessionKeys(const SnmpSessionKeys &) = delete;
    SnmpSessionKeys &operator=(const SnmpSessionKeys &) = delete;

    // The lock of the session's user name, held from installing the keys
    // until the answer has been checked.
    std::mutex &userLock(const snmp_session *session);
    // The session's keys (localized for the agent's engine) into the
    // library's entry of its user; the entry is made when there is none.
    // Nothing to do before the engine is known or without authentication.
    void install(snmp_session *session);
    // Forgets everything of the session (it closed); the key bytes are wiped.
    void clear();

private:
    void localize(const snmp_session *session);

    std::mutex *userLock_ = nullptr;
    bool localized_ = false;
    QByteArray engineId_;
    QByteArray authKey_; // empty when it could not be localized
    QByteArray privKey_; // empty when not used or not localized
};
