/*
 * Keeps account secrets in the desktop's keyring through the D-Bus Secret Service. Each public
 * method registers the D-Bus types, opens a Session of its own, makes blocking calls with the
 * caller's timeout and lets the Session close itself at the end. Values pass through
 * Session::seal() on the way out and Session::open() on the way in, so the rest of the code
 * handles plain bytes. Secrets lie either in one item per account or in a group item, whose
 * content is a JSON object from account to secret; readAll() reads both kinds, createGroup() and
 * removeFromGroup() write only groups.
 */
#include "SecretServiceClient.h"

#include <QCryptographicHash>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMessageAuthenticationCode>
#include <QVariant>
#include <algorithm>
#include <memory>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <optional>

namespace {
const QString ServiceName = QStringLiteral("org.freedesktop.secrets");
const QString ServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString ServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString ItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// The schema attribute that marks a group item.
const QString SchemaAttribute = QStringLiteral("xdg:schema");
const QString GroupSchema = QStringLiteral("com.ostrel.Corvane.SecretGroup");

// The Secret Service's (oayays): session, parameters, value, content type.
struct SecretValue {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
using SecretsByItem = QMap<QDBusObjectPath, SecretValue>;
using Attributes = QMap<QString, QString>;
} // namespace

// Q_DECLARE_METATYPE has to stand at global scope, so the unnamed namespace is closed before it
// and opened again after.
Q_DECLARE_METATYPE(SecretValue)
Q_DECLARE_METATYPE(SecretsByItem)
Q_DECLARE_METATYPE(Attributes)

namespace {
// The order of the four fields is the wire format (oayays) and has to match the reading operator
// below.
QDBusArgument &operator<<(QDBusArgument &argument, const SecretValue &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SecretValue &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

// Has to run before a message carries one of these types, as QtDBus cannot marshal a type it does
// not know. The static makes the registration happen once, even with several threads.
void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<SecretValue>();
        qDBusRegisterMetaType<SecretsByItem>();
        qDBusRegisterMetaType<Attributes>();
        return true;
    }();
    Q_UNUSED(registered);
}

// Only for methods of the service object itself; calls to items, collections and sessions build
// their message with that object's path.
QDBusMessage serviceCall(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(ServiceName, ServicePath, ServiceInterface, method);
    message.setArguments(arguments);
    return message;
}

// Gives the D-Bus error name, not its message text, as in "GetSecrets:
// org.freedesktop.DBus.Error.NoReply". A reply that is no error but has the wrong shape becomes
// "unexpected answer".
QString errorOf(const QDBusMessage &reply, const char *what)
{
    if (reply.type() == QDBusMessage::ErrorMessage)
        return QStringLiteral("%1: %2").arg(QLatin1String(what), reply.errorName());
    return QStringLiteral("%1: unexpected answer").arg(QLatin1String(what));
}

// The session's shared key: a Diffie-Hellman exchange in the 1024-bit MODP
// group of RFC 2409, the shared value (padded to the prime's length) through
// HKDF-SHA256 without salt or info to a 16-byte AES-128 key.
// A service that offers no such exchange answers NotSupported (*unsupported).
QByteArray exchangeKeys(const QDBusConnection &bus, int timeoutMs, QDBusObjectPath *path, QString *error, bool *unsupported)
{
    *unsupported = false;
    // The owning pointers free everything on each early return. The private exponent and the
    // shared value use BN_clear_free, which wipes the number before its memory is released.
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context(BN_CTX_new(), BN_CTX_free);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> prime(BN_get_rfc2409_prime_1024(nullptr), BN_free);
    std::unique_ptr<BIGNUM, decltype(&BN_clear_free)> secret(BN_secure_new(), BN_clear_free);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> generator(BN_new(), BN_free);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> mine(BN_new(), BN_free);
    // The generator is 2, so the public value made here is 2^secret mod prime.
    if (!context || !prime || !secret || !generator || !mine || !BN_set_word(generator.get(), 2)
        || !BN_rand(secret.get(), 1024, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY)
        || !BN_mod_exp(mine.get(), generator.get(), secret.get(), prime.get(), context.get())) {
        *error = QStringLiteral("no key exchange");
        return {};
    }
    // Sent without padding: the array is as long as the number needs, which may be less than the
    // prime's 128 bytes.
    QByteArray publicKey(BN_num_bytes(mine.get()), '\0');
    BN_bn2bin(mine.get(), reinterpret_cast<unsigned char *>(publicKey.data()));
    const QDBusMessage opened = bus.call(serviceCall(QStringLiteral("OpenSession"),
                                                     {QStringLiteral("dh-ietf1024-sha256-aes128-cbc-pkcs7"),
                                                      QVariant::fromValue(QDBusVariant(publicKey))}),
                                         QDBus::Block, timeoutMs);
    // A good answer has two arguments, the service's public value and the session's path. Only the
    // error name NotSupported sets *unsupported; a time-out or another error leaves it false, and
    // the Session constructor then refuses to go on.
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2) {
        *unsupported = opened.type() == QDBusMessage::ErrorMessage
                       && opened.errorName() == QLatin1String("org.freedesktop.DBus.Error.NotSupported");
        *error = errorOf(opened, "OpenSession");
        return {};
    }
    *path = opened.arguments().at(1).value<QDBusObjectPath>();
    // By now *path is set, so the caller can close the session even if the calculation below
    // fails.
    const QByteArray theirs = opened.arguments().at(0).value<QDBusVariant>().variant().toByteArray();
    std::unique_ptr<BIGNUM, decltype(&BN_free)> peer(
        BN_bin2bn(reinterpret_cast<const unsigned char *>(theirs.constData()), int(theirs.size()), nullptr), BN_free);
    std::unique_ptr<BIGNUM, decltype(&BN_clear_free)> shared(BN_secure_new(), BN_clear_free);
    // The shared value is written at the prime's full length, 128 bytes, with leading zeros where
    // it is shorter. Without them both sides would derive different keys whenever the top byte is
    // zero.
    const int length = BN_num_bytes(prime.get());
    QByteArray ikm(length, '\0');
    if (theirs.isEmpty() || !peer || !shared || !BN_mod_exp(shared.get(), peer.get(), secret.get(), prime.get(), context.get())
        || BN_bn2binpad(shared.get(), reinterpret_cast<unsigned char *>(ikm.data()), length) != length) {
        *error = QStringLiteral("the key exchange failed");
        return {};
    }
    // The HKDF extract step. QMessageAuthenticationCode::hash() takes the message first and the
    // key second, so the shared value is the message here.
    const QByteArray pseudoRandomKey =
        QMessageAuthenticationCode::hash(ikm, QByteArray(32, '\0'), QCryptographicHash::Sha256);
    ikm.fill('\0');
    // The expand step: with no info, the first block is the HMAC of the single counter byte 1. It
    // gives 32 bytes, of which the first 16 are the AES key.
    return QMessageAuthenticationCode::hash(QByteArray(1, '\x01'), pseudoRandomKey, QCryptographicHash::Sha256).left(16);
}

// AES-128-CBC with PKCS#7 padding, one way or the other.
std::optional<QByteArray> aes128(bool encrypt, const QByteArray &key, const QByteArray &iv, const QByteArray &input)
{
    // OpenSSL reads 16 bytes from both pointers without knowing the arrays' sizes. The IV comes
    // from the service when decrypting, so its length is checked here.
    if (key.size() != 16 || iv.size() != 16)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> cipher(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // Padding adds 1 to 16 bytes, so 16 spare bytes are always enough: 5 bytes of input become 16,
    // 16 bytes become 32. The final truncate cuts the array to what was written.
    QByteArray output(input.size() + 16, '\0');
    int written = 0;
    int last = 0;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    // Decryption fails in the final call when the padding does not fit, as it usually does with a
    // wrong key or damaged data; the caller then gets nullopt, not part of the text.
    if (!cipher || EVP_CipherInit_ex(cipher.get(), EVP_aes_128_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1
        || EVP_CipherUpdate(cipher.get(), out, &written, reinterpret_cast<const unsigned char *>(input.constData()),
                            int(input.size()))
               != 1
        || EVP_CipherFinal_ex(cipher.get(), out + written, &last) != 1)
        return std::nullopt;
    output.truncate(written + last);
    return output;
}

// A session with the service, closed when it goes out of scope. The values
// travel encrypted with the session's key; only a service that offers no
// key exchange gets a "plain" session (over the user's own session bus). An
// exchange that failed otherwise (a time-out, a bad answer) is an error: it
// never turns into a plain session.
struct Session {
    QDBusConnection bus;
    QDBusObjectPath path;
    QByteArray key; // empty: plain
    QString error;

    // Tries the key exchange first and ends in one of three states: encrypted (key set), plain
    // (key and error empty) or failed (error set). Callers have to check ok() before they use
    // path, seal() or open().
    Session(const QDBusConnection &connection, int timeoutMs) : bus(connection)
    {
        if (!bus.isConnected()) {
            error = QStringLiteral("no session bus");
            return;
        }
        QString exchangeError;
        bool unsupported = false;
        key = exchangeKeys(bus, timeoutMs, &path, &exchangeError, &unsupported);
        if (!key.isEmpty())
            return;
        if (!unsupported) {
            error = exchangeError;
            close(); // a session the service opened before the exchange failed
            return;
        }
        // Reached only when the service answered NotSupported. The key stays empty, which is what
        // makes seal() and open() pass values through unchanged.
        const QDBusMessage opened = bus.call(serviceCall(QStringLiteral("OpenSession"),
                                                         {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))}),
                                             QDBus::Block, timeoutMs);
        if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2)
            error = errorOf(opened, "OpenSession");
        else
            path = opened.arguments().at(1).value<QDBusObjectPath>();
    }
    ~Session()
    {
        // The key bytes are overwritten before the memory is given back. Closing depends on error
        // being empty, because a failed exchange has already closed its session in the
        // constructor.
        key.fill('\0');
        if (error.isEmpty())
            close();
    }
    // An empty path or "/" means that no session was opened, so there is nothing to close. The
    // call does not wait for an answer, which keeps the destructor from blocking.
    void close() const
    {
        if (!path.path().isEmpty() && path.path() != QLatin1String("/"))
            bus.call(QDBusMessage::createMethodCall(ServiceName, path.path(), QStringLiteral("org.freedesktop.Secret.Session"),
                                                    QStringLiteral("Close")),
                     QDBus::NoBlock);
    }
    bool ok() const { return error.isEmpty(); }
    bool encrypted() const { return !key.isEmpty(); }

    // nullopt when no random IV or no cipher text could be made: nothing
    // is then stored (an empty value would replace the secrets).
    std::optional<SecretValue> seal(const QByteArray &plain, const QString &contentType) const
    {
        // In a plain session the parameters stay empty; in an encrypted one they carry the IV,
        // which open() needs to decrypt.
        if (!encrypted())
            return SecretValue{path, {}, plain, contentType};
        // Each value gets a fresh random IV, so sealing the same secrets twice gives different
        // cipher text.
        QByteArray iv(16, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char *>(iv.data()), 16) != 1)
            return std::nullopt;
        const std::optional<QByteArray> sealed = aes128(true, key, iv, plain);
        if (!sealed)
            return std::nullopt;
        return SecretValue{path, iv, *sealed, contentType};
    }
    // nullopt means that the value could not be decrypted; an empty array is a real, empty secret.
    // Callers have to keep the two apart.
    std::optional<QByteArray> open(const SecretValue &sealed) const
    {
        if (!encrypted())
            return sealed.value;
        return aes128(false, key, sealed.parameters, sealed.value);
    }
};

// The counterpart of the JSON parsing in readAll() and removeFromGroup(): a flat object whose keys
// are accounts and whose values are strings.
QByteArray groupContent(const QHash<QString, QString> &secrets)
{
    QJsonObject object;
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A method's answer when it may need a prompt: "/" means none was needed.
bool answeredWithoutPrompt(const QDBusMessage &reply, int promptArgument)
{
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() > promptArgument
           && reply.arguments().at(promptArgument).value<QDBusObjectPath>().path() == QLatin1String("/");
}
} // namespace

// Works in four steps: find the items of this service, fetch their attributes, fetch all their
// secrets in one call, then sort them into groups and single accounts. Trouble with one item does
// not stop the others but makes the batch incomplete; a failed SearchItems or GetSecrets ends the
// read.
SecretServiceClient::Batch SecretServiceClient::readAll(const QString &service, int timeoutMs)
{
    registerTypes();
    Batch batch;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const Session session(bus, timeoutMs);
    if (!session.ok()) {
        batch.error = session.error;
        return batch;
    }
    batch.encrypted = session.encrypted();

    const QDBusMessage found = bus.call(
        serviceCall(QStringLiteral("SearchItems"), {QVariant::fromValue(Attributes{{QStringLiteral("server"), service}})}),
        QDBus::Block, timeoutMs);
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().size() != 2) {
        batch.error = errorOf(found, "SearchItems");
        return batch;
    }
    // SearchItems answers unlocked and locked items separately. Locked ones are not unlocked or
    // read here, only counted for the result at the end.
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0));
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(1));

    // Every item's attributes, asked for a window at a time (the answers
    // come back in turn; the bus limits the calls one client has pending).
    constexpr qsizetype Window = 256;
    QHash<QString, Attributes> attributesOf;
    bool allAnswered = true;
    // 600 items go out as 256, 256 and 88 calls, and each window is answered in full before the
    // next one starts.
    for (qsizetype first = 0; first < unlocked.size(); first += Window) {
        QList<QDBusPendingCall> pending;
        const qsizetype end = std::min(unlocked.size(), first + Window);
        for (qsizetype i = first; i < end; ++i) {
            QDBusMessage get = QDBusMessage::createMethodCall(ServiceName, unlocked.at(i).path(), PropertiesInterface,
                                                              QStringLiteral("Get"));
            get.setArguments({ItemInterface, QStringLiteral("Attributes")});
            pending << bus.asyncCall(get, timeoutMs);
        }
        for (qsizetype i = first; i < end; ++i) {
            // The calls were added in item order, so position i - first belongs to unlocked.at(i).
            QDBusPendingCall &call = pending[i - first];
            call.waitForFinished();
            const QDBusMessage reply = call.reply();
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                allAnswered = false; // deleted meanwhile, or no answer
                continue;
            }
            const QVariant value = reply.arguments().at(0).value<QDBusVariant>().variant();
            attributesOf.insert(unlocked.at(i).path(), qdbus_cast<Attributes>(value));
        }
    }

    // Only items whose attributes arrived go into GetSecrets, so one deleted in the meantime is
    // not asked for. With none left the call is skipped.
    QList<QDBusObjectPath> items;
    for (const QDBusObjectPath &item : unlocked)
        if (attributesOf.contains(item.path()))
            items << item;
    SecretsByItem secrets;
    if (!items.isEmpty()) {
        const QDBusMessage read = bus.call(serviceCall(QStringLiteral("GetSecrets"), {QVariant::fromValue(items),
                                                                                     QVariant::fromValue(session.path)}),
                                           QDBus::Block, timeoutMs);
        if (read.type() != QDBusMessage::ReplyMessage || read.arguments().isEmpty()) {
            batch.error = errorOf(read, "GetSecrets");
            return batch;
        }
        secrets = qdbus_cast<SecretsByItem>(read.arguments().at(0));
    }
    QHash<QString, QByteArray> values; // item path → its secret, opened
    // A secret that cannot be decrypted gets no entry here, so the loop below treats it like one
    // the service never sent.
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it)
        if (const std::optional<QByteArray> value = session.open(it.value()))
            values.insert(it.key().path(), *value);
    for (const QDBusObjectPath &item : items) {
        const Attributes &attributes = attributesOf[item.path()];
        // The server attribute is compared again, for single items as well, so only items of
        // exactly this service are taken up.
        if (attributes.value(SchemaAttribute) == GroupSchema && attributes.value(QStringLiteral("server")) == service) {
            const auto it = values.constFind(item.path());
            const QJsonDocument content = it != values.constEnd() ? QJsonDocument::fromJson(it.value()) : QJsonDocument();
            if (!content.isObject()) {
                allAnswered = false; // unreadable: it may hold secrets nobody else does
                continue;
            }
            // operator[] creates the entry even when the object turns out to be empty, so an empty
            // group is still reported with its path.
            QHash<QString, QString> &group = batch.groups[item.path()];
            const QJsonObject object = content.object();
            for (auto entry = object.constBegin(); entry != object.constEnd(); ++entry)
                if (entry.value().isString())
                    group.insert(entry.key(), entry.value().toString());
            continue;
        }
        const QString account = attributes.value(QStringLiteral("user"));
        // An item without an account, or of another service, is none of this method's business and
        // does not make the batch incomplete.
        if (account.isEmpty() || attributes.value(QStringLiteral("server")) != service)
            continue;
        const auto it = values.constFind(item.path());
        // The account exists but its value is unknown. It is marked ambiguous so that it is not
        // mistaken for an account without a secret.
        if (it == values.constEnd()) {
            allAnswered = false;
            batch.ambiguous.insert(account);
            continue;
        }
        // The type attribute says how the bytes were stored: "base64" is decoded first, anything
        // else is taken as UTF-8 text directly.
        const QByteArray bytes = attributes.value(QStringLiteral("type")) == QLatin1String("base64")
                                     ? QByteArray::fromBase64(it.value())
                                     : it.value();
        const QString secret = QString::fromUtf8(bytes);
        const auto known = batch.secrets.constFind(account);
        // Once marked, an account stays out. With items holding x, y and x again, the second
        // removes the account and the third must not bring it back.
        if (batch.ambiguous.contains(account))
            continue;
        // Two items with the same secret for one account are no conflict. With different ones
        // there is no way to tell which is right, so neither is returned.
        if (known != batch.secrets.constEnd() && known.value() != secret) {
            batch.secrets.remove(account);
            batch.ambiguous.insert(account);
            continue;
        }
        batch.secrets.insert(account, secret);
    }
    // Complete means that nothing was locked and every unlocked item could be read; only then does
    // a missing account really have no secret here. When both kinds of trouble occur, the error
    // names the locked items.
    batch.complete = locked.isEmpty() && allAnswered;
    if (!locked.isEmpty())
        batch.error = QStringLiteral("%1 item(s) locked").arg(locked.size());
    else if (!allAnswered)
        batch.error = QStringLiteral("some items did not answer");
    return batch;
}

QString SecretServiceClient::createGroup(const QString &service, const QHash<QString, QString> &secrets, int timeoutMs,
                                         QString *error)
{
    // Puts all the secrets into one new item and returns its path, the same kind that keys
    // Batch::groups and that removeFromGroup() takes. An empty string means failure, with the
    // reason in *error, so error must not be null.
    registerTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    const Session session(bus, timeoutMs);
    if (!session.ok()) {
        *error = session.error;
        return {};
    }
    const QDBusMessage alias = bus.call(serviceCall(QStringLiteral("ReadAlias"), {QStringLiteral("default")}), QDBus::Block,
                                        timeoutMs);
    // ReadAlias answers "/" when no collection has the alias, so that is treated like a missing
    // path. No collection is created in its place.
    const QString collection = alias.type() == QDBusMessage::ReplyMessage && !alias.arguments().isEmpty()
                                   ? alias.arguments().at(0).value<QDBusObjectPath>().path()
                                   : QString();
    if (collection.isEmpty() || collection == QLatin1String("/")) {
        *error = alias.type() == QDBusMessage::ErrorMessage ? errorOf(alias, "ReadAlias")
                                                            : QStringLiteral("no default collection");
        return {};
    }
    // These two attributes are what readAll() finds the group by: server for the search, the
    // schema to tell a group from a single item.
    const QVariantMap properties{
        {QStringLiteral("org.freedesktop.Secret.Item.Label"), service},
        {QStringLiteral("org.freedesktop.Secret.Item.Attributes"),
         QVariant::fromValue(Attributes{{QStringLiteral("server"), service}, {SchemaAttribute, GroupSchema}})}};
    const std::optional<SecretValue> value = session.seal(groupContent(secrets), QStringLiteral("application/json"));
    if (!value) {
        *error = QStringLiteral("the secrets could not be encrypted");
        return {};
    }
    QDBusMessage create = QDBusMessage::createMethodCall(ServiceName, collection,
                                                         QStringLiteral("org.freedesktop.Secret.Collection"),
                                                         QStringLiteral("CreateItem"));
    // The last argument is "replace". With false, an existing group with the same attributes is
    // left alone and a second item is made beside it.
    create.setArguments({properties, QVariant::fromValue(*value), false});
    const QDBusMessage created = bus.call(create, QDBus::Block, timeoutMs);
    if (!answeredWithoutPrompt(created, 1)) {
        // A prompt (a locked collection) is never shown: the secrets stay where they are.
        *error = created.type() == QDBusMessage::ReplyMessage ? QStringLiteral("the collection is locked")
                                                              : errorOf(created, "CreateItem");
        return {};
    }
    const QString path = created.arguments().at(0).value<QDBusObjectPath>().path();
    if (path.isEmpty() || path == QLatin1String("/")) {
        *error = QStringLiteral("CreateItem: no item");
        return {};
    }
    return path;
}

std::optional<QHash<QString, QString>> SecretServiceClient::removeFromGroup(const QString &itemPath, const QString &account,
                                                                           int timeoutMs, QString *error)
{
    // Returns the secrets left in the group, or nullopt with *error set when the change failed. An
    // empty hash is a success: the group is gone or holds nothing. error must not be null.
    registerTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    const Session session(bus, timeoutMs);
    if (!session.ok()) {
        *error = session.error;
        return std::nullopt;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(ServiceName, itemPath, ItemInterface, QStringLiteral("GetSecret"));
    get.setArguments({QVariant::fromValue(session.path)});
    const QDBusMessage current = bus.call(get, QDBus::Block, timeoutMs);
    if (current.type() == QDBusMessage::ErrorMessage
        && current.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownObject"))
        return QHash<QString, QString>(); // deleted meanwhile
    if (current.type() != QDBusMessage::ReplyMessage || current.arguments().isEmpty()) {
        *error = errorOf(current, "GetSecret");
        return std::nullopt;
    }
    // A value that cannot be decrypted becomes an empty array, which is not a JSON object. The
    // method then stops with an error, and the item is not overwritten or deleted.
    const QJsonDocument content =
        QJsonDocument::fromJson(session.open(qdbus_cast<SecretValue>(current.arguments().at(0))).value_or(QByteArray()));
    if (!content.isObject()) {
        *error = QStringLiteral("the group item is not readable");
        return std::nullopt;
    }
    QHash<QString, QString> rest;
    const QJsonObject object = content.object();
    for (auto entry = object.constBegin(); entry != object.constEnd(); ++entry)
        if (entry.value().isString() && entry.key() != account)
            rest.insert(entry.key(), entry.value().toString());
    // Equal sizes mean that nothing was dropped, so nothing is written. Removing a from {a, b}
    // gives 1 against 2 and goes on to SetSecret; removing it from {a} gives 0 against 1 and
    // deletes the item.
    if (rest.size() == object.size())
        return rest; // not there (any more)

    if (rest.isEmpty()) {
        const QDBusMessage deleted = bus.call(QDBusMessage::createMethodCall(ServiceName, itemPath, ItemInterface,
                                                                             QStringLiteral("Delete")),
                                              QDBus::Block, timeoutMs);
        // If the service wants a prompt, the item has not been deleted yet. No prompt is shown,
        // and the caller gets an error.
        if (answeredWithoutPrompt(deleted, 0))
            return rest;
        *error = errorOf(deleted, "Delete");
        return std::nullopt;
    }
    const std::optional<SecretValue> value = session.seal(groupContent(rest), QStringLiteral("application/json"));
    if (!value) {
        *error = QStringLiteral("the secrets could not be encrypted");
        return std::nullopt;
    }
    // SetSecret replaces only the value; the label and the attributes stay, so readAll() still
    // finds the group under the same path.
    QDBusMessage set = QDBusMessage::createMethodCall(ServiceName, itemPath, ItemInterface, QStringLiteral("SetSecret"));
    set.setArguments({QVariant::fromValue(*value)});
    const QDBusMessage reply = bus.call(set, QDBus::Block, timeoutMs);
    // SetSecret has no prompt in its answer, so any normal reply means that the new content is
    // stored.
    if (reply.type() == QDBusMessage::ReplyMessage)
        return rest;
    *error = errorOf(reply, "SetSecret");
    return std::nullopt;
}
