/*
 * Talks to an SNMP agent over one net-snmp session per object and turns the outcomes into values,
 * records and a status text. A request opens the session if there is none; takeAnswer then fills
 * its SnmpExchange while awaitExchange reads the socket. Failures pass through setError, whose
 * text evaluateErrorMessage maps to the status that hasError, status and statusImage read. The
 * member lock is held over a whole exchange, propertyLock only over short accesses to settings,
 * session pointer and texts; where both are taken, lock comes first.
 */
#include "Snmp.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DispatchQueue.h"
#include "MonotonicClock.h"
#include "SnmpHostName.h"
#include "SnmpIfEnumerator.h"
#include "SnmpLibrary.h"
#include "SnmpSessionKeys.h"
#include "SystemLog.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QThread>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <poll.h>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>

// What one request's callback learned. An answer nobody took goes with it.
struct SnmpExchange {
    int requestId = 0;
    // True while the library may still call back with this object's address, so an exchange with
    // waiting set must live until its session is closed.
    bool waiting = true;
    int status = STAT_ERROR;
    netsnmp_pdu *answer = nullptr;
    SnmpExchange() = default;
    // A copy would free the same answer twice, and the library knows the exchange by its address.
    SnmpExchange(const SnmpExchange &) = delete;
    SnmpExchange &operator=(const SnmpExchange &) = delete;
    ~SnmpExchange()
    {
        if (answer)
            snmp_free_pdu(answer);
    }
};

namespace {
bool onGuiThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

const QString GoodResponse = QStringLiteral("Good response received");
const QString UnknownError = QStringLiteral("An unknown error occured");
const QString NoResponseExplanation = QStringLiteral(
    "This may be because:\n1. The device doesn't support SNMP or SNMP isn't enabled.\n2. The device doesn't "
    "support this version of SNMP.\n3. The community or auth credentials are incorrect.");
const QString NotSetExplanation = QStringLiteral(
    "Not enough information provided. Check hostname, community and security credentials and try again.");
constexpr size_t NameBufferSize = 1024;
constexpr size_t MaxParsedOidLength = 128;

// One row of the table evaluateErrorMessage searches: a message containing one of the patterns,
// whatever the letter case, gets these two texts.
struct Rule {
    QStringList patterns;
    QString status;
    QString extended;
};

// The first matching row wins. For example, "Unknown host (router1)" contains "Unknown host" and
// yields "Hostname is unknown". The status texts are also keys in status and statusImage, so a
// changed text has to change there as well.
const QList<Rule> &rules()
{
    static const QList<Rule> table = {
        {{QStringLiteral("nodename nor servname provided, or not known"), QStringLiteral("Unknown host"),
          QStringLiteral("Invalid argument")},
         QStringLiteral("Hostname is unknown"),
         QStringLiteral("Check that hostname is spelt correctly or the IP address is valid and try again.")},
        {{QStringLiteral("Timeout: No Response"), QStringLiteral("Failure in sendto (Host is down)"),
          QStringLiteral("Timeout")},
         QStringLiteral("No response"), NoResponseExplanation},
        {{QStringLiteral("Unknown Object Identifier")}, QStringLiteral("The host is not responding to SNMP"),
         NoResponseExplanation},
        {{QStringLiteral("No Such Object available on this agent at this OID"),
          QStringLiteral("There is no such variable name in this MIB.\nFailed object: IF-MIB::if")},
         QStringLiteral("The Interface appears to be invalid"), QStringLiteral("The Interface appears to be invalid")},
        {{QStringLiteral("Unknown user name")}, QStringLiteral("User not found"),
         QStringLiteral("SNMPv3: Unknown user - check Security Name and try again.")},
        {{QStringLiteral("Authentication failure (incorrect password, community or key)"),
          QStringLiteral("authorizationError (access denied to that object)"), QStringLiteral("Decryption error")},
         QStringLiteral("Authentication failure"), QStringLiteral("Incorrect password, community or key.")},
        {{QStringLiteral("Hostname or Security Name not set"), QStringLiteral("Security Name or Auth Key not set"),
          QStringLiteral("Security Name, Auth Key or Priv Key not set")},
         QStringLiteral("Hostname, community or credentials not set"), NotSetExplanation},
        {{QStringLiteral("Password(s) too short")}, QStringLiteral("Password too short"),
         QStringLiteral("Password must be at least 8 characters.")},
        {{QStringLiteral("Hostname, community or security credentials not set")},
         QStringLiteral("Hostname, community or credentials not set"), NotSetExplanation},
        {{QStringLiteral("Interface down")}, QStringLiteral("Interface down"),
         QStringLiteral("The interface is reporting that it is either administratively or operationally down.")},
    };
    return table;
}

// The library's synchronous outcome rules, for a request of our own loop.
int takeAnswer(int operation, netsnmp_session *session, int requestId, netsnmp_pdu *pdu, void *magic)
{
    SnmpExchange &exchange = *static_cast<SnmpExchange *>(magic);
    // One session can have several requests open, and an answer to another of them is left alone.
    // Reports pass whatever their id, since an agent that could not process a message may be
    // unable to name the request.
    if (requestId != exchange.requestId && pdu && pdu->command != SNMP_MSG_REPORT)
        return 0;
    switch (operation) {
    case NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE:
        exchange.waiting = false;
        if (pdu->command == SNMP_MSG_RESPONSE) {
            // The library frees its own pdu after the callback, so the exchange keeps a copy.
            exchange.answer = snmp_clone_pdu(pdu);
            exchange.status = STAT_SUCCESS;
            session->s_snmp_errno = SNMPERR_SUCCESS;
        } else if (pdu->command == SNMP_MSG_REPORT) {
            const int type = snmpv3_get_report_type(pdu);
            // The library sends again itself when the agent's clock was not known.
            exchange.waiting = type == SNMPERR_NOT_IN_TIME_WINDOW;
            exchange.status = STAT_ERROR;
            session->s_snmp_errno = type;
        } else {
            exchange.status = STAT_ERROR;
            session->s_snmp_errno = SNMPERR_PROTOCOL;
        }
        return 1;
    case NETSNMP_CALLBACK_OP_TIMED_OUT:
        exchange.waiting = false;
        exchange.status = STAT_TIMEOUT;
        session->s_snmp_errno = SNMPERR_TIMEOUT;
        return 1;
    case NETSNMP_CALLBACK_OP_SEC_ERROR:
    case NETSNMP_CALLBACK_OP_SEND_FAILED:
    case NETSNMP_CALLBACK_OP_DISCONNECT:
        exchange.waiting = false;
        exchange.status = STAT_ERROR;
        // An error the library has already recorded says more than the general code, so only an
        // empty one is filled in.
        if (session->s_snmp_errno == SNMPERR_SUCCESS)
            session->s_snmp_errno = operation == NETSNMP_CALLBACK_OP_DISCONNECT ? SNMPERR_ABORT : SNMPERR_GENERR;
        return 1;
    default: // a resend, a connection
        return 0;
    }
}

// Waits until the session's socket is readable or the time-out passes:
// 1 readable, 0 time-out, -1 error. poll() on the one socket costs the same
// whatever its number; select() walks every descriptor below it, which
// with a thousand open sessions is most of a round trip's system time.
int waitForSession(void *sessp, netsnmp_large_fd_set &readable, int descriptors, const timeval *timeout)
{
    // poll is used only when the library put this very socket into the set. Otherwise the
    // large-set select does the waiting, as it takes whatever the set holds.
    const netsnmp_transport *transport = snmp_sess_transport(sessp);
    const int socket = transport ? transport->sock : -1;
    if (socket < 0 || socket >= descriptors || !NETSNMP_LARGE_FD_ISSET(socket, &readable))
        return netsnmp_large_fd_set_select(descriptors, &readable, nullptr, nullptr, const_cast<timeval *>(timeout));
    pollfd entry{socket, POLLIN, 0};
    int milliseconds = -1;
    if (timeout) {
        const long long micro = (long long)timeout->tv_sec * 1000000 + timeout->tv_usec;
        // Rounded up: 1500 microseconds become 2 ms and 1 microsecond becomes 1 ms. Rounding down
        // would give 0 and spin until the deadline had passed.
        milliseconds = int(std::min<long long>((micro + 999) / 1000, INT_MAX));
    }
    const int ready = poll(&entry, 1, milliseconds);
    if (ready > 0 && (entry.revents & POLLNVAL)) {
        errno = EBADF; // what select() reports for a descriptor that is not open
        return -1;
    }
    if (ready > 0 && !(entry.revents & (POLLIN | POLLERR | POLLHUP)))
        return 0;
    // poll leaves the set as it was, with the socket's bit still on, which is what snmp_sess_read2
    // goes by next.
    return ready;
}

// One request and its answer on a single session, the library's own rules
// for a synchronous request with a wait of our own. For SNMPv3 the library
// signs, encrypts, checks and decrypts with its shared user entry, so the
// session's own keys are put in place for each of those steps (the send,
// every read, every resend) and for nothing else: while the request waits
// for its agent (a whole time-out, and its retries, for an agent that cannot
// decrypt it), the other sessions of the same user use the entry with their
// keys. Without keys (v1, v2c) nothing is put in place.
//
// Such a request's send: false (the request freed) when it could not be sent.
bool sendWithKeys(void *sessp, netsnmp_pdu *pdu, SnmpExchange &exchange, SnmpSessionKeys *keys)
{
    netsnmp_session *session = snmp_sess_session(sessp);
    {
        const SnmpSessionKeys::Use inPlace = keys ? keys->use(session) : SnmpSessionKeys::Use();
        exchange.requestId = snmp_sess_async_send(sessp, pdu, takeAnswer, &exchange);
    }
    if (exchange.requestId != 0)
        return true;
    // After a failed send the pdu still belongs to the caller; after a good one the library owns
    // it.
    snmp_free_pdu(pdu);
    exchange.waiting = false;
    exchange.status = STAT_ERROR;
    return false;
}

// Its wait: reads the session (answers to other requests of it included)
// until this request is answered or given up. The answer, if any, moves
// to *response. On an error of the wait itself the request stays with the
// session (exchange.waiting stays set).
int awaitExchange(void *sessp, SnmpExchange &exchange, netsnmp_pdu **response, SnmpSessionKeys *keys)
{
    netsnmp_session *session = snmp_sess_session(sessp);
    const auto keysInPlace = [&] { return keys ? keys->use(session) : SnmpSessionKeys::Use(); };
    netsnmp_large_fd_set readable;
    // A plain fd_set ends at FD_SETSIZE; this one starts at that size and can grow, for a process
    // with many open sessions.
    netsnmp_large_fd_set_init(&readable, FD_SETSIZE);
    while (exchange.waiting) {
        int descriptors = 0;
        int block = NETSNMP_SNMPBLOCK;
        struct timeval timeout {};
        NETSNMP_LARGE_FD_ZERO(&readable);
        // Fills in the session's descriptor and the time to its next resend or expiry. If block is
        // still 1 afterwards, the library has no deadline and the wait is unlimited.
        snmp_sess_select_info2_flags(sessp, &descriptors, &readable, &timeout, &block, NETSNMP_SELECT_NOALARMS);
        const int ready = waitForSession(sessp, readable, descriptors, block == 1 ? nullptr : &timeout);
        // A signal cut the wait short: set and deadline are worked out again, so time already
        // spent is not waited twice.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            // The request stays with the session, which closes with it.
            session->s_snmp_errno = SNMPERR_GENERR;
            // Leaving with waiting still set tells the callers to keep the exchange in their
            // unread list.
            exchange.status = STAT_ERROR;
            break;
        }
        // Taken after the wait and given back at the end of each pass. A time-out needs the keys
        // as much as a read does, since snmp_sess_timeout may sign and send the request again.
        const SnmpSessionKeys::Use inPlace = keysInPlace();
        if (ready > 0)
            snmp_sess_read2(sessp, &readable);
        else
            snmp_sess_timeout(sessp);
    }
    netsnmp_large_fd_set_cleanup(&readable);
    *response = std::exchange(exchange.answer, nullptr);
    // The caller now owns *response and frees it. It can be null even with STAT_SUCCESS, if the
    // copy in takeAnswer failed, so callers test both.
    return exchange.status;
}

using Exchanges = std::vector<std::unique_ptr<SnmpExchange>>;

// A request still with its session when its wait ended goes to unread,
// where the library's callback finds it alive until the session closes.
int exchangeWithKeys(void *sessp, netsnmp_pdu *pdu, netsnmp_pdu **response, SnmpSessionKeys *keys, Exchanges &unread)
{
    // Clears out requests that were settled while another one was being waited for.
    std::erase_if(unread, [](const std::unique_ptr<SnmpExchange> &given) { return !given->waiting; });
    // On the heap, so that moving the pointer to unread leaves the address the library holds
    // unchanged.
    auto exchange = std::make_unique<SnmpExchange>();
    *response = nullptr;
    if (!sendWithKeys(sessp, pdu, *exchange, keys))
        return STAT_ERROR;
    const int status = awaitExchange(sessp, *exchange, response, keys);
    if (exchange->waiting)
        unread.push_back(std::move(exchange));
    return status;
}

// The keys the requests of an open session are sent and read with: the
// session's own for SNMPv3, none for v1 and v2c.
SnmpSessionKeys *sessionKeysFor(void *sessp, SnmpSessionKeys &keys)
{
    const netsnmp_session *session = snmp_sess_session(sessp);
    return session && session->version == SNMP_VERSION_3 ? &keys : nullptr;
}

// Sends one request, waits for its outcome and takes over pdu. SNMPv1 and v2c go through without
// keys, SNMPv3 with a known agent engine goes through once with them, and an SNMPv3 session that
// has not met its agent yet may ask twice. The caller holds the object's lock and frees *response.
int synchResponse(void *sessp, netsnmp_pdu *pdu, netsnmp_pdu **response, SnmpSessionKeys &keys, Exchanges &unread)
{
    // A pool worker waiting for an agent lets the pool run other targets.
    const DispatchQueue::BlockingScope waiting;
    netsnmp_session *session = snmp_sess_session(sessp);
    if (!session)
        return snmp_sess_synch_response(sessp, pdu, response);
    if (session->version != SNMP_VERSION_3)
        return exchangeWithKeys(sessp, pdu, response, nullptr, unread);
    if (session->securityEngineIDLen)
        return exchangeWithKeys(sessp, pdu, response, &keys, unread);
    // The session learns the agent's engine during its first request, which
    // the library then sends on at once with whatever keys its entry holds
    // for the user: once the engine is known, ask again with this session's
    // keys.
    std::unique_lock discovering(keys.discoveryLock(session));
    // Copied before the send, because the library frees the first pdu once it has been sent.
    netsnmp_pdu *again = snmp_clone_pdu(pdu);
    const int status = exchangeWithKeys(sessp, pdu, response, &keys, unread);
    discovering.unlock();
    if (!again || !session->securityEngineIDLen) {
        if (again)
            snmp_free_pdu(again);
        return status;
    }
    // The first answer, good or not, gives way to the one asked for with this session's keys.
    if (*response) {
        snmp_free_pdu(*response);
        *response = nullptr;
    }
    return exchangeWithKeys(sessp, again, response, &keys, unread);
}

QString sessionErrorText(void *sessp, int *libraryError = nullptr, int *systemError = nullptr)
{
    char *text = nullptr;
    int liberr = 0, syserr = 0;
    // The library hands over an allocated text, which has to be freed here; free accepts a null as
    // well.
    snmp_sess_error(sessp, &liberr, &syserr, &text);
    QString result = text ? QString::fromUtf8(text) : QString();
    free(text);
    if (libraryError)
        *libraryError = liberr;
    if (systemError)
        *systemError = syserr;
    return result;
}

bool isException(u_char type)
{
    // SNMPv2c and v3 put these markers in place of a single missing value, while the answer as a
    // whole still counts as good.
    return type == SNMP_NOSUCHOBJECT || type == SNMP_NOSUCHINSTANCE || type == SNMP_ENDOFMIBVIEW;
}

QString printedName(const oid *name, size_t length)
{
    char buffer[NameBufferSize];
    buffer[0] = 0;
    snprint_objid(buffer, sizeof buffer, name, length);
    return QString::fromUtf8(buffer);
}
} // namespace

// The library must be initialised before a session or MIB name is used. The default time-out is
// written without a lock, as no other thread can know the object yet.
Snmp::Snmp()
{
    SnmpLibrary::ensureInitialised();
    settings.snmpTimeout = Configuration::getFloat(Keys::SnmpDefaultTimeout);
}

// Taking lock waits for a request still running on another thread before the session under it is
// closed.
Snmp::~Snmp()
{
    std::lock_guard guard(lock);
    closeSessionLocked();
}

// Fills a fresh Settings and swaps it in whole, so a reader does not meet half old, half new
// values. A session already open keeps the values it was opened with until it is opened again.
void Snmp::initWithConfigurationTarget(const ConfigurationTarget &c)
{
    Settings s;
    s.snmpVersion = quint64(c.integerValue(Keys::SnmpVersion));
    s.snmpHost = c.stringValue(Keys::SnmpHostname);
    s.snmpCommunity = c.stringValue(Keys::SnmpCommunity);
    s.snmpv3SecurityLevel = quint64(c.integerValue(Keys::SnmpV3SecurityLevel));
    s.snmpv3AuthProtocol = quint64(c.integerValue(Keys::SnmpV3AuthProtocol));
    s.snmpv3PrivProtocol = quint64(c.integerValue(Keys::SnmpV3PrivProtocol));
    s.snmpv3SecurityName = c.stringValue(Keys::SnmpV3SecurityName);
    s.snmpv3AuthKey = c.stringValue(Keys::SnmpV3AuthKey);
    s.snmpv3PrivKey = c.stringValue(Keys::SnmpV3PrivKey);
    // Only a missing key gets the default here; a stored value of 0 or less is replaced when the
    // session is opened.
    s.snmpTimeout = c.contains(Keys::SnmpTimeout) ? float(c.doubleValue(Keys::SnmpTimeout))
                                                              : Configuration::getFloat(Keys::SnmpDefaultTimeout);
    s.hasBeenInitted = true;
    std::lock_guard guard(lock);
    std::lock_guard properties(propertyLock);
    settings = s;
}

// Does for single values what initWithConfigurationTarget does for a stored target, except that a
// time-out of 0 or less is replaced by the default at once.
void Snmp::initWithSnmpVersion(quint64 version, const QString &host, const QString &community,
                               quint64 securityLevel, quint64 authProtocol, quint64 privProtocol,
                               const QString &securityName, const QString &authKey, const QString &privKey,
                               float timeout)
{
    Settings s;
    s.snmpVersion = version;
    s.snmpHost = host;
    s.snmpCommunity = community;
    s.snmpv3SecurityLevel = securityLevel;
    s.snmpv3AuthProtocol = authProtocol;
    s.snmpv3PrivProtocol = privProtocol;
    s.snmpv3SecurityName = securityName;
    s.snmpv3AuthKey = authKey;
    s.snmpv3PrivKey = privKey;
    s.snmpTimeout = timeout > 0 ? timeout : Configuration::getFloat(Keys::SnmpDefaultTimeout);
    s.hasBeenInitted = true;
    std::lock_guard guard(lock);
    std::lock_guard properties(propertyLock);
    settings = s;
}

// The copy gives openSessionLocked one consistent set of values without holding propertyLock
// through the name lookup and key derivation.
Snmp::Settings Snmp::settingsCopy() const
{
    std::lock_guard properties(propertyLock);
    return settings;
}

long Snmp::libraryTimeoutMicroseconds(float seconds)
{
    return long(seconds * 1000000.0f);
}

// Needs only propertyLock, so it does not wait for a running request. The result may be out of
// date when it is used, which is why the request methods read sessp again under lock.
bool Snmp::hasOpenSession() const
{
    std::lock_guard properties(propertyLock);
    return sessp != nullptr;
}

void Snmp::closeSessionLocked()
{
    void *old = nullptr;
    {
        std::lock_guard properties(propertyLock);
        old = sessp;
        sessp = nullptr;
    }
    sessionKeys.clear();
    if (old)
        snmp_sess_close(old); // gives up the requests still open, with their callbacks
    // These must come after the close: snmp_sess_close calls takeAnswer for requests still open,
    // and that writes into the exchanges held by ahead_ and unread_.
    ahead_.reset();
    unread_.clear();
    answeredAheadSentNs_ = 0;
}

bool Snmp::initialseSnmpSession() { return openSession(true); }

void Snmp::closeSession()
{
    std::lock_guard guard(lock);
    closeSessionLocked();
}

// mayWait is true when the caller can do without a session for now, and true is then returned for
// a postponed open as well. The request methods pass false, since they need the session at once.
bool Snmp::openSession(bool mayWait)
{
    if (!hasBeenInitted()) {
        SystemLog::log(QStringLiteral("Waring: SNMP has not been properly initted"));
        setError(QStringLiteral("SNMP not initialised"));
        return false;
    }
    std::lock_guard guard(lock);
    // The old session is closed in this case too; left open, it would keep the first request from
    // opening one with the new settings.
    if (mayWait && onGuiThread() && SnmpHostName::needsLookup(settingsCopy().snmpHost)) {
        // Looking the name up may take seconds: the first request, on the
        // target's own queue, opens the session.
        closeSessionLocked();
        return true;
    }
    return openSessionLocked();
}

// The caller holds lock. Closes what was open, fills a netsnmp_session from a copy of the settings
// and publishes the opened handle in sessp last. Each false return leaves the object without a
// session. A missing host or community for V1 and V2c sets no error text, which requestBatches and
// walk make up for.
bool Snmp::openSessionLocked()
{
    closeSessionLocked();
    const Settings s = settingsCopy();
    // The name is looked up before any shared lock is taken, and its
    // address's family picks the transport.
    const std::optional<QString> peerName = SnmpHostName::resolvedPeerName(s.snmpHost);
    std::unique_lock templateGuard(SnmpLibrary::sessionTemplateLock());

    // Every open starts from the library's defaults, so nothing of an
    // earlier open (of this object or another) carries over.
    netsnmp_session session;
    snmp_sess_init(&session);

    // The session struct takes bare pointers into these arrays, so they are declared out here to
    // stay alive until snmp_sess_open has made its copies.
    QByteArray peer;
    QByteArray community;
    QByteArray securityName;
    if (s.snmpVersion == V1 || s.snmpVersion == V2c) {
        if (s.snmpCommunity.isEmpty() || s.snmpHost.isEmpty())
            return false;
        if (!peerName) {
            setError(QStringLiteral("Unknown host (%1)").arg(s.snmpHost));
            return false;
        }
        peer = peerName->toUtf8();
        session.version = s.snmpVersion == V1 ? SNMP_VERSION_1 : SNMP_VERSION_2c;
        community = s.snmpCommunity.toUtf8();
        session.community = reinterpret_cast<u_char *>(community.data());
        session.community_len = size_t(community.size());
    } else {
        if (s.snmpHost.isEmpty() || s.snmpv3SecurityName.isEmpty()) {
            setError(QStringLiteral("Hostname or Security Name not set"));
            return false;
        }
        if (!peerName) {
            setError(QStringLiteral("Unknown host (%1)").arg(s.snmpHost));
            return false;
        }
        peer = peerName->toUtf8();

        session.version = SNMP_VERSION_3;
        securityName = s.snmpv3SecurityName.toUtf8();
        session.securityName = securityName.data();
        session.securityNameLen = size_t(securityName.size());

        // Levels and protocols outside the known codes are refused rather
        // than left to whatever the library would pick.
        const bool knownAuth = s.snmpv3AuthProtocol == HmacMd5 || s.snmpv3AuthProtocol == HmacSha1;
        const bool knownPriv = s.snmpv3PrivProtocol == Des || s.snmpv3PrivProtocol == Aes128;
        QByteArray authPass;
        QByteArray privPass;
        // The level decides which pass phrases are used: with NoAuthNoPriv both stay empty, and
        // the blocks below then set neither protocol nor key, even if the settings hold some.
        switch (s.snmpv3SecurityLevel) {
        case NoAuthNoPriv:
            session.securityLevel = SNMP_SEC_LEVEL_NOAUTH;
            break;
        case AuthNoPriv:
            if (s.snmpv3AuthKey.isEmpty()) {
                setError(QStringLiteral("Security Name or Auth Key not set"));
                return false;
            }
            if (!knownAuth) {
                setError(QStringLiteral("Hostname, community or security credentials not set"));
                return false;
            }
            session.securityLevel = SNMP_SEC_LEVEL_AUTHNOPRIV;
            authPass = s.snmpv3AuthKey.toUtf8();
            break;
        case AuthPriv:
            if (s.snmpv3AuthKey.isEmpty() || s.snmpv3PrivKey.isEmpty()) {
                setError(QStringLiteral("Security Name, Auth Key or Priv Key not set"));
                return false;
            }
            if (!knownAuth || !knownPriv) {
                setError(QStringLiteral("Hostname, community or security credentials not set"));
                return false;
            }
            session.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
            authPass = s.snmpv3AuthKey.toUtf8();
            privPass = s.snmpv3PrivKey.toUtf8();
            break;
        default:
            setError(QStringLiteral("Hostname, community or security credentials not set"));
            return false;
        }
        if (!authPass.isEmpty()) {
            if (s.snmpv3AuthProtocol == HmacMd5) {
                session.securityAuthProto = usmHMACMD5AuthProtocol;
            } else {
                session.securityAuthProto = usmHMACSHA1AuthProtocol;
            }
            session.securityAuthProtoLen = USM_AUTH_PROTO_MD5_LEN;
        }
        if (!privPass.isEmpty()) {
            session.securityPrivProto = s.snmpv3PrivProtocol == Des ? usmDESPrivProtocol : usmAESPrivProtocol;
            session.securityPrivProtoLen = USM_PRIV_PROTO_DES_LEN;
        }
        memset(session.securityAuthKey, 0, sizeof session.securityAuthKey);
        memset(session.securityPrivKey, 0, sizeof session.securityPrivKey);
        if (!authPass.isEmpty()) {
            // On input the length is the room in the buffer; generate_Ku replaces it with the hash
            // size, 16 bytes for MD5 or 20 for SHA-1. It refuses a pass phrase shorter than 8
            // characters, hence the error text.
            session.securityAuthKeyLen = USM_AUTH_KU_LEN;
            if (generate_Ku(session.securityAuthProto, u_int(session.securityAuthProtoLen),
                            reinterpret_cast<const u_char *>(authPass.constData()), size_t(authPass.size()),
                            session.securityAuthKey, &session.securityAuthKeyLen)
                != SNMPERR_SUCCESS) {
                SystemLog::log(QStringLiteral("SNMPv3: error generating Auth hash. \n"));
                setError(QStringLiteral("Password(s) too short"));
                return false;
            }
        }
        // The privacy key is derived with the authentication protocol's hash, as SNMPv3's
        // user-based security model has it. The protocol is set by now, because only AuthPriv
        // fills privPass and it requires an authentication pass phrase too.
        if (!privPass.isEmpty()) {
            session.securityPrivKeyLen = USM_PRIV_KU_LEN;
            if (generate_Ku(session.securityAuthProto, u_int(session.securityAuthProtoLen),
                            reinterpret_cast<const u_char *>(privPass.constData()), size_t(privPass.size()),
                            session.securityPrivKey, &session.securityPrivKeyLen)
                != SNMPERR_SUCCESS) {
                SystemLog::log(QStringLiteral("SNMPv3: error generating Priv hash.\n"));
                setError(QStringLiteral("Password(s) too short"));
                return false;
            }
        }
        authPass.fill(0);
        privPass.fill(0);
    }

    session.peername = peer.data();
    // Three resends after the first try, so a silent agent costs four time-outs: at 2 seconds
    // each, about 8 seconds.
    session.retries = 3;
    // A time-out that is not above 0 would make every try fail at once.
    const float timeout = s.snmpTimeout > 0 ? s.snmpTimeout : Configuration::getFloat(Keys::SnmpDefaultTimeout);
    session.timeout = libraryTimeoutMicroseconds(timeout);

    void *opened = snmp_sess_open(&session);
    memset(session.securityAuthKey, 0, sizeof session.securityAuthKey);
    memset(session.securityPrivKey, 0, sizeof session.securityPrivKey);
    if (community.size())
        community.fill(0);
    if (!opened) {
        char *text = nullptr;
        int liberr = 0, syserr = 0;
        // A failed open leaves no handle to ask, so the error is read from the struct that was
        // passed in, before the template lock is let go.
        snmp_error(&session, &liberr, &syserr, &text);
        const QString error = text ? QString::fromUtf8(text) : QString();
        free(text);
        templateGuard.unlock();
        SystemLog::log(QStringLiteral("sessp allocation failed: %1").arg(error));
        setError(error);
        return false;
    }
    std::lock_guard properties(propertyLock);
    // Set only once the session is complete, since a non-null sessp is taken as ready for use.
    sessp = opened;
    return true;
}

static_assert(std::is_same_v<oid, unsigned long>, "Snmp::Oid holds the library's identifiers as they are");

// Returns one record per variable answered. nullopt means that an exchange failed; a session that
// could not be opened gives an empty list instead, with the error in the status texts.
std::optional<Snmp::Records> Snmp::get(const QStringList &names, bool stripInterfaceIndex)
{
    if (names.isEmpty())
        return Records{};
    std::vector<Oid> oids;
    oids.reserve(size_t(names.size()));
    for (const QString &text : names) {
        const QByteArray name = text.toUtf8();
        oid parsed[MaxParsedOidLength];
        size_t length = MaxParsedOidLength;
        if (!snmp_parse_oid(name.constData(), parsed, &length)) {
            snmp_perror(name.constData());
            // A name the library cannot parse is left out, so the records may be fewer than the
            // names and cannot be matched to them by position.
            continue;
        }
        oids.emplace_back(parsed, parsed + length);
    }
    Records records;
    if (!requestBatches(oids, [&](const variable_list *v) { records.append(responseVarsToDictionary(v, stripInterfaceIndex)); }))
        return std::nullopt;
    return records;
}

// Returns one Value per name, in the order asked. A name without an answer keeps the default Value
// at its index, and a variable nobody asked for is ignored.
std::optional<Snmp::Values> Snmp::getOids(const std::vector<Oid> &oids)
{
    Values values(oids.size());
    size_t expected = 0; // agents answer in the order asked: look there first
    const bool ok = requestBatches(oids, [&](const variable_list *v) {
        for (size_t tried = 0; tried < oids.size(); ++tried) {
            // Starts after the last match and wraps round: with three names and the first answered
            // it tries 1, 2, 0. Answers in order thus match at once, and a name asked twice gets
            // its second answer in its second place.
            const size_t i = (expected + tried) % oids.size();
            if (netsnmp_oid_equals(oids[i].data(), oids[i].size(), v->name, v->name_length) != 0)
                continue;
            Value &value = values[i];
            switch (v->type) {
            case ASN_COUNTER64:
                value.kind = Value::Number;
                // The library keeps the halves apart: high 1 and low 5 give 4294967296 + 5 =
                // 4294967301.
                value.number = (quint64(v->val.counter64->high) << 32) | quint64(v->val.counter64->low & 0xffffffffu);
                break;
            case ASN_INTEGER:
            case ASN_COUNTER:
            case ASN_GAUGE:
            case ASN_TIMETICKS:
            case ASN_UINTEGER:
                value.kind = Value::Number;
                // val.integer is a long for all these types. A signed -1 is stored as
                // 18446744073709551615 and turns back into -1 as qint64; the unsigned types are
                // cut to their 32 bits.
                value.number = v->type == ASN_INTEGER ? quint64(qint64(*v->val.integer))
                                                      : quint64(*v->val.integer) & 0xffffffffull;
                break;
            default:
                value.kind = isException(v->type) ? Value::Exception : Value::Other;
                break;
            }
            expected = i + 1;
            return;
        }
    });
    if (!ok)
        return std::nullopt;
    return values;
}

// A setting below 1 is replaced by 8; a batch size of 0 would keep requestBatches looping without
// end.
size_t Snmp::oidsPerRequest()
{
    const qint64 configured = Configuration::getInteger(Keys::SnmpMaxOidsPerQuery);
    return configured >= 1 ? size_t(configured) : 8;
}

// Sends a GET without waiting, so that the next requestBatches call for the same names only has to
// collect the answer. False means this call left nothing pending. Names for more than one batch
// are turned down, as only a call that fits one batch can be answered this way.
bool Snmp::sendRequestAhead(const std::vector<Oid> &oids)
{
    if (oids.empty() || oids.size() > oidsPerRequest() || !hasOpenSession())
        return false;
    std::lock_guard guard(lock);
    void *session = nullptr;
    {
        std::lock_guard properties(propertyLock);
        session = sessp;
    }
    const netsnmp_session *settings = session ? snmp_sess_session(session) : nullptr;
    // An SNMPv3 agent's discovery is the synchronous request's business, and
    // so are requests given up and not yet answered or timed out (only a
    // request's own wait reads the session): at most one is ever left over.
    std::erase_if(unread_, [](const std::unique_ptr<SnmpExchange> &given) { return !given->waiting; });
    if (!settings || ahead_ || !unread_.empty()
        || (settings->version == SNMP_VERSION_3 && !settings->securityEngineIDLen))
        return false;
    netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_GET);
    for (const Oid &name : oids)
        snmp_add_null_var(pdu, name.data(), name.size());
    // The library keeps this address after the method returns, so ahead_ must own the very same
    // object.
    auto exchange = std::make_unique<SnmpExchange>();
    const quint64 sent = MonotonicClock::nowNanoseconds();
    if (!sendWithKeys(session, pdu, *exchange, sessionKeysFor(session, sessionKeys)))
        return false;
    ahead_ = std::move(exchange);
    aheadOids_ = oids;
    aheadSentNs_ = sent;
    return true;
}

// The library still points to the exchange of a request already sent, so it moves to unread_.
// Until another request's wait sees it answered or timed out, sendRequestAhead turns down new
// ones.
void Snmp::dropRequestAhead()
{
    std::lock_guard guard(lock);
    if (ahead_)
        unread_.push_back(std::move(ahead_));
}

// The send time of the ahead request that the latest batch call took over, or 0 when that call
// sent its own or the session was closed since. Taking lock makes it wait for a running request.
quint64 Snmp::requestSentAheadAtNs() const
{
    std::lock_guard guard(lock);
    return answeredAheadSentNs_;
}

Snmp::Oid Snmp::oidFromDotted(QStringView dotted)
{
    if (dotted.startsWith(QLatin1Char('.')))
        dotted = dotted.mid(1);
    Oid result;
    if (dotted.isEmpty())
        return result;
    for (const QStringView part : dotted.split(QLatin1Char('.'))) {
        bool ok = false;
        const qulonglong n = part.toULongLong(&ok);
        if (!ok || n > 0xffffffffull || part.startsWith(QLatin1Char('+')))
            return {};
        result.push_back(oid(n));
    }
    return result.size() <= MAX_OID_LEN ? result : Oid{};
}

// Asks for the names batch by batch and calls visit for each variable of a good answer. lock is
// held meanwhile, so visit must not call methods that take it. False means an exchange failed:
// later batches are not sent, though visit has already seen the earlier ones. True does not
// promise an answer for each name, and a failed open shows only in hasError.
bool Snmp::requestBatches(const std::vector<Oid> &oids, const std::function<void(const variable_list *)> &visit)
{
    if (oids.empty())
        return true;
    if (!hasOpenSession() && !openSession(false)) {
        // The open may leave the texts as they were; a request that could
        // not be made must never read as a good answer.
        if (!hasError())
            setError(QStringLiteral("Hostname, community or security credentials not set"));
        return true;
    }
    std::lock_guard guard(lock);
    void *session = nullptr;
    {
        std::lock_guard properties(propertyLock);
        session = sessp;
    }
    // Another thread may have closed the session between the open and the lock.
    if (!session)
        return true;
    const size_t batchSize = oidsPerRequest();
    // The request sent ahead answers the first batch when it asked the same.
    std::unique_ptr<SnmpExchange> ahead = std::move(ahead_);
    // Only the same names in the same order let the earlier request stand in for this call.
    // Otherwise its answer is of no use here, but the exchange must live until the library is done
    // with it.
    if (ahead && !(oids.size() <= batchSize && aheadOids_ == oids)) {
        unread_.push_back(std::move(ahead));
        ahead = nullptr;
    }
    answeredAheadSentNs_ = ahead ? aheadSentNs_ : 0;

    // An agent that fails a variable gets the rest of the batch again; the
    // resend is made from the request's own names (never from the answer,
    // whose variables the agent chose), a bounded number of times per call.
    int resendsLeft = MaximumErrorResends;
    size_t next = 0;
    while (next < oids.size()) {
        // Pointers into oids, which stays unchanged; failed names are struck from the batch alone.
        // With 20 names and a size of 8 the batches hold 8, 8 and 4.
        std::vector<const Oid *> batch;
        batch.reserve(std::min(batchSize, oids.size() - next));
        for (; next < oids.size() && batch.size() < batchSize; ++next)
            batch.push_back(&oids[next]);
        const auto makeRequest = [&batch] {
            netsnmp_pdu *request = snmp_pdu_create(SNMP_MSG_GET);
            for (const Oid *name : batch)
                snmp_add_null_var(request, name->data(), name->size());
            return request;
        };
        netsnmp_pdu *pdu = ahead ? nullptr : makeRequest();
        // A further pass happens only when a name was struck out and the rest is asked again;
        // otherwise pdu and ahead are both null after the first.
        while (pdu || ahead) {
            netsnmp_pdu *response = nullptr;
            int status = STAT_ERROR;
            if (ahead) {
                const DispatchQueue::BlockingScope waiting;
                status = awaitExchange(session, *ahead, &response, sessionKeysFor(session, sessionKeys));
                if (ahead->waiting)
                    unread_.push_back(std::move(ahead));
                ahead = nullptr;
            } else {
                status = synchResponse(session, pdu, &response, sessionKeys, unread_);
            }
            pdu = nullptr;
            if (status != STAT_SUCCESS || !response) {
                int liberr = 0, syserr = 0;
                const QString text = sessionErrorText(session, &liberr, &syserr);
                // The library's text counts only with a code beside it. Failing that, a time-out
                // gets its own word, and anything else passes an empty text, which setError turns
                // into the unknown error.
                if (!text.isEmpty() && (liberr != 0 || syserr != 0))
                    setError(text);
                else
                    setError(status == STAT_TIMEOUT ? QStringLiteral("Timeout") : QString());
                if (response)
                    snmp_free_pdu(response);
                return false;
            }
            if (response->errstat != SNMP_ERR_NOERROR) {
                const char *reason = snmp_errstring(int(response->errstat));
                SystemLog::logf("Error in packet\nReason: %s", reason);
                setError(QString::fromUtf8(reason));
                // errindex counts from 1: with 8 names and errindex 3, batch[2] is struck out and
                // the other 7 are asked again. An index of 0 or beyond the batch points to no
                // name, so nothing is resent.
                const long failed = response->errindex;
                snmp_free_pdu(response);
                if (failed >= 1 && size_t(failed) <= batch.size()) {
                    const Oid &name = *batch[size_t(failed - 1)];
                    char text[512] = {};
                    snprint_objid(text, sizeof text, name.data(), name.size());
                    SystemLog::logf("Failed object: %s", text);
                    batch.erase(batch.begin() + (failed - 1));
                    if (!batch.empty() && resendsLeft > 0) {
                        --resendsLeft;
                        pdu = makeRequest();
                    }
                }
                continue;
            }
            // A good answer also wipes the text set for a struck-out name, so a resend that
            // succeeds leaves no error behind.
            clearError();
            for (netsnmp_variable_list *v = response->variables; v; v = v->next_variable)
                visit(v);
            snmp_free_pdu(response);
        }
    }
    return true;
}

// Steps through the subtree under root with GETNEXT, each answer's name being the next question.
// It ends at a name outside the subtree, an exception value, the end of the MIB or an error, and
// returns what was collected until then, so a list with records in it can still come from a walk
// that broke off.
Snmp::Records Snmp::walk(const QString &root, bool stripInterfaceIndex)
{
    if (!hasOpenSession() && !openSession(false)) {
        if (!hasError())
            setError(QStringLiteral("Hostname, community or security credentials not set"));
        return {};
    }
    std::lock_guard guard(lock);
    void *session = nullptr;
    {
        std::lock_guard properties(propertyLock);
        session = sessp;
    }
    if (!session)
        return {};
    const QByteArray rootName = root.toUtf8();
    oid rootOid[MAX_OID_LEN];
    size_t rootLength = MAX_OID_LEN;
    if (!snmp_parse_oid(rootName.constData(), rootOid, &rootLength)) {
        snmp_perror(rootName.constData());
        return {};
    }
    oid endOid[MAX_OID_LEN];
    memmove(endOid, rootOid, rootLength * sizeof(oid));
    const size_t endLength = rootLength;
    // The first identifier past the subtree: for root 1.3.6.1.2.1.2 that is 1.3.6.1.2.1.3, so
    // 1.3.6.1.2.1.2.2.1.10.4 sorts below it and still belongs to the walk.
    endOid[endLength - 1]++;
    oid current[MAX_OID_LEN];
    memmove(current, rootOid, rootLength * sizeof(oid));
    size_t currentLength = rootLength;

    Records records;
    bool running = true;
    while (running) {
        netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_GETNEXT);
        snmp_add_null_var(pdu, current, currentLength);
        netsnmp_pdu *response = nullptr;
        const int status = synchResponse(session, pdu, &response, sessionKeys, unread_);
        if (status == STAT_TIMEOUT) {
            setError(QStringLiteral("Timeout: No Response from %1\n").arg(snmpHost()));
            running = false;
        } else if (status != STAT_SUCCESS || !response) {
            setError(sessionErrorText(session));
            running = false;
        } else if (response->errstat == SNMP_ERR_NOSUCHNAME) {
            // SNMPv1 has no end-of-view marker and reports the end as noSuchName, so this is a
            // normal finish and sets no error.
            SystemLog::log(QStringLiteral("End of MIB\n"));
            running = false;
        } else if (response->errstat != SNMP_ERR_NOERROR) {
            setError(QStringLiteral("Error in packet.\nReason: %1\n")
                         .arg(QString::fromUtf8(snmp_errstring(int(response->errstat)))));
            running = false;
        } else {
            clearError();
            for (netsnmp_variable_list *v = response->variables; v; v = v->next_variable) {
                if (snmp_oid_compare(endOid, endLength, v->name, v->name_length) <= 0) {
                    running = false;
                    break;
                }
                records.append(responseVarsToDictionary(v, stripInterfaceIndex));
                if (isException(v->type)) {
                    running = false;
                    break;
                }
                // Each name must sort after the one asked for. An agent that repeats itself or
                // goes back would otherwise keep the walk running for ever.
                if (snmp_oid_compare(current, currentLength, v->name, v->name_length) >= 0) {
                    setError(QStringLiteral("Error: OID not increasing"));
                    running = false;
                    break;
                }
                const size_t length = std::min<size_t>(v->name_length, MAX_OID_LEN);
                memmove(current, v->name, length * sizeof(oid));
                currentLength = length;
            }
        }
        if (response)
            snmp_free_pdu(response);
    }
    return records;
}

// Sends the assignments in one SET and returns the variables the agent confirms. A failed exchange
// goes to the log and leaves the status texts alone; the list is then empty.
Snmp::Records Snmp::set(const QStringList &names, const QStringList &types, const QStringList &values)
{
    if (names.isEmpty() || types.isEmpty() || values.isEmpty())
        return {};
    if (!hasOpenSession() && !openSession(false))
        return {};
    std::lock_guard guard(lock);
    void *session = nullptr;
    {
        std::lock_guard properties(propertyLock);
        session = sessp;
    }
    if (!session)
        return {};
    netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_SET);
    // Lists of unequal length are cut to the shortest, as a name needs both its type and its
    // value.
    const qsizetype count = std::min({names.size(), types.size(), values.size()});
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray name = names.at(i).toUtf8();
        const QByteArray value = values.at(i).toUtf8();
        // Only the first letter of the type counts, such as i for an integer; an empty type
        // becomes '=', which has the library take the type from the MIB.
        const char type = types.at(i).isEmpty() ? '=' : types.at(i).at(0).toLatin1();
        oid parsed[MAX_OID_LEN];
        size_t length = MAX_OID_LEN;
        if (!snmp_parse_oid(name.constData(), parsed, &length)) {
            snmp_perror(name.constData());
            SystemLog::log(QStringLiteral("Error parsing name to OID: %1").arg(names.at(i)));
            continue;
        }
        // A rejected assignment is logged with just the first character of its value, and the
        // others are still sent.
        if (snmp_add_var(pdu, parsed, length, type, value.constData()) != 0) {
            snmp_perror(name.constData());
            SystemLog::log(QStringLiteral("Error adding var: %1 = %2 (%3)")
                               .arg(names.at(i))
                               .arg(value.isEmpty() ? QChar() : QChar::fromLatin1(value.at(0)))
                               .arg(QChar::fromLatin1(type)));
        }
    }
    Records records;
    netsnmp_pdu *response = nullptr;
    const int status = synchResponse(session, pdu, &response, sessionKeys, unread_);
    if (status == STAT_TIMEOUT) {
        SystemLog::log(QStringLiteral("Timeout: snmpset: No response."));
    } else if (status != STAT_SUCCESS || !response) {
        snmp_sess_perror("snmpset", snmp_sess_session(session));
        SystemLog::log(QStringLiteral("snmpset: Unknown error: %1").arg(sessionErrorText(session)));
    } else if (response->errstat == SNMP_ERR_NOERROR) {
        for (netsnmp_variable_list *v = response->variables; v; v = v->next_variable)
            records.append(responseVarsToDictionary(v, false));
    }
    if (response)
        snmp_free_pdu(response);
    return records;
}

// The index behind nsCacheTimeout is the identifier of the interface table, 1.3.6.1.2.1.2.2, so a
// Net-SNMP agent is asked to keep its cached copy of that table for 1 second. The result is not
// looked at.
void Snmp::setUpdateInterval()
{
    set({QStringLiteral("NET-SNMP-AGENT-MIB::nsCacheTimeout.1.3.6.1.2.1.2.2")}, {QStringLiteral("i")},
        {QStringLiteral("1")});
}

// Turns "RFC1213-MIB::ifDescr.2" into "IF-MIB::ifDescr" when the index is to go, or
// "IF-MIB::ifDescr.2" when it stays. Both modules define the interface objects, and one prefix
// lets callers compare names whichever module the library printed.
QString Snmp::nameTextFromPrintedName(const QString &printed, bool stripInterfaceIndex)
{
    QString name = printed;
    if (stripInterfaceIndex) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0)
            name.truncate(dot);
    }
    if (name.startsWith(QLatin1String("RFC1213-MIB::")))
        name.replace(0, int(strlen("RFC1213-MIB::")), QStringLiteral("IF-MIB::"));
    return name;
}

// Takes the type label off a printed value: "Counter32: 1234" has its colon at 9, and the text
// from 11 on is "1234". Text without a colon, or with nothing after the label, gives an empty
// string.
QString Snmp::valueTextFromPrintedValue(const QString &printed)
{
    if (printed.isEmpty())
        return QString(QLatin1String(""));
    QString text = printed;
    // "Wrong Type (should be Counter32): INTEGER: 5" is first cut to " INTEGER: 5", in which the
    // next step finds "5".
    if (text.contains(QLatin1String("Wrong Type")))
        text = text.mid(text.indexOf(QLatin1Char(':')) + 1);
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    QString value = QLatin1String("");
    if (colon >= 0 && text.size() > colon + 2)
        value = text.mid(colon + 2);
    if (value.size() >= 2
        && ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            || (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\''))))) {
        value = value.mid(1, value.size() - 2);
    }
    return value;
}

Snmp::Record Snmp::responseVarsToDictionary(const variable_list *variable, bool stripInterfaceIndex)
{
    const QString name = nameTextFromPrintedName(printedName(variable->name, variable->name_length),
                                                 stripInterfaceIndex);
    u_char *buffer = nullptr;
    size_t bufferLength = 0;
    size_t outLength = 0;
    QString printed;
    // The 1 lets the library enlarge the buffer as needed. If it gives up part way, the text
    // printed so far is still used, with its length from outLength.
    if (sprint_realloc_value(&buffer, &bufferLength, &outLength, 1, variable->name, variable->name_length,
                             variable)
        && buffer) {
        printed = QString::fromUtf8(reinterpret_cast<const char *>(buffer), int(outLength));
    } else if (buffer) {
        printed = QString::fromUtf8(reinterpret_cast<const char *>(buffer), int(outLength));
    }
    free(buffer);
    return Record{{QStringLiteral("oidName"), name}, {QStringLiteral("oidValue"), valueTextFromPrintedValue(printed)}};
}

// Stores the message and derives the status texts from it. A null or empty message becomes the
// unknown error, since an empty one would read as a good response. The accessors lock propertyLock
// themselves, so the caller must not hold it.
void Snmp::setError(const std::optional<QString> &message)
{
    const QString text = (message && !message->isEmpty()) ? *message : UnknownError;
    // A refused SNMPv3 user is logged once per change (never its pass phrases).
    if (text != errorMessage().value_or(QString())
        && (text.startsWith(QLatin1String("Authentication failure")) || text.startsWith(QLatin1String("Unknown user name"))
            || text.startsWith(QLatin1String("Decryption error")))) {
        const Settings current = settingsCopy();
        if (current.snmpVersion == V3)
            SystemLog::logf("SNMPv3 request to %s as user %s refused: %s", qUtf8Printable(current.snmpHost),
                            qUtf8Printable(current.snmpv3SecurityName), qUtf8Printable(text));
    }
    setErrorMessage(text);
    evaluateErrorMessage();
    // evaluateErrorMessage gives a text that fits no rule the good response. Such a text is
    // replaced by the unknown error, so that a failure does not show as success.
    if (!hasError()) {
        setErrorMessage(UnknownError);
        evaluateErrorMessage();
    }
}

void Snmp::clearError()
{
    {
        // Every good answer clears: already clear, there is nothing to redo.
        std::lock_guard properties(propertyLock);
        if (errorMessage_ && errorMessage_->isEmpty() && extendedStatusText_ && extendedStatusText_->isEmpty()
            && statusText_ == GoodResponse)
            return;
    }
    // Empty text marks the good state: no rule matches it, so evaluateErrorMessage sets the good
    // response.
    setErrorMessage(QString(QLatin1String("")));
    setExtendedStatusText(QString(QLatin1String("")));
    evaluateErrorMessage();
}

// Sets both status texts from the first rule with a pattern contained in the message. A message
// that fits none counts as good, unless it is exactly the unknown error. In the good case the
// extended text is left as it is, which is why clearError empties it beforehand.
void Snmp::evaluateErrorMessage()
{
    const QString message = errorMessage().value_or(QString());
    for (const Rule &rule : rules()) {
        for (const QString &pattern : rule.patterns) {
            if (message.contains(pattern, Qt::CaseInsensitive)) {
                setStatusText(rule.status);
                setExtendedStatusText(rule.extended);
                return;
            }
        }
    }
    if (message == UnknownError) {
        setStatusText(UnknownError);
        setExtendedStatusText(UnknownError);
        return;
    }
    setStatusText(GoodResponse);
}

// A status text that is not set also differs from the good response and counts as an error.
bool Snmp::hasError() const
{
    return statusText() != GoodResponse;
}

// Maps the status text to a number, with 3 for an unset or unlisted text. "Hostname is unknown" is
// listed with 3 as well, so the number alone does not tell these cases apart.
quint64 Snmp::status() const
{
    const std::optional<QString> text = statusText();
    if (!text)
        return 3;
    static const QHash<QString, quint64> codes = {
        {GoodResponse, 0},
        {UnknownError, 5},
        {QStringLiteral("Interface appears inactive"), 4},
        {QStringLiteral("The Interface appears to be invalid"), 5},
        {QStringLiteral("The host is not responding to SNMP"), 5},
        {QStringLiteral("Checking..."), 4},
        {QStringLiteral("Initialising"), 3},
        {QStringLiteral("User not found"), 5},
        {QStringLiteral("Authentication failure"), 5},
        {QStringLiteral("Password too short"), 5},
        {QStringLiteral("Hostname is unknown"), 3},
        {QStringLiteral("No response"), 5},
        {QStringLiteral("Interface down"), 5},
        {QStringLiteral("Hostname, community or credentials not set"), 5},
    };
    return codes.value(*text, 3);
}

// The colours do not follow the codes of status: "No response" and "User not found" both have code
// 5, yet the first is red and the second yellow. A new status text needs an entry here too, or it
// has no image.
std::optional<QString> Snmp::statusImage() const
{
    const std::optional<QString> text = statusText();
    if (!text)
        return QStringLiteral("icon_grey_bullet");
    if (*text == GoodResponse)
        return QStringLiteral("icon_green_bullet");
    static const QSet<QString> yellow = {UnknownError,
                                         QStringLiteral("Interface appears inactive"),
                                         QStringLiteral("The Interface appears to be invalid"),
                                         QStringLiteral("The host is not responding to SNMP"),
                                         QStringLiteral("Checking..."),
                                         QStringLiteral("Initialising"),
                                         QStringLiteral("User not found"),
                                         QStringLiteral("Authentication failure"),
                                         QStringLiteral("Password too short")};
    static const QSet<QString> red = {QStringLiteral("Hostname is unknown"), QStringLiteral("No response"),
                                      QStringLiteral("Interface down"),
                                      QStringLiteral("Hostname, community or credentials not set")};
    if (yellow.contains(*text))
        return QStringLiteral("icon_yellow_bullet");
    if (red.contains(*text))
        return QStringLiteral("icon_red_bullet");
    return std::nullopt;
}

// Three texts count as unreachable. "Interface down" and "Authentication failure" do not, and
// neither does an unset text.
bool Snmp::isReachable() const
{
    const std::optional<QString> text = statusText();
    return !(text == UnknownError || text == QStringLiteral("Hostname is unknown")
             || text == QStringLiteral("No response"));
}

// Looks the interface up by its description on each call if the configuration asks for it, so a
// changed index on the device is followed. If nothing matches, or the lookup is off, the stored
// index is returned.
qint64 Snmp::getInterfaceIndex(const ConfigurationTarget &configuration)
{
    if (configuration.boolValue(Keys::SnmpLookupInterfaceByName)) {
        SnmpIfEnumerator enumerator;
        enumerator.initWithConfigurationTarget(configuration);
        enumerator.setSnmpHost(snmpHost());
        enumerator.setSnmpCommunity(snmpCommunity());
        enumerator.enumerate();
        const QString wanted = configuration.stringValue(Keys::InterfaceName);
        for (const auto &snmpIf : enumerator.snmpIfs())
            if (snmpIf->interfaceDescription() == wanted)
                return snmpIf->interfaceIndex();
    }
    return configuration.integerValue(Keys::InterfaceIndex);
}

// Accessors.
#define CORVANE_SNMP_ACCESSOR(type, getter, setter, field)                                                             \
    type Snmp::getter() const                                                                                          \
    {                                                                                                                  \
        std::lock_guard properties(propertyLock);                                                                      \
        return settings.field;                                                                                         \
    }                                                                                                                  \
    void Snmp::setter(type value)                                                                                      \
    {                                                                                                                  \
        std::lock_guard properties(propertyLock);                                                                      \
        settings.field = value;                                                                                        \
    }
// The accessors made here and below take only propertyLock, so they do not wait for a running
// request. A changed setting counts from the next open; a session already open keeps the values it
// was given.
CORVANE_SNMP_ACCESSOR(bool, hasBeenInitted, setHasBeenInitted, hasBeenInitted)
CORVANE_SNMP_ACCESSOR(float, snmpTimeout, setSnmpTimeout, snmpTimeout)
CORVANE_SNMP_ACCESSOR(quint64, snmpVersion, setSnmpVersion, snmpVersion)
CORVANE_SNMP_ACCESSOR(quint64, snmpv3SecurityLevel, setSnmpv3SecurityLevel, snmpv3SecurityLevel)
CORVANE_SNMP_ACCESSOR(quint64, snmpv3AuthProtocol, setSnmpv3AuthProtocol, snmpv3AuthProtocol)
CORVANE_SNMP_ACCESSOR(quint64, snmpv3PrivProtocol, setSnmpv3PrivProtocol, snmpv3PrivProtocol)
#undef CORVANE_SNMP_ACCESSOR

#define CORVANE_SNMP_TEXT_ACCESSOR(getter, setter, field)                                                              \
    QString Snmp::getter() const                                                                                       \
    {                                                                                                                  \
        std::lock_guard properties(propertyLock);                                                                      \
        return settings.field;                                                                                         \
    }                                                                                                                  \
    void Snmp::setter(const QString &value)                                                                            \
    {                                                                                                                  \
        std::lock_guard properties(propertyLock);                                                                      \
        settings.field = value;                                                                                        \
    }
CORVANE_SNMP_TEXT_ACCESSOR(snmpHost, setSnmpHost, snmpHost)
CORVANE_SNMP_TEXT_ACCESSOR(snmpCommunity, setSnmpCommunity, snmpCommunity)
CORVANE_SNMP_TEXT_ACCESSOR(snmpv3SecurityName, setSnmpv3SecurityName, snmpv3SecurityName)
CORVANE_SNMP_TEXT_ACCESSOR(snmpv3AuthKey, setSnmpv3AuthKey, snmpv3AuthKey)
CORVANE_SNMP_TEXT_ACCESSOR(snmpv3PrivKey, setSnmpv3PrivKey, snmpv3PrivKey)
#undef CORVANE_SNMP_TEXT_ACCESSOR

#define CORVANE_SNMP_STATUS_ACCESSOR(getter, setter, field)                                                            \
    std::optional<QString> Snmp::getter() const                                                                        \
    {                                                                                                                  \
        std::lock_guard properties(propertyLock);                                                                      \
        return field;                                                                                                  \
    }                                                                                                                  \
    void Snmp::setter(const std::optional<QString> &value)                                                             \
    {                                                                                                                  \
        std::lock_guard properties(propertyLock);                                                                      \
        field = value;                                                                                                 \
    }
CORVANE_SNMP_STATUS_ACCESSOR(errorMessage, setErrorMessage, errorMessage_)
CORVANE_SNMP_STATUS_ACCESSOR(statusText, setStatusText, statusText_)
CORVANE_SNMP_STATUS_ACCESSOR(extendedStatusText, setExtendedStatusText, extendedStatusText_)
#undef CORVANE_SNMP_STATUS_ACCESSOR
