#pragma once

#include "ConfigurationTarget.h"
#include "SnmpSessionKeys.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct variable_list;
struct SnmpExchange;

// The SNMP client: one object talks to one agent with one set of
// credentials over one open Net-SNMP single session, and performs blocking
// GET (in batches), GETNEXT walks and SET. Results are records of two
// texts, "oidName" and "oidValue". The object also keeps the error model
// shared by every poller: a raw error text, a short status text, a long
// explanation and the status code targets show.
//
// Credentials live in memory only and are never logged.
class Snmp
{
public:
    using Record = QVariantMap;
    using Records = QList<QVariantMap>;

    enum Version : quint64 { V1 = 0, V2c = 1, V3 = 2 };
    enum SecurityLevel : quint64 { NoAuthNoPriv = 0, AuthNoPriv = 1, AuthPriv = 2 };
    enum AuthProtocol : quint64 { HmacMd5 = 0, HmacSha1 = 1 };
    enum PrivProtocol : quint64 { Des = 0, Aes128 = 1 };

    Snmp();
    virtual ~Snmp();
    Snmp(const Snmp &) = delete;
    Snmp &operator=(const Snmp &) = delete;

    // Configuration. May be called again to re-configure in place; an open
    // session stays until the next open.
    void initWithConfigurationTarget(const ConfigurationTarget &configuration);
    void initWithSnmpVersion(quint64 version, const QString &host, const QString &community,
                             quint64 securityLevel, quint64 authProtocol, quint64 privProtocol,
                             const QString &securityName, const QString &authKey, const QString &privKey,
                             float timeout);

    // Session and requests (blocking).
    bool initialseSnmpSession();
    bool hasOpenSession() const;
    // Closes the session (after a request in flight) and gives its socket
    // back; the next request opens one again. Not on the GUI thread.
    void closeSession();
    // nullopt when a request failed.
    std::optional<Records> get(const QStringList &names, bool stripInterfaceIndex);
    Records walk(const QString &root, bool stripInterfaceIndex);
    Records set(const QStringList &names, const QStringList &types, const QStringList &values);
    // GET of numeric object identifiers: the answer has one value per asked
    // identifier, in the order asked, matched by comparing identifiers (an
    // agent may leave some out or answer in another order). nullopt when a
    // request failed. Nothing is printed or parsed as text.
    using Oid = std::vector<unsigned long>;
    struct Value {
        enum Kind { Missing, Number, Exception, Other };
        Kind kind = Missing;
        quint64 number = 0; // counters, gauges, time ticks, integers (as their bits)
        bool isNumber() const { return kind == Number; }
        std::optional<quint64> numberIfAny() const { return kind == Number ? std::optional(number) : std::nullopt; }
    };
    using Values = std::vector<Value>;
    std::optional<Values> getOids(const std::vector<Oid> &oids);
    // Sends the GET of these identifiers without waiting, for the next
    // getOids() of the same identifiers to read its answer; false when it
    // was not sent (no open session, one sent ahead already, an SNMPv3
    // agent not yet discovered, more than one request's worth). Not needed
    // for the answer: getOids() asks itself when nothing was sent ahead.
    bool sendRequestAhead(const std::vector<Oid> &oids);
    // A request sent ahead that getOids() did not take is no answer for a
    // later one: its answer is read and dropped with the session's next reads.
    void dropRequestAhead();
    // When the request the last getOids() answered from was sent, if it was
    // sent ahead (MonotonicClock nanoseconds); 0 otherwise.
    quint64 requestSentAheadAtNs() const;
    // "1.3.6.1.2.1.1.3.0" (a leading dot allowed) as an identifier; empty
    // for anything but dotted numbers.
    static Oid oidFromDotted(QStringView dotted);
    // Asks a Net-SNMP agent to keep its interface-table cache for 1 second.
    void setUpdateInterval();

    static Record responseVarsToDictionary(const variable_list *variable, bool stripInterfaceIndex);
    // The two text steps of the conversion, on printed texts.
    static QString nameTextFromPrintedName(const QString &printed, bool stripInterfaceIndex);
    static QString valueTextFromPrintedValue(const QString &printed);

    // Errors and status.
    void setError(const std::optional<QString> &message);
    void clearError();
    void evaluateErrorMessage();
    bool hasError() const;
    quint64 status() const;
    // "icon_green_bullet", "icon_yellow_bullet", "icon_red_bullet",
    // "icon_grey_bullet", or nullopt.
    std::optional<QString> statusImage() const;
    bool isReachable() const;

    qint64 getInterfaceIndex(const ConfigurationTarget &configuration);

    // Accessors.
    bool hasBeenInitted() const;
    void setHasBeenInitted(bool value);
    float snmpTimeout() const;
    void setSnmpTimeout(float seconds);
    quint64 snmpVersion() const;
    void setSnmpVersion(quint64 version);
    QString snmpHost() const;
    void setSnmpHost(const QString &host);
    QString snmpCommunity() const;
    void setSnmpCommunity(const QString &community);
    quint64 snmpv3SecurityLevel() const;
    void setSnmpv3SecurityLevel(quint64 level);
    quint64 snmpv3AuthProtocol() const;
    void setSnmpv3AuthProtocol(quint64 protocol);
    quint64 snmpv3PrivProtocol() const;
    void setSnmpv3PrivProtocol(quint64 protocol);
    QString snmpv3SecurityName() const;
    void setSnmpv3SecurityName(const QString &name);
    QString snmpv3AuthKey() const;
    void setSnmpv3AuthKey(const QString &key);
    QString snmpv3PrivKey() const;
    void setSnmpv3PrivKey(const QString &key);
    std::optional<QString> errorMessage() const;
    void setErrorMessage(const std::optional<QString> &text);
    std::optional<QString> statusText() const;
    void setStatusText(const std::optional<QString> &text);
    std::optional<QString> extendedStatusText() const;
    void setExtendedStatusText(const std::optional<QString> &text);

    // The library's time-out for one try, in microseconds.
    static long libraryTimeoutMicroseconds(float seconds);

private:
    struct Settings {
        bool hasBeenInitted = false;
        float snmpTimeout = 0;
        quint64 snmpVersion = V1;
        QString snmpHost;
        QString snmpCommunity;
        quint64 snmpv3SecurityLevel = NoAuthNoPriv;
        quint64 snmpv3AuthProtocol = HmacMd5;
        quint64 snmpv3PrivProtocol = Des;
        QString snmpv3SecurityName;
        QString snmpv3AuthKey;
        QString snmpv3PrivKey;
    };

    bool openSessionLocked();
    // Opens the session; with mayWait, on the GUI thread a host name leaves
    // the open (and its lookup) to the first request.
    bool openSession(bool mayWait);
    // The batched GET loop both get() and getOids() use: every answered
    // variable goes to the visitor. False when a request failed. A batch
    // whose answer fails one variable is sent again without it, at most
    // MaximumErrorResends times in one call.
    static constexpr int MaximumErrorResends = 16;
    bool requestBatches(const std::vector<Oid> &oids, const std::function<void(const variable_list *)> &visit);
    static size_t oidsPerRequest();
    void closeSessionLocked();
    Settings settingsCopy() const;

    // Guards the settings during configuration and every request.
    mutable std::mutex lock;
    // Guards the fields read from other threads (settings, texts, session handle).
    mutable std::mutex propertyLock;
    void *sessp = nullptr;
    // The open session's SNMPv3 keys (under lock).
    SnmpSessionKeys sessionKeys;
    // A request sent ahead (under lock), and requests given up whose
    // answers the library may still deliver: kept until answered or until
    // the session closes.
    std::unique_ptr<SnmpExchange> ahead_;
    std::vector<Oid> aheadOids_;
    quint64 aheadSentNs_ = 0;
    std::vector<std::unique_ptr<SnmpExchange>> unread_;
    quint64 answeredAheadSentNs_ = 0;
    Settings settings;
    std::optional<QString> errorMessage_;
    std::optional<QString> statusText_;
    std::optional<QString> extendedStatusText_;
};
