/*
 * Puts a session's localized SNMPv3 keys into the library's shared user table and holds locks that
 * keep them there while the returned Use lives. use() derives the keys for the session's engine,
 * finds or adds the user entry, and installs the keys if the entry holds others. Locks are taken
 * in a fixed order, first the entry list and then the single entry, and they live in static
 * storage, so sessions can share them.
 */
#include "SnmpSessionKeys.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <shared_mutex>

namespace {
// One lock of the given kind per key, made on first use and kept.
template <typename Lock>
Lock &lockFor(const QByteArray &key)
{
    // Covers the map only, not the lock handed out. The reference stays valid after the return
    // because entries are never erased and the map holds pointers. Each Lock type has its own map,
    // so discovery and entry locks cannot mix.
    static std::mutex guard;
    static std::map<QByteArray, std::unique_ptr<Lock>> locks;
    std::lock_guard locked(guard);
    std::unique_ptr<Lock> &lock = locks[key];
    if (!lock)
        lock = std::make_unique<Lock>();
    return *lock;
}

std::mutex &discoveryLockOf(const char *securityName)
{
    return lockFor<std::mutex>(QByteArray(securityName ? securityName : ""));
}

// One lock per library user entry (agent engine and security name).
std::shared_mutex &entryLock(const QByteArray &engine, const char *securityName)
{
    // The name is a C string and holds no NUL, so the last NUL marks where the engine id ends:
    // engine "ab" with name "c" and engine "a" with name "bc" get different locks.
    QByteArray key = engine;
    key.append('\0').append(securityName ? securityName : "");
    return lockFor<std::shared_mutex>(key);
}

// Held shared by every v3 request, exclusively while an entry is added.
std::shared_mutex &entryListLock()
{
    static std::shared_mutex lock;
    return lock;
}

// A null field matches nothing, not even empty bytes.
bool sameBytes(const u_char *field, size_t length, const QByteArray &bytes)
{
    return field && length == size_t(bytes.size()) && memcmp(field, bytes.constData(), length) == 0;
}

bool sameOid(const oid *field, size_t length, const oid *value, size_t count)
{
    return field && snmp_oid_compare(field, length, value, count) == 0;
}

// Leaves an equal field untouched. If the allocation fails, the field ends up null with length 0,
// so pointer and length always agree.
void replaceBytes(u_char *&field, size_t &length, const QByteArray &bytes)
{
    const size_t count = size_t(bytes.size());
    if (field && length == count && memcmp(field, bytes.constData(), count) == 0)
        return;
    SNMP_FREE(field);
    field = static_cast<u_char *>(malloc(count));
    if (field)
        memcpy(field, bytes.constData(), count);
    length = field ? count : 0;
}

// The entry gets its own copy of the OID and never points into the session.
void replaceOid(oid *&field, size_t &length, const oid *value, size_t count)
{
    if (field && snmp_oid_compare(field, length, value, count) == 0)
        return;
    SNMP_FREE(field);
    field = snmp_duplicate_objid(value, count);
    length = field ? count : 0;
}

// A master key localized for an engine (with the authentication protocol's
// hash); empty when the library refuses it. At most keep bytes are kept.
QByteArray localizedKey(const netsnmp_session *session, const u_char *masterKey, size_t masterKeyLength,
                        size_t keep)
{
    u_char localized[USM_AUTH_KU_LEN];
    // Capacity of the buffer on the way in, length of the derived key on the way out.
    size_t length = sizeof localized;
    QByteArray key;
    // The shorter of keep and the derived length wins: a 20-byte SHA-1 key with keep 16 gives 16
    // bytes.
    if (generate_kul(session->securityAuthProto, u_int(session->securityAuthProtoLen), session->securityEngineID,
                     session->securityEngineIDLen, const_cast<u_char *>(masterKey), masterKeyLength, localized,
                     &length)
        == SNMPERR_SUCCESS)
        key = QByteArray(reinterpret_cast<const char *>(localized), qsizetype(std::min(keep, length)));
    memset(localized, 0, sizeof localized);
    return key;
}

// Overwrites before releasing, since clear() alone would leave the key bytes in freed memory.
void wipe(QByteArray &bytes)
{
    bytes.fill(0);
    bytes.clear();
}
} // namespace

SnmpSessionKeys::~SnmpSessionKeys() { clear(); }

// The lock is looked up once and remembered; a session with another security name gets its own
// lock only after clear().
std::mutex &SnmpSessionKeys::discoveryLock(const snmp_session *session)
{
    if (!discoveryLock_)
        discoveryLock_ = &discoveryLockOf(session->securityName);
    return *discoveryLock_;
}

// The caller must keep the result for as long as it relies on the keys. An empty Use, holding no
// lock, is the answer for requests that need no keys.
SnmpSessionKeys::Use SnmpSessionKeys::use(snmp_session *session)
{
    if (!session || session->version != SNMP_VERSION_3 || session->securityLevel == SNMP_SEC_LEVEL_NOAUTH
        || !session->securityName)
        return {};
    Use use;
    // Without an engine id there is no entry to pick and no key to derive, so the whole list is
    // held exclusively.
    if (!session->securityEngineIDLen) {
        use.wholeList = std::unique_lock(entryListLock());
        return use;
    }
    // Runs before the list is locked, so the derivation holds up no other request; it also sets
    // entryLock_, which is used below.
    localize(session);
    use.list = std::shared_lock(entryListLock());
    // The entry stays in the list (and where it is) while the list is held.
    struct usmUser *user = entryOf(session);
    if (!user) {
        // A shared lock cannot be upgraded: asking for the exclusive one while still holding it
        // would deadlock.
        use.list.unlock();
        {
            const std::unique_lock adding(entryListLock());
            // Asked again because another thread may have added the entry while no lock was held.
            if (!entryOf(session))
                usm_create_user_from_session(session);
        }
        use.list.lock();
        // The earlier answer does not count after the gap. If the entry could not be added this is
        // still null, which entryHoldsKeys() and install() both accept.
        user = entryOf(session);
    }
    std::shared_mutex &lock = *entryLock_;
    use.shared = std::shared_lock(lock);
    // Sessions with the same keys share the entry and run side by side.
    if (entryHoldsKeys(user, session))
        return use;
    use.shared.unlock();
    // Another session may have changed the entry between the two locks, so install() compares
    // every field anew. The lock then stays exclusive: a session with a different passphrase for
    // the same user waits until this Use is gone.
    use.exclusive = std::unique_lock(lock);
    install(user, session);
    return use;
}

// Call with the list lock held; the entry belongs to the library.
struct usmUser *SnmpSessionKeys::entryOf(const snmp_session *session)
{
    return usm_get_user(session->securityEngineID, session->securityEngineIDLen, session->securityName);
}

bool SnmpSessionKeys::entryHoldsKeys(const struct usmUser *user, const snmp_session *session) const
{
    if (authKey_.isEmpty())
        return true; // nothing of this session's to put there
    if (!user || !sameOid(user->authProtocol, user->authProtocolLen, session->securityAuthProto,
                          session->securityAuthProtoLen)
        || !sameBytes(user->authKey, user->authKeyLen, authKey_))
        return false;
    // Without privacy the authentication part decides alone, whatever privacy key the entry holds.
    if (session->securityLevel != SNMP_SEC_LEVEL_AUTHPRIV || privKey_.isEmpty())
        return true;
    return sameOid(user->privProtocol, user->privProtocolLen, session->securityPrivProto,
                   session->securityPrivProtoLen)
           && sameBytes(user->privKey, user->privKeyLen, privKey_);
}

// Derives again only when the engine id changes; a new name or passphrase for the same engine
// takes effect after clear().
void SnmpSessionKeys::localize(const snmp_session *session)
{
    if (entryLock_ && sameBytes(session->securityEngineID, session->securityEngineIDLen, engineId_))
        return;
    // Both go first, so a failed derivation leaves an empty key and not one made for the previous
    // engine.
    wipe(authKey_);
    wipe(privKey_);
    engineId_ = QByteArray(reinterpret_cast<const char *>(session->securityEngineID),
                           qsizetype(session->securityEngineIDLen));
    entryLock_ = &entryLock(engineId_, session->securityName);
    authKey_ = localizedKey(session, session->securityAuthKey, session->securityAuthKeyLen, USM_AUTH_KU_LEN);
    // DES (key and pre-IV) and AES-128 both take the first 16 bytes.
    if (!authKey_.isEmpty() && session->securityLevel == SNMP_SEC_LEVEL_AUTHPRIV)
        privKey_ = localizedKey(session, session->securityPrivKey, session->securityPrivKeyLen, 16);
}

// Needs the entry's exclusive lock, because it frees and replaces buffers that requests under the
// shared lock may be reading.
void SnmpSessionKeys::install(struct usmUser *user, const snmp_session *session)
{
    if (!user || authKey_.isEmpty())
        return;
    replaceOid(user->authProtocol, user->authProtocolLen, session->securityAuthProto, session->securityAuthProtoLen);
    replaceBytes(user->authKey, user->authKeyLen, authKey_);
    if (session->securityLevel != SNMP_SEC_LEVEL_AUTHPRIV || privKey_.isEmpty())
        return;
    replaceOid(user->privProtocol, user->privProtocolLen, session->securityPrivProto, session->securityPrivProtoLen);
    replaceBytes(user->privKey, user->privKeyLen, privKey_);
}

// Makes the next use() derive everything afresh. A Use still held is not affected, as the locks
// themselves are not destroyed here.
void SnmpSessionKeys::clear()
{
    discoveryLock_ = nullptr;
    entryLock_ = nullptr;
    engineId_.clear();
    wipe(authKey_);
    wipe(privKey_);
}
